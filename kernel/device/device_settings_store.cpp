#include "kernel/device/device_settings_store.h"

#include <cstring>

#include "kernel/device/channel_routing.h"
#include "kernel/device/wide_text.h"
#include "shared/device_specific.h"
#include "shared/kernel/ke_registry.h"

const WCHAR kParametersKeyPath[] =
    L"\\REGISTRY\\Machine\\System\\CurrentControlSet\\SERVICES\\MERAVON_KZX8_USB\\Parameters";

namespace {

// One 32-bit value of the settings record in the registry. The registry can hold anything: a
// value that the driver could not run with falls back to the default.
struct SettingValue {
    const WCHAR* name;
    uint32_t* (*field)(DeviceSettings&);
    uint32_t defaultValue;
    uint32_t maximum; // 0: any value
    bool zeroInvalid;
};

// In the order in which they are saved.
constexpr SettingValue kSettingValues[] = {
    {L"Frequency", [](DeviceSettings& s) { return &s.format.Frequency; }, kDefaultSampleRate, 0,
     true},
    {L"InChannels", [](DeviceSettings& s) { return &s.format.InChannels; }, kDefaultChannels,
     kMaxStreamChannels, false},
    {L"InResolution", [](DeviceSettings& s) { return &s.format.InResolution; }, kDefaultResolution,
     0, false},
    {L"OutChannels", [](DeviceSettings& s) { return &s.format.OutChannels; }, kDefaultChannels,
     kMaxStreamChannels, false},
    {L"OutResolution", [](DeviceSettings& s) { return &s.format.OutResolution; },
     kDefaultResolution, 0, false},
    {L"PerformanceMode", [](DeviceSettings& s) { return &s.PerformanceMode; },
     kDefaultPerformanceMode, 0, false},
    {L"BufferSize", [](DeviceSettings& s) { return &s.BufferSize; }, kDefaultBufferSize, 0, false},
    {L"Configuration", [](DeviceSettings& s) { return &s.format.Configuration; }, 0, 0, false},
};

bool atPassiveLevel()
{
    return KeGetCurrentIrql() == PASSIVE_LEVEL;
}

ULONG readValue(const WCHAR* keyPath, const WCHAR* name, ULONG defaultValue)
{
    return static_cast<ULONG>(registryGetLong(keyPath, name, static_cast<LONG>(defaultValue)));
}

void writeValue(const WCHAR* keyPath, const WCHAR* name, ULONG value)
{
    registrySetLong(keyPath, name, static_cast<LONG>(value));
}

void loadSetting(DeviceSettings& settings, const WCHAR* keyPath, const SettingValue& row)
{
    ULONG value = readValue(keyPath, row.name, row.defaultValue);
    bool tooLarge = row.maximum && value > row.maximum;
    *row.field(settings) = (tooLarge || (row.zeroInvalid && value == 0)) ? row.defaultValue : value;
}

ValueName routingName(const WCHAR* prefix, ULONG index)
{
    ValueName name(prefix);
    name.appendDecimal(index);
    return name;
}

// An entry that names no channel would make the input path read outside its frame.
void loadRouting(ChannelRouting& routing, const WCHAR* keyPath, const WCHAR* prefix)
{
    for (ULONG i = 0; i < kRoutingChannels; ++i) {
        ULONG entry = readValue(keyPath, routingName(prefix, i).c_str(), i);
        routing.map[i] = static_cast<int32_t>(entry < kRoutingChannels ? entry : i);
    }
}

void saveRouting(const ChannelRouting& routing, const WCHAR* keyPath, const WCHAR* prefix)
{
    for (ULONG i = 0; i < kRoutingChannels; ++i) {
        writeValue(keyPath, routingName(prefix, i).c_str(), static_cast<ULONG>(routing.map[i]));
    }
}

} // namespace

void deviceSettingsInit(DeviceSettings& settings, UacMixerLayout& mixer,
                        const DeviceSpecific& device, ChannelRouting& in, ChannelRouting& out)
{
    DbgPrint("deviceSettingsInit\n");
    deviceSettingsSetDefaults(settings, device, in, out);
    std::memset(&mixer, 0, sizeof(mixer));
}

void deviceSettingsSetDefaults(DeviceSettings& settings, const DeviceSpecific& device,
                               ChannelRouting& in, ChannelRouting& out)
{
    DbgPrint("deviceSettingsSetDefaults\n");
    settings.format.setDefaults();
    settings.PerformanceMode = kDefaultPerformanceMode;
    settings.clock.setDefaults();
    settings.totalLatency = kDefaultTotalLatency;
    settings.BufferSize = kDefaultBufferSize;
    in.resetMap();
    out.resetMap();
    deviceSettingsValidate(settings, device);
}

void deviceSettingsLoad(DeviceSettings& settings, const WCHAR* keyPath,
                        const DeviceSpecific& device, ChannelRouting& in, ChannelRouting& out)
{
    if (!atPassiveLevel()) {
        return;
    }
    if (keyPath) {
        for (const SettingValue& row : kSettingValues) {
            loadSetting(settings, keyPath, row);
        }
        clockSettingsLoad(settings.clock, keyPath);
        loadRouting(in, keyPath, L"ROUTING_IN_");
        loadRouting(out, keyPath, L"ROUTING_OUT_");
    }
    deviceSettingsValidate(settings, device);
}

void deviceSettingsSave(DeviceSettings& settings, const WCHAR* keyPath,
                        const DeviceSpecific& device, const ChannelRouting& in,
                        const ChannelRouting& out)
{
    deviceSettingsValidate(settings, device);
    if (!keyPath || !atPassiveLevel()) {
        return;
    }
    for (const SettingValue& row : kSettingValues) {
        writeValue(keyPath, row.name, *row.field(settings));
    }
    clockSettingsSave(settings.clock, keyPath);
    saveRouting(in, keyPath, L"ROUTING_IN_");
    saveRouting(out, keyPath, L"ROUTING_OUT_");
}

void clockSettingsLoad(ClockSettings& clock, const WCHAR* keyPath)
{
    clock.setClockSource(readValue(keyPath, L"ClockSource", 0));
    clock.USB1Mode = readValue(keyPath, L"USB1Mode", 0);
    clock.DigitalOutMode = readValue(keyPath, L"DigitalOutMode", 0);
    clock.DigitalOutSelector = readValue(keyPath, L"DigitalOutSelector", 0);
}

void clockSettingsSave(const ClockSettings& clock, const WCHAR* keyPath)
{
    writeValue(keyPath, L"ClockSource", clock.ClockSource);
    writeValue(keyPath, L"USB1Mode", clock.USB1Mode);
    writeValue(keyPath, L"DigitalOutMode", clock.DigitalOutMode);
    writeValue(keyPath, L"DigitalOutSelector", clock.DigitalOutSelector);
}
