// The "USB" tab's events: the direction boxes, the rate and resolution radios, the device,
// configuration and channel combos, and the layouts of 0A4A:D064, whose channel count is tied
// to its rate.
#include "asio/panel/control_panel.h"

#include "asio/driver/asio_driver.h"
#include "asio/driver/device_manager.h"
#include "asio/driver/win_device.h"

namespace {
constexpr int32_t kRadioRates[] = {32000, 44100, 48000, 88200, 96000};
constexpr int32_t kRadioBits[] = {16, 20, 24, 32};
} // namespace

void PaneDevices::setOutputChannels(int32_t count)
{
    if (!isTiedDevice() || count <= 0)
        return;
    outputCount = count;
    comboSelectByData(mOutputCombo, count - 1);
    fitRateToChannels(count);
}

void PaneDevices::setInputChannels(int32_t count)
{
    if (!isTiedDevice() || count <= 0)
        return;
    inputCount = count;
    comboSelectByData(mInputCombo, count - 1);
    fitRateToChannels(count);
}

void PaneDevices::fitRateToChannels(int32_t count)
{
    int32_t low = rate, high = rate;
    if (count == 8)
        low = 176400, high = 192000;
    else if (count == 16)
        low = 88200, high = 96000;
    else if (count == 32)
        low = 44100, high = 48000;
    int32_t fitted = rate < 44100 ? 22050 : rate;
    while (fitted > 0 && fitted < low)
        fitted *= 2;
    while (fitted > high)
        fitted /= 2;
    if (fitted != rate) {
        rate = fitted;
        fallBackRate();
    }
}

void PaneDevices::fitChannelsToRate()
{
    if (!isTiedDevice())
        return;
    int32_t count = 0;
    if (rate == 44100 || rate == 48000)
        count = 32;
    else if (rate == 88200 || rate == 96000)
        count = 16;
    else if (rate == 176400 || rate == 192000)
        count = 8;
    if (count)
        outputCount = inputCount = count;
}

void PaneDevices::onDirectionBox(bool output)
{
    bool& enabled = output ? outputEnabled : inputEnabled;
    HWND combo = output ? mOutputCombo : mInputCombo;
    int32_t& count = output ? outputCount : inputCount;
    enabled = !enabled;
    // A direction switched on without a count gets its largest one before the bandwidth is
    // weighed, so that the guard sees what the lists will show.
    if (enabled && count <= 0)
        count = largestAvailable(output);
    comboSetSelection(combo, -1);
    if (enabled)
        comboSelectByData(combo, count - 1);
    enableWindow(combo, enabled && comboCount(combo) > 1);
    setCheck(output ? mOutputBox : mInputBox, enabled);
    checkBandwidth(output);
    fillChannelLists();
}

void PaneDevices::onRadio(HWND control)
{
    if (getCheck(control))
        return;
    bool rateRadioChosen = false;
    for (int i = 0; i < 5; ++i)
        if (control == mRates[i])
            rate = kRadioRates[i], rateRadioChosen = true;
    for (int i = 0; i < kResolutions; ++i)
        if (control == mResolutions[i])
            resolution = kRadioBits[i];
    update();
    if (rateRadioChosen && device()) {
        fitChannelsToRate();
        bool changed = false;
        StreamFormat format{};
        if (!getCheck(mInputBox) && !getCheck(mOutputBox) &&
            device()->chooseStreamFormat(static_cast<uint32_t>(rate), changed, format,
                                         mDriver->settingsKey())) {
            rate = static_cast<int32_t>(format.Frequency);
            resolution = static_cast<int32_t>(std::max(format.InResolution, format.OutResolution));
            outputCount = static_cast<int32_t>(format.OutChannels);
            inputCount = static_cast<int32_t>(format.InChannels);
            update();
        }
    }
    checkBandwidth(true);
    update();
}

void PaneDevices::onChannelCombo(bool output)
{
    HWND combo = output ? mOutputCombo : mInputCombo;
    int32_t index = comboGetSelection(combo);
    if (index < 0) {
        switchOff(output);
        return;
    }
    int32_t count = static_cast<int32_t>(comboGetItemData(combo, index)) + 1;
    (output ? outputCount : inputCount) = count;
    comboSetSelection(combo, index);
    if (output)
        setInputChannels(count);
    else
        setOutputChannels(count);
}

void PaneDevices::onControl(uint32_t idWord, HWND control)
{
    if (control == mOutputBox || control == mInputBox)
        onDirectionBox(control == mOutputBox);
    else if ((idWord & 0xFFFF) == kKindRadio)
        onRadio(control);
    else if (control == mDeviceCombo)
        mManager->selectDeviceAt(comboGetSelection(mDeviceCombo));
    else if (control == mConfigurationCombo)
        configuration = comboGetSelection(mConfigurationCombo), update();
    else if (control == mOutputCombo || control == mInputCombo)
        onChannelCombo(control == mOutputCombo);
}
