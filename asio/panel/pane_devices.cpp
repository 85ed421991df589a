// The "USB" tab: the device list, and for the current device what it can do: channel layouts,
// rates, resolutions and configurations from its description record, or the fixed layouts of
// the bulk streaming family.
#include "asio/panel/control_panel.h"

#include "asio/driver/device_manager.h"
#include "asio/driver/device_proxy.h"
#include "asio/driver/win_device.h"
#include "shared/usb_id.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr const char* kRateNames[] = {"32 kHz", "44.1 kHz", "48 kHz", "88.2 kHz", "96 kHz"};
constexpr const char* kResolutionNames[] = {"16 Bit", "20 Bit", "24 Bit", "32 Bit"};
constexpr int32_t kResolutionBits[] = {16, 20, 24, 32};

// Members of the bulk streaming family that take the standard branch.
constexpr UsbId kStandardBulkDevices[] = {
    {0x200C, 0x1005}, {0x0A4A, 0xAFFE}, {0x0A4A, 0xCF00}, {0x0A4A, 0xFFAD}, {0x1D03, 0x005C}};

struct FixedLayout {
    UsbId id;
    uint8_t outputs[3]; // channel counts, 0 ends the list
    uint8_t inputs[3];
};
constexpr FixedLayout kFixedLayouts[] = {
    {{0x0A4A, 0xDA01}, {16}, {16}}, {{0x0A4A, 0xFF01}, {10}, {8}},
    {{0x0A4A, 0xFFDD}, {10}, {10}}, {{0x0A92, 0x0111}, {8}, {16, 18}},
    {{0x0A4A, 0xFFD2}, {8}, {8}},   {{0x0A4A, 0xFFDB}, {8}, {8}},
    {{0x0A4A, 0x0003}, {8}, {16}},  {{0x0A4A, 0xD064}, {8, 16, 32}, {8, 16, 32}},
};

bool listed(const KxDeviceProxy& device, const UsbId* ids, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        if (device.isDevice(ids[i].idVendor, ids[i].idProduct))
            return true;
    return false;
}

void addLayouts(HWND combo, const uint8_t* counts)
{
    for (int i = 0; i < 3 && counts[i]; ++i) {
        char text[32];
        std::snprintf(text, sizeof(text), "%d channels", counts[i]);
        comboSetItemData(combo, comboAddString(combo, text), counts[i] - 1);
    }
}

} // namespace

PaneDevices::PaneDevices(HWND tabControl, KxDeviceManager* manager, ControlPanel* panel,
                         KxAsioDriver* driver)
    : KxTabPane(tabControl, "USB"), mPanel(panel), mManager(manager), mDriver(driver)
{
    buildControls();
    fillDeviceList();
}

void PaneDevices::buildControls()
{
    mDeviceLabel = createLabel({11, 75, 80, 20}, "Device");
    mDeviceCombo = createComboBox({94, 75, 220, 20});
    mOutputBox = createCheckBox({11, 97, 70, 20}, "Output");
    mOutputLabel = createLabel({94, 100, 80, 20}, "Channels");
    mOutputCombo = createComboBox({180, 97, 100, 20});
    mConfigurationCombo = createComboBox({290, 97, 130, 20});
    mInputBox = createCheckBox({11, 117, 70, 20}, "Input");
    mInputLabel = createLabel({94, 120, 80, 20}, "Channels");
    mInputCombo = createComboBox({180, 117, 100, 20});
    for (HWND control : {mOutputBox, mOutputLabel, mOutputCombo, mConfigurationCombo, mInputBox,
                         mInputLabel, mInputCombo})
        enableWindow(control, false);
    showControl(mConfigurationCombo, false);
    mRateGroup = createGroupBox({12, 148, 95, 120}, "Samplerate");
    for (int i = 0; i < 5; ++i)
        mRates[i] = createRadioButton({15, 162 + 20 * i, 80, 20}, kRateNames[i]);
    mResolutionGroup = createGroupBox({112, 148, 95, 100}, "Resolution");
    for (int i = 0; i < kResolutions; ++i)
        mResolutions[i] = createRadioButton({116, 162 + 20 * i, 80, 20}, kResolutionNames[i]);
}

KxWinDevice* PaneDevices::device() const
{
    return mManager ? mManager->current() : nullptr;
}

HWND PaneDevices::resolutionRadio(int32_t bits) const
{
    for (int i = 0; i < kResolutions; ++i)
        if (kResolutionBits[i] == bits)
            return mResolutions[i];
    return nullptr;
}

bool PaneDevices::isTiedDevice() const
{
    return device() && device()->isDevice(0x0A4A, 0xD064);
}

