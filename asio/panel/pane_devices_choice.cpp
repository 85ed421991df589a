// The "USB" tab's choice: availability from the description record, the channel lists, the
// fall-backs of rate and resolution, the USB bandwidth guard, the tied layouts of one product,
// and the user's events.
#include "asio/panel/control_panel.h"

#include "asio/driver/asio_driver.h"
#include "asio/driver/device_manager.h"
#include "asio/driver/device_proxy.h"
#include "asio/driver/win_device.h"
#include "shared/usb_id.h"

#include <cstdio>

namespace {

constexpr int32_t kRadioRates[] = {32000, 44100, 48000, 88200, 96000};
constexpr int32_t kRadioBits[] = {16, 20, 24, 32};
constexpr uint32_t kFullSpeedBudget = 864;
constexpr uint32_t kHighSpeedBudget = 864 * 48;

int resolutionIndexOf(int32_t bits)
{
    for (int i = 0; i < 4; ++i)
        if (kRadioBits[i] == bits)
            return i;
    return 0;
}

int rateIndexOf(int32_t rate)
{
    return static_cast<int>(indexFromRate(static_cast<uint32_t>(rate)));
}

} // namespace

void PaneDevices::buildAvailability()
{
    const USBDeviceInfo& info = device()->usbDeviceInfo();
    auto config = static_cast<uint32_t>(configuration);
    for (int r = 0; r < kRates; ++r) {
        for (int b = 0; b < kResolutions; ++b) {
            for (int n = 1; n <= kChannels; ++n) {
                for (int direction = 0; direction < 2; ++direction) {
                    bool output = direction == 0;
                    uint32_t rateHz = rateFromIndex(static_cast<uint32_t>(r));
                    auto bits = static_cast<uint32_t>(kRadioBits[b]);
                    bool found =
                        USBDeviceInfo::findAlternate(info, config, rateHz, bits, n, true, output)
                            .found ||
                        USBDeviceInfo::findAlternate(info, config, rateHz, bits, n, false, output)
                            .found;
                    if (!found)
                        continue;
                    (output ? mOutputTable : mInputTable)[r][b][n - 1] = true;
                    enableWindow(rateRadio(r), true);
                    enableWindow(mResolutions[b], true);
                }
            }
        }
    }
}

// A chosen count the device does not offer moves to the largest one it does.
void PaneDevices::correctDirection(bool output)
{
    int32_t& count = output ? outputCount : inputCount;
    bool& enabled = output ? outputEnabled : inputEnabled;
    Table& table = output ? mOutputTable : mInputTable;
    int r = rateIndexOf(rate), b = resolutionIndexOf(resolution);
    if (count <= 0 || count > kChannels || table[r][b][count - 1]) {
        if (count > kChannels)
            count = 0;
        return;
    }
    enabled = false;
    for (int n = kChannels; n >= 1; --n) {
        if (table[r][b][n - 1]) {
            count = n;
            enabled = true;
            return;
        }
    }
}

int32_t PaneDevices::largestAvailable(bool output) const
{
    const Table& table = output ? mOutputTable : mInputTable;
    int r = rateIndexOf(rate), b = resolutionIndexOf(resolution);
    for (int n = kChannels; n >= 1; --n)
        if (table[r][b][n - 1])
            return n;
    return 0;
}

void PaneDevices::fillDirection(bool output, int32_t& largest)
{
    HWND combo = output ? mOutputCombo : mInputCombo;
    Table& table = output ? mOutputTable : mInputTable;
    int r = rateIndexOf(rate), b = resolutionIndexOf(resolution);
    largest = 0;
    for (int n = 1; n <= kChannels; ++n) {
        if (!table[r][b][n - 1])
            continue;
        char label[16];
        if (n <= 2)
            std::snprintf(label, sizeof(label), n == 1 ? "1" : "1+2");
        else
            std::snprintf(label, sizeof(label), "1...%d", n);
        comboSetItemData(combo, comboAddString(combo, label), n - 1);
        largest = n;
    }
}

