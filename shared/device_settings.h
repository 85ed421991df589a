// The device settings record: performance mode and latencies, the current stream format and the
// clock choices. Copied to user mode as it stands.
#pragma once

#include <cstddef>
#include <cstdint>

struct DeviceSpecific;

struct StreamFormat {
    uint32_t Frequency;
    uint32_t InChannels;
    uint32_t OutChannels;
    uint32_t InResolution;
    uint32_t OutResolution;
    uint32_t Configuration; // position in the device's configuration list

    void setDefaults();
};

struct ClockSettings {
    uint32_t reserved;
    uint32_t measuredDigitalRate; // Hz, 0 = no digital signal
    uint32_t USB1Mode;
    uint32_t DigitalOutMode;
    uint32_t DigitalOutSelector;
    uint32_t ClockSource;

    // Everything but the reserved word becomes 0.
    void setDefaults();
    // Values above 1 become 0.
    void setClockSource(uint32_t source);
    static void validate(ClockSettings& clock, const DeviceSpecific& device);
};

struct DeviceSettings {
    uint32_t PerformanceMode; // 1 to 6
    uint32_t totalLatency;    // frames: input + output - the device class's safety offset
    uint32_t BufferSize;      // frames
    uint32_t bufferCount;
    uint32_t inputLatency;  // frames
    uint32_t outputLatency; // frames
    StreamFormat format;
    ClockSettings clock;
};

inline constexpr uint32_t kDefaultSampleRate = 44100;
inline constexpr uint32_t kDefaultChannels = 2;
inline constexpr uint32_t kDefaultResolution = 16;
inline constexpr uint32_t kDefaultPerformanceMode = 4;
inline constexpr uint32_t kDefaultBufferSize = 256;
inline constexpr uint32_t kDefaultTotalLatency = 953;
inline constexpr uint32_t kMaxStreamChannels = 32;

// Forces the fixed format of the products that have one, recomputes the latencies and corrects
// the clock choices.
void deviceSettingsValidate(DeviceSettings& settings, const DeviceSpecific& device);
void deviceSettingsCalcLatency(DeviceSettings& settings, const DeviceSpecific& device);

static_assert(sizeof(StreamFormat) == 24 && offsetof(StreamFormat, Configuration) == 20);
static_assert(sizeof(ClockSettings) == 24 && offsetof(ClockSettings, USB1Mode) == 8);
static_assert(offsetof(ClockSettings, ClockSource) == 20);
static_assert(sizeof(DeviceSettings) == 72 && offsetof(DeviceSettings, BufferSize) == 8);
static_assert(offsetof(DeviceSettings, outputLatency) == 20);
static_assert(offsetof(DeviceSettings, format) == 24 && offsetof(DeviceSettings, clock) == 48);
