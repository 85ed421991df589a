// The device settings and the mixer layout in the registry: defaults, loading and saving. Registry
// access needs PASSIVE_LEVEL; above it loading and saving do nothing.
#pragma once

#include "platform/kernel.h"
#include "shared/device_settings.h"
#include "shared/mixer_layout.h"

struct ChannelRouting;
struct DeviceSpecific;

// The service's "Parameters" key, where the settings live.
extern const WCHAR kParametersKeyPath[];

// Defaults, identity routing and a zeroed mixer layout.
void deviceSettingsInit(DeviceSettings& settings, UacMixerLayout& mixer,
                        const DeviceSpecific& device, ChannelRouting& in, ChannelRouting& out);
void deviceSettingsSetDefaults(DeviceSettings& settings, const DeviceSpecific& device,
                               ChannelRouting& in, ChannelRouting& out);
// A null key path only validates. Values outside their range fall back to their defaults.
void deviceSettingsLoad(DeviceSettings& settings, const WCHAR* keyPath,
                        const DeviceSpecific& device, ChannelRouting& in, ChannelRouting& out);
// Validates first, so that nothing out of range reaches the registry.
void deviceSettingsSave(DeviceSettings& settings, const WCHAR* keyPath,
                        const DeviceSpecific& device, const ChannelRouting& in,
                        const ChannelRouting& out);

void clockSettingsLoad(ClockSettings& clock, const WCHAR* keyPath);
void clockSettingsSave(const ClockSettings& clock, const WCHAR* keyPath);

// The per-device subkey "_VID_PID" (upper-case hex without leading zeros) of the key prefix. Read
// only when its "Version" is the interface version; the layout's loaded word tells.
void mixerLayoutLoad(UacMixerLayout& layout, const WCHAR* keyPrefix, USHORT idVendor,
                     USHORT idProduct);
void mixerLayoutSave(const UacMixerLayout& layout, const WCHAR* keyPrefix, USHORT idVendor,
                     USHORT idProduct);
