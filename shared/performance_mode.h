// The performance modes and their latency tables: one user choice between low latency and safety,
// turned into the buffer size and latencies of the device settings. The kernel driver and the ASIO
// driver run the same computation.
#pragma once

#include <cstdint>

struct DeviceSettings;
struct DeviceSpecific;

inline constexpr uint32_t kPerformanceModeCount = 6;

enum class LatencyClass : uint8_t {
    FixedInterfaces, // buffer table A, latency table A
    BulkStreaming,   // buffer table B, latency table B
    Other,           // buffer table A, latency table C
};

LatencyClass latencyClassOf(const DeviceSpecific& device);

// Modes outside 1..6 count as 4 in every table.
uint32_t performanceBufferSize(LatencyClass type, uint32_t mode, uint32_t rate);
uint32_t performanceTargetMilliseconds(LatencyClass type, uint32_t mode, uint32_t rate);
uint32_t performanceSafetyOffset(LatencyClass type);

// Sets BufferSize, buffer count and the three latencies from the mode and the format's rate.
void applyPerformanceMode(DeviceSettings& settings, const DeviceSpecific& device);
