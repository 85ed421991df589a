// The Audio Class requests of the class-compliant mixer: to the feature and selector units of
// interface 0, each repeated while it fails. PASSIVE_LEVEL.
#pragma once

#include "kernel/device/device_requests.h"
#include "shared/mixer_layout.h"

inline constexpr USHORT kUacMuteControl = 0x0100;
inline constexpr USHORT kUacVolumeControl = 0x0200;
inline constexpr USHORT kUacSelectorControl = 0;

// wValue of a volume control: the master, or channel i of a group (channels start at first + 1).
inline USHORT volumeControl(const UacChannelGroup& group, LONG channel)
{
    return channel < 0 ? kUacVolumeControl
                       : USHORT(kUacVolumeControl | (group.firstChannel + channel + 1));
}

// Reads fill value with 0 when every try failed.
NTSTATUS uacRequest(KxKernelDevice* device, UCHAR direction, UCHAR request, USHORT wValue,
                    USHORT wIndex, void* data, ULONG length);
// A vendor request to an interface, repeated the same way.
NTSTATUS uacVendorRequest(KxKernelDevice* device, UCHAR direction, UCHAR request, USHORT wIndex,
                          UCHAR* data);

NTSTATUS uacSetVolume(KxKernelDevice* device, USHORT unit, USHORT control, int16_t volume);
NTSTATUS uacSetMute(KxKernelDevice* device, USHORT unit, UCHAR mute);
NTSTATUS uacSetSelector(KxKernelDevice* device, USHORT unit, UCHAR input);
