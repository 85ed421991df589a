// Building the mixer layout of a class-compliant product from its table row, with the current
// values read from the device. PASSIVE_LEVEL, at every configuration.
#include "kernel/device/uac_mixer.h"
#include "kernel/device/uac_mixer_products.h"
#include "kernel/device/uac_mixer_requests.h"
#include "kernel/frame/kx_kernel_device.h"

using namespace UacLayouts;

namespace {

constexpr UCHAR kMonitoringRead = 0x81;
constexpr USHORT kMonitoringIndex = 1;
constexpr ULONG kLineInput = 2;
constexpr ULONG kLineGroup = 1;
constexpr uint32_t kSyncFollowsInput = 1;

void copyName(char* destination, const char* name)
{
    ULONG i = 0;
    for (; name && name[i] && i < kMixerNameLength - 1; ++i)
        destination[i] = name[i];
    destination[i] = 0;
}

int16_t readVolume(KxKernelDevice* device, UCHAR request, USHORT control, USHORT unit)
{
    UCHAR data[2] = {};
    uacRequest(device, KX_REQUEST_IN, request, control, unit, data, sizeof(data));
    return int16_t(data[0] | data[1] << 8);
}

void readVolumeRange(KxKernelDevice* device, UacChannelGroup& group, LONG channel)
{
    USHORT control = volumeControl(group, channel);
    UacVolumeRange& range = group.volume[channel < 0 ? 0 : channel];
    range.current = readVolume(device, UAC_GET_CUR, control, group.volumeUnit);
    range.minimum = readVolume(device, UAC_GET_MIN, control, group.volumeUnit);
    range.maximum = readVolume(device, UAC_GET_MAX, control, group.volumeUnit);
}

void buildGroup(KxKernelDevice* device, const GroupRow& row, UacChannelGroup& group)
{
    copyName(group.name, row.name);
    group.channels = row.channels;
    group.firstChannel = row.firstChannel;
    group.volumeUnit = row.volumeUnit;
    group.muteUnit = row.muteUnit;
    if (row.channels == 0)
        return;
    if (row.volumeUnit) {
        group.volumePresent = 1;
        LONG channels = row.channels < 0 ? 0 : row.channels;
        if (row.channels < 0)
            readVolumeRange(device, group, -1);
        for (LONG i = 0; i < channels && i < LONG(kMixerGroupChannels); ++i)
            readVolumeRange(device, group, i);
    }
    if (row.muteUnit) {
        group.mutePresent = 1;
        UCHAR mute = 0;
        uacRequest(device, KX_REQUEST_IN, UAC_GET_CUR, kUacMuteControl, row.muteUnit, &mute, 1);
        group.mute = mute;
    }
}

UCHAR readSelection(KxKernelDevice* device, USHORT unit)
{
    UCHAR input = 0;
    uacRequest(device, KX_REQUEST_IN, UAC_GET_CUR, kUacSelectorControl, unit, &input, 1);
    return input >= 1 && input <= kMixerGroups ? UCHAR(1u << (input - 1)) : 0;
}

void buildBank(KxKernelDevice* device, const BankRow& row, UacMixerBank& bank)
{
    bank.mode = row.mode;
    bank.selectorUnit = row.selectorUnit;
    for (const GroupRow& group : row.groups) {
        if (!group.name)
            break;
        buildGroup(device, group, bank.groups[bank.groupCount++]);
    }
    if (bank.groupCount == 0 || row.mode != kSelectorMode)
        return;
    if (row.selection == Selection::First)
        bank.selection = 1;
    else if (row.selection == Selection::FromDevice && row.selectorUnit)
        bank.selection = readSelection(device, row.selectorUnit);
}

// The product answers with the 32 kHz stereo 16-bit format only in a mode that has no mixer.
bool offersLowRateStereo(KxKernelDevice* device)
{
    const USBDeviceInfo* info = device ? device->getDeviceDescription() : nullptr;
    if (!info)
        return false;
    return USBDeviceInfo::findAlternate(*info, 0, 32000, 16, 2, false, true).found ||
           USBDeviceInfo::findAlternate(*info, 0, 32000, 16, 2, false, false).found;
}

void setMonitoring(UacMixerLayout& layout, uint32_t hostControlled, uint32_t on)
{
    layout.monitoringSwitchPresent = 1;
    layout.InputMonitoringASIOControlled = hostControlled;
    layout.InputMonitoringOn = on;
}

void presetLineInput(KxKernelDevice* device, UacMixerLayout& layout)
{
    layout.in.selection = UCHAR(1u << (kLineInput - 1));
    layout.in.groups[kLineGroup].volume[0].current = 0;
    layout.in.groups[kLineGroup].volume[1].current = 0;
    UacMixerBank stored = layout.in;
    bool changed = false;
    UacMixer::applyBank(device, stored, layout.in, changed);
}

void buildExtras(KxKernelDevice* device, Extra extra, UacMixerLayout& layout)
{
    switch (extra) {
    case Extra::PresetLineInput:
        presetLineInput(device, layout);
        break;
    case Extra::Monitoring133E: {
        UCHAR on = 0;
        uacVendorRequest(device, KX_REQUEST_IN, kMonitoringRead, kMonitoringIndex, &on);
        setMonitoring(layout, 1, on);
        break;
    }
    case Extra::Monitoring0CCD:
        setMonitoring(layout, 1, 0);
        break;
    case Extra::Monitoring0499:
        setMonitoring(layout, 0, 1);
        break;
    case Extra::InputIsClock:
        layout.sync.count = 2;
        copyName(layout.sync.names[0], "Analog");
        copyName(layout.sync.names[1], "S/PDIF (RCA)");
        layout.sync.current = kSyncFollowsInput;
        break;
    default:
        break;
    }
}

} // namespace

void UacMixer::buildLayout(KxKernelDevice* device, USHORT idVendor, USHORT idProduct,
                           UacMixerLayout* layout)
{
    RtlZeroMemory(layout, sizeof(*layout));
    const ProductRow* row = findProductRow(UsbId(idVendor, idProduct));
    if (!row || (row->extra == Extra::UnlessLowRateStereo && offersLowRateStereo(device)))
        return;
    buildBank(device, row->out, layout->out);
    buildBank(device, row->in, layout->in);
    buildBank(device, row->monitor, layout->monitor);
    buildExtras(device, row->extra, *layout);
}