void PaneDevices::fillDeviceList()
{
    comboReset(mDeviceCombo);
    for (int32_t i = 0; mManager && i < mManager->deviceCount(); ++i) {
        KxWinDevice* entry = mManager->deviceAt(i);
        int32_t index = comboAddString(mDeviceCombo, entry->productName().c_str());
        if (mManager->isCurrentDevice(entry))
            comboSetSelection(mDeviceCombo, index);
    }
}

void PaneDevices::resetChoice()
{
    rate = resolution = outputCount = inputCount = 0;
    outputEnabled = inputEnabled = false;
    configuration = -1;
    update();
}

void PaneDevices::onShow(bool shown)
{
    if (shown)
        update();
}

void PaneDevices::update()
{
    fillDeviceList();
    for (HWND radio : mRates)
        enableWindow(radio, false), setCheck(radio, false);
    for (HWND radio : mResolutions)
        enableWindow(radio, false), setCheck(radio, false);
    enableWindow(mConfigurationCombo, false);
    showControl(mConfigurationCombo, false);
    comboReset(mConfigurationCombo);
    std::memset(mOutputTable, 0, sizeof(mOutputTable));
    std::memset(mInputTable, 0, sizeof(mInputTable));
    if (device()) {
        mSettingsConfiguration = 0;
        bool settingsRead = fillFromSettings();
        if (settingsRead && runBulkBranch())
            return;
        runStandardBranch(settingsRead);
    }
    fillChannelLists();
}

// Parts of the choice still open are taken from the device's stream format.
bool PaneDevices::fillFromSettings()
{
    DeviceSettings settings{};
    if (!device()->getDeviceSettings(settings))
        return false;
    const StreamFormat& format = settings.format;
    if (rate == 0)
        rate = static_cast<int32_t>(format.Frequency);
    if (resolution == 0)
        resolution =
            static_cast<int32_t>(format.InChannels ? format.InResolution : format.OutResolution);
    if (outputCount == 0)
        outputCount = static_cast<int32_t>(format.OutChannels), outputEnabled = outputCount != 0;
    if (inputCount == 0)
        inputCount = static_cast<int32_t>(format.InChannels), inputEnabled = inputCount != 0;
    mSettingsConfiguration = static_cast<int32_t>(format.Configuration);
    return true;
}

bool PaneDevices::runBulkBranch()
{
    KxWinDevice* current = device();
    if (!current->isBulkStreamingDevice() ||
        listed(*current, kStandardBulkDevices, std::size(kStandardBulkDevices)))
        return false;
    enableWindow(resolutionRadio(24), true);
    setCheck(resolutionRadio(24), true);
    for (int i = 1; i < 5; ++i)
        enableWindow(mRates[i], true);
    fallBackRate();
    fallBackResolution();
    comboReset(mOutputCombo);
    comboReset(mInputCombo);
    for (const FixedLayout& layout : kFixedLayouts) {
        if (current->isDevice(layout.id.idVendor, layout.id.idProduct)) {
            addLayouts(mOutputCombo, layout.outputs);
            addLayouts(mInputCombo, layout.inputs);
        }
    }
    for (HWND control : {mOutputCombo, mInputCombo, mOutputLabel, mInputLabel})
        enableWindow(control, true);
    for (HWND box : {mOutputBox, mInputBox})
        enableWindow(box, false), setCheck(box, true);
    comboSetSelection(mOutputCombo, -1);
    comboSelectByData(mOutputCombo, outputCount - 1);
    comboSetSelection(mInputCombo, -1);
    comboSelectByData(mInputCombo, inputCount - 1);
    configuration = 0;
    return true;
}

void PaneDevices::runStandardBranch(bool settingsRead)
{
    const USBDeviceInfo& info = device()->usbDeviceInfo();
    if (info.configurationCount > 1) {
        enableWindow(mConfigurationCombo, true);
        showControl(mConfigurationCombo, true);
        // The record holds a bounded number of configurations, whatever its count says.
        uint32_t count = std::min<uint32_t>(info.configurationCount, kMaxInfoConfigurations);
        for (uint32_t i = 1; i <= count; ++i) {
            char text[32];
            std::snprintf(text, sizeof(text), "Configuration #%u", i);
            comboAddString(mConfigurationCombo, text);
        }
    }
    // Without a choice, or with one the list does not hold, the device's own configuration.
    if (configuration == -1 || configuration >= comboCount(mConfigurationCombo))
        configuration = mSettingsConfiguration;
    comboSetSelection(mConfigurationCombo, configuration);
    buildAvailability();
    if (settingsRead) {
        correctDirection(true);
        correctDirection(false);
        fallBackRate();
        fallBackResolution();
    }
}