void PaneDevices::showDirection(bool output, int32_t largest)
{
    HWND combo = output ? mOutputCombo : mInputCombo;
    int32_t& count = output ? outputCount : inputCount;
    comboSetSelection(combo, -1);
    if (!(output ? outputEnabled : inputEnabled)) {
        enableWindow(combo, false);
        return;
    }
    if (count == 0)
        count = largest;
    comboSelectByData(combo, count - 1);
    enableWindow(combo, comboCount(combo) > 1);
}

void PaneDevices::fillChannelLists()
{
    comboReset(mOutputCombo);
    comboReset(mInputCombo);
    int32_t largestOut = 0, largestIn = 0;
    fillDirection(true, largestOut);
    fillDirection(false, largestIn);
    bool hasOut = comboCount(mOutputCombo) > 0, hasIn = comboCount(mInputCombo) > 0;
    enableWindow(mOutputBox, hasOut);
    enableWindow(mOutputLabel, hasOut);
    enableWindow(mInputBox, hasIn);
    enableWindow(mInputLabel, hasIn);
    if (device() && device()->isModelFamily(4))
        enableWindow(mOutputBox, false), enableWindow(mInputBox, false);
    enableWindow(mOutputCombo, comboCount(mOutputCombo) >= 2);
    enableWindow(mInputCombo, comboCount(mInputCombo) >= 2);
    // A device of one direction has it on; the last direction on cannot be switched off.
    if (hasOut && !hasIn) {
        enableWindow(mOutputBox, false);
        if (!outputEnabled)
            onDirectionBox(true);
    }
    if (hasIn && !hasOut) {
        enableWindow(mInputBox, false);
        if (!inputEnabled)
            onDirectionBox(false);
    }
    setCheck(mOutputBox, outputEnabled);
    setCheck(mInputBox, inputEnabled);
    if (outputEnabled && !inputEnabled)
        enableWindow(mOutputBox, false);
    if (inputEnabled && !outputEnabled)
        enableWindow(mInputBox, false);
    showDirection(true, largestOut);
    showDirection(false, largestIn);
}

void PaneDevices::fallBackRate()
{
    constexpr int32_t chain[] = {192000, 176400, 96000, 88200, 48000, 44100, 32000, 96000};
    for (int pass = 0; pass < 10; ++pass) {
        int32_t start = rate;
        for (size_t i = 0; i + 1 < std::size(chain); ++i) {
            HWND radio = rateRadio(rateIndexOf(chain[i]));
            if (rate == chain[i] && !isEnabled(radio))
                rate = chain[i + 1];
        }
        for (int i = 0; i < 5; ++i)
            setCheck(mRates[i], rate == kRadioRates[i]);
        if (rate == start)
            return;
    }
}

void PaneDevices::fallBackResolution()
{
    for (int step = 0; step < 10; ++step) {
        HWND radio = resolutionRadio(resolution);
        if (!radio)
            return;
        if (isEnabled(radio)) {
            setCheck(radio, true);
            return;
        }
        resolution = resolution == 16 ? 32 : resolution == 20 ? 16 : resolution == 24 ? 20 : 24;
    }
}

void PaneDevices::switchOff(bool output)
{
    (output ? outputEnabled : inputEnabled) = false;
    enableWindow(output ? mOutputCombo : mInputCombo, false);
    setCheck(output ? mOutputBox : mInputBox, false);
}

void PaneDevices::checkBandwidth(bool outputSwitchedOn)
{
    int32_t demand = static_cast<int32_t>(bitsToBytes(static_cast<uint32_t>(resolution))) * rate *
                     (outputCount + inputCount) / 1000;
    bool highSpeed = device() && device()->isHighSpeed();
    int32_t budget = static_cast<int32_t>(highSpeed ? kHighSpeedBudget : kFullSpeedBudget);
    if (demand <= budget || !outputEnabled || !inputEnabled || outputCount <= 0 || inputCount <= 0)
        return;
    switchOff(!outputSwitchedOn);
}
