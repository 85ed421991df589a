// Applying a mixer layout from user mode or the registry against the stored one: user mode
// changes values, never structure, and every value that changed is sent to the device.
// PASSIVE_LEVEL, under the device mutex.
#include "kernel/device/uac_mixer.h"
#include "kernel/device/uac_mixer_requests.h"
#include "kernel/frame/kx_kernel_device.h"

namespace {

constexpr UsbId kInputIsClock{0x0DBA, 0x1000};
constexpr UsbId kMonitorByMute{0x0499, 0x1004};
constexpr UsbId kMonitorByVendor{0x0CCD, 0x0014};
constexpr UsbId kMonitorAndRouting{0x133E, 0x6000};
constexpr USHORT kMonitorMuteUnit = 0x0600;
constexpr UCHAR kVendorSwitch = 1;
constexpr USHORT kMonitorIndex = 3;
constexpr USHORT kMonitorOffIndex = 1;
constexpr USHORT kRoutingOnIndex = 4;
constexpr USHORT kRoutingOffIndex = 2;

void restoreGroupStructure(const UacChannelGroup& stored, UacChannelGroup& incoming)
{
    RtlCopyMemory(incoming.name, stored.name, sizeof(incoming.name));
    incoming.channels = stored.channels;
    incoming.firstChannel = stored.firstChannel;
    incoming.mutePresent = stored.mutePresent;
    incoming.muteUnit = stored.muteUnit;
    incoming.volumePresent = stored.volumePresent;
    incoming.volumeUnit = stored.volumeUnit;
    for (ULONG i = 0; i < kMixerGroupChannels; ++i) {
        incoming.volume[i].minimum = stored.volume[i].minimum;
        incoming.volume[i].maximum = stored.volume[i].maximum;
    }
}

// A volume stays inside the range that the device reported (when it reported one).
int16_t keptInRange(const UacVolumeRange& range)
{
    if (range.minimum >= range.maximum)
        return range.current;
    if (range.current < range.minimum)
        return range.minimum;
    return range.current > range.maximum ? range.maximum : range.current;
}

void applyGroup(KxKernelDevice* device, const UacChannelGroup& stored, UacChannelGroup& incoming,
                bool forced, bool& changed)
{
    if (incoming.NotGang != stored.NotGang)
        changed = true;
    incoming.mute = incoming.mute ? 1 : 0;
    if (incoming.mutePresent && (forced || incoming.mute != stored.mute)) {
        if (incoming.muteUnit)
            uacSetMute(device, incoming.muteUnit, incoming.mute);
        changed = true;
    }
    if (!incoming.volumePresent)
        return;
    LONG channels = incoming.channels < 0 ? 1 : incoming.channels;
    for (LONG i = 0; i < channels && i < LONG(kMixerGroupChannels); ++i) {
        UacVolumeRange& volume = incoming.volume[i];
        volume.current = keptInRange(volume);
        if (forced || volume.current != stored.volume[i].current)
            changed = true;
        if (incoming.volumeUnit)
            uacSetVolume(device, incoming.volumeUnit,
                         volumeControl(incoming, incoming.channels < 0 ? -1 : i), volume.current);
    }
}

// The selector input of a one-hot selection, 0 for none or several.
ULONG selectedInput(UCHAR selection)
{
    for (ULONG k = 1; k <= kMixerGroups; ++k) {
        if (selection == (1u << (k - 1)))
            return k;
    }
    return 0;
}

} // namespace

void UacMixer::applyBank(KxKernelDevice* device, const UacMixerBank& stored, UacMixerBank& incoming,
                         bool& changed)
{
    incoming.groupCount = stored.groupCount;
    incoming.mode = stored.mode;
    incoming.selectorUnit = stored.selectorUnit;
    for (ULONG g = 0; g < kMixerGroups; ++g)
        restoreGroupStructure(stored.groups[g], incoming.groups[g]);
    ULONG count = incoming.groupCount > kMixerGroups ? kMixerGroups : incoming.groupCount;
    if (count == 0)
        return;
    if (incoming.mode != 0) {
        for (ULONG g = 0; g < count; ++g)
            applyGroup(device, stored.groups[g], incoming.groups[g], false, changed);
        return;
    }
    if (incoming.selection != stored.selection)
        changed = true;
    ULONG k = selectedInput(incoming.selection);
    if (k == 0 || k > count)
        return;
    if (incoming.selectorUnit) {
        uacSetSelector(device, incoming.selectorUnit, UCHAR(k));
        applyGroup(device, stored.groups[k - 1], incoming.groups[k - 1], true, changed);
    }
    applyGroup(device, stored.groups[k - 1], incoming.groups[k - 1], false, changed);
}

