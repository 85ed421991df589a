#include "shared/device_settings.h"

#include "shared/device_specific.h"
#include "shared/performance_mode.h"

namespace {

// Runs only at 44,100 Hz with two 24-bit channels each way.
constexpr UsbId kFixedFormatDevice{0x1ACC, 0x0049};
constexpr uint32_t kFixedFormatResolution = 24;

} // namespace

void StreamFormat::setDefaults()
{
    Frequency = kDefaultSampleRate;
    InChannels = kDefaultChannels;
    OutChannels = kDefaultChannels;
    InResolution = kDefaultResolution;
    OutResolution = kDefaultResolution;
    Configuration = 0;
}

void ClockSettings::setDefaults()
{
    measuredDigitalRate = 0;
    USB1Mode = 0;
    DigitalOutMode = 0;
    DigitalOutSelector = 0;
    ClockSource = 0;
}

void ClockSettings::setClockSource(uint32_t source)
{
    ClockSource = source > 1 ? 0 : source;
}

void ClockSettings::validate(ClockSettings& clock, const DeviceSpecific& device)
{
    if (clock.USB1Mode > 1) {
        clock.USB1Mode = 0;
    }
    if (clock.DigitalOutMode > 1) {
        clock.DigitalOutMode = 0;
    }
    if (device.mFixedClockSource) {
        clock.ClockSource = 0;
        clock.USB1Mode = 0;
    }
}

void deviceSettingsValidate(DeviceSettings& settings, const DeviceSpecific& device)
{
    if (device.mUsbId == kFixedFormatDevice) {
        settings.format.Frequency = kDefaultSampleRate;
        settings.format.InChannels = kDefaultChannels;
        settings.format.OutChannels = kDefaultChannels;
        settings.format.InResolution = kFixedFormatResolution;
        settings.format.OutResolution = kFixedFormatResolution;
    }
    applyPerformanceMode(settings, device);
    ClockSettings::validate(settings.clock, device);
}

void deviceSettingsCalcLatency(DeviceSettings& settings, const DeviceSpecific& device)
{
    applyPerformanceMode(settings, device);
}
