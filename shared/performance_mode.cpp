#include "shared/performance_mode.h"

#include "shared/device_settings.h"
#include "shared/device_specific.h"

#include <iterator>

namespace {

constexpr uint32_t kTableRates[] = {32000, 44100, 48000, 88200, 96000, 176400, 192000};

// Buffer table A: frames per buffer by mode; the last column holds every other rate.
constexpr uint32_t kBufferTableA[kPerformanceModeCount][8] = {
    {32, 49, 48, 98, 96, 196, 192, 64},       {128, 128, 128, 128, 128, 128, 128, 128},
    {192, 192, 192, 192, 192, 192, 192, 192}, {256, 256, 256, 256, 256, 256, 256, 256},
    {512, 512, 512, 512, 512, 512, 512, 512}, {1024, 1024, 1024, 1024, 1024, 1024, 1024, 1024},
};
constexpr uint32_t kBufferTableB[kPerformanceModeCount] = {64, 128, 192, 256, 512, 1024};

// Target latencies in milliseconds.
constexpr uint32_t kLatencyA[kPerformanceModeCount] = {12, 18, 26, 32, 50, 70};
constexpr uint32_t kLatencyBLowRate[kPerformanceModeCount] = {9, 13, 20, 30, 50, 80};
constexpr uint32_t kLatencyBHighRate[kPerformanceModeCount] = {7, 10, 14, 20, 30, 40};
constexpr uint32_t kLatencyC[kPerformanceModeCount] = {10, 16, 25, 35, 45, 60};
constexpr uint32_t kBulkHighRate = 88200;

constexpr uint32_t kSafetyOffsetFixed = 68;
constexpr uint32_t kSafetyOffsetBulk = 51;
constexpr uint32_t kSafetyOffsetOther = 136;

// A buffer shorter than this many milliseconds needs four buffers instead of two.
constexpr uint32_t kShortBufferMilliseconds = 2;

uint32_t modeIndex(uint32_t mode)
{
    return (mode >= 1 && mode <= kPerformanceModeCount) ? mode - 1 : 3;
}

uint32_t rateColumn(uint32_t rate)
{
    uint32_t column = 0;
    while (column < std::size(kTableRates) && kTableRates[column] != rate) {
        ++column;
    }
    return column;
}

} // namespace

LatencyClass latencyClassOf(const DeviceSpecific& device)
{
    if (device.usesFixedStreamingInterfaces()) {
        return LatencyClass::FixedInterfaces;
    }
    if (device.isBulkStreamingDevice()) {
        return LatencyClass::BulkStreaming;
    }
    return LatencyClass::Other;
}

uint32_t performanceBufferSize(LatencyClass type, uint32_t mode, uint32_t rate)
{
    if (type == LatencyClass::BulkStreaming) {
        return kBufferTableB[modeIndex(mode)];
    }
    return kBufferTableA[modeIndex(mode)][rateColumn(rate)];
}

uint32_t performanceTargetMilliseconds(LatencyClass type, uint32_t mode, uint32_t rate)
{
    switch (type) {
    case LatencyClass::FixedInterfaces:
        return kLatencyA[modeIndex(mode)];
    case LatencyClass::BulkStreaming:
        return (rate < kBulkHighRate ? kLatencyBLowRate : kLatencyBHighRate)[modeIndex(mode)];
    default:
        return kLatencyC[modeIndex(mode)];
    }
}

uint32_t performanceSafetyOffset(LatencyClass type)
{
    switch (type) {
    case LatencyClass::FixedInterfaces:
        return kSafetyOffsetFixed;
    case LatencyClass::BulkStreaming:
        return kSafetyOffsetBulk;
    default:
        return kSafetyOffsetOther;
    }
}

void applyPerformanceMode(DeviceSettings& settings, const DeviceSpecific& device)
{
    // The rate may come from a client or the registry: 0 is computed as the default rate.
    uint32_t rate = settings.format.Frequency ? settings.format.Frequency : kDefaultSampleRate;
    LatencyClass type = latencyClassOf(device);
    uint32_t buffer = performanceBufferSize(type, settings.PerformanceMode, rate);
    uint32_t safety = performanceSafetyOffset(type);
    uint32_t target = performanceTargetMilliseconds(type, settings.PerformanceMode, rate);

    settings.BufferSize = buffer;
    settings.bufferCount = buffer * 1000 / rate < kShortBufferMilliseconds ? 4 : 2;
    settings.inputLatency = buffer + safety;
    // At low rates the target can be shorter than the input latency; the output latency is then
    // two buffers, like any other that falls below them, and never a difference that wrapped.
    uint32_t targetFrames = target * rate / 1000;
    uint32_t leastOutput = 2 * buffer;
    settings.outputLatency = targetFrames >= settings.inputLatency + leastOutput
                                 ? targetFrames - settings.inputLatency
                                 : leastOutput;
    settings.totalLatency = settings.inputLatency + settings.outputLatency - safety;
}