namespace {

// count 0: only 0; 1 to 7: below 2 to the count; 8: any; more: none.
bool validSyncEntry(uint32_t count, uint8_t entry)
{
    if (count == 0)
        return entry == 0;
    if (count < kMixerSyncSources)
        return entry < (1u << count);
    return count == kMixerSyncSources;
}

void sendMonitoring(KxKernelDevice* device, UsbId id, bool on)
{
    UCHAR byte = on ? 1 : 0;
    if (id == kMonitorByMute) {
        uacSetMute(device, kMonitorMuteUnit, on ? 0 : 1);
    } else if (id == kMonitorByVendor) {
        uacVendorRequest(device, KX_REQUEST_OUT, kVendorSwitch, kMonitorIndex, &byte);
    } else if (id == kMonitorAndRouting) {
        uacVendorRequest(device, KX_REQUEST_OUT, kVendorSwitch,
                         on ? kMonitorIndex : kMonitorOffIndex, &byte);
    }
}

void applyMonitoring(KxKernelDevice* device, UsbId id, const UacMixerLayout& stored,
                     UacMixerLayout& incoming, bool& changed)
{
    incoming.monitoringSwitchPresent = stored.monitoringSwitchPresent;
    if (!stored.monitoringSwitchPresent)
        return;
    if (incoming.InputMonitoringASIOControlled != stored.InputMonitoringASIOControlled)
        changed = true;
    if (incoming.InputMonitoringOn != stored.InputMonitoringOn) {
        changed = true;
        sendMonitoring(device, id, incoming.InputMonitoringOn != 0);
    }
}

void applyRoutingAccess(KxKernelDevice* device, const UacMixerLayout& stored,
                        const UacMixerLayout& incoming, bool& changed)
{
    if (incoming.RoutingAccess != stored.RoutingAccess)
        changed = true;
    UCHAR byte = incoming.RoutingAccess ? 1 : 0;
    uacVendorRequest(device, KX_REQUEST_OUT, kVendorSwitch,
                     incoming.RoutingAccess ? kRoutingOnIndex : kRoutingOffIndex, &byte);
}

void applySyncSource(UsbId id, const UacMixerLayout& stored, UacMixerLayout& incoming,
                     bool& changed, bool& reconfigure)
{
    if (incoming.sync.current == stored.sync.current)
        return;
    if (!validSyncEntry(incoming.sync.count, incoming.sync.current)) {
        incoming.sync.current = stored.sync.current;
        return;
    }
    changed = true;
    if (id == kInputIsClock)
        reconfigure = true;
}

} // namespace

bool UacMixer::applyLayout(KxKernelDevice* device, USHORT idVendor, USHORT idProduct,
                           const UacMixerLayout& stored, UacMixerLayout& incoming, bool& changed,
                           bool& reconfigure)
{
    UsbId id(idVendor, idProduct);
    changed = false;
    reconfigure = false;
    incoming.sync.count = stored.sync.count;
    RtlCopyMemory(incoming.sync.names, stored.sync.names, sizeof(incoming.sync.names));
    // On this product the input choice is the clock choice.
    if (id == kInputIsClock && incoming.in.selection != stored.in.selection) {
        reconfigure = true;
        changed = true;
        incoming.sync.current = incoming.in.selection;
    }
    applyMonitoring(device, id, stored, incoming, changed);
    if (id == kMonitorAndRouting)
        applyRoutingAccess(device, stored, incoming, changed);
    applyBank(device, stored.monitor, incoming.monitor, changed);
    applyBank(device, stored.in, incoming.in, changed);
    applyBank(device, stored.out, incoming.out, changed);
    applySyncSource(id, stored, incoming, changed, reconfigure);
    return changed || reconfigure;
}
