// Performance modes: buffer sizes and latencies for each device class.
#include <gtest/gtest.h>

#include "shared/device_settings.h"
#include "shared/device_specific.h"
#include "shared/performance_mode.h"

namespace {

struct LatencyCase {
    // It becomes part of the test's name, so it must be unique and hold only letters, digits and
    // underscores.
    const char* name;
    uint16_t vendor;
    uint16_t product;
    // Together with the product pair this decides the latency class: the pair 0x0A4A:0x0003 counts
    // as bulk streaming only at high speed.
    bool highSpeed;
    uint32_t mode;
    uint32_t rate;
    // All but count are in sample frames. In every row total is output plus one buffer.
    uint32_t buffer, count, input, output, total;
};

class PerformanceMode : public ::testing::TestWithParam<LatencyCase> {};

TEST_P(PerformanceMode, GivesTheBufferAndLatencies)
{
    const LatencyCase& c = GetParam();
    DeviceSpecific device{};
    // The pair goes in first and the bus speed after it, the same order the identity tests use.
    device.initDevSpec(c.vendor, c.product);
    if (c.highSpeed) {
        device.setHighSpeed();
    }
    DeviceSettings settings{};
    settings.PerformanceMode = c.mode;
    settings.format.Frequency = c.rate;
    // Mode and rate are read from the same settings that receive the results; the other fields
    // start at zero.
    applyPerformanceMode(settings, device);
    EXPECT_EQ(settings.BufferSize, c.buffer);
    EXPECT_EQ(settings.bufferCount, c.count);
    EXPECT_EQ(settings.inputLatency, c.input);
    EXPECT_EQ(settings.outputLatency, c.output);
    EXPECT_EQ(settings.totalLatency, c.total);
}

// Input is the buffer plus the class's safety offset, for bulk streaming 1024 + 51 = 1075. Output
// is the target time in frames minus the input latency: 80 ms at 44100 is 3528, and 3528 - 1075 =
// 2453. It does not go below two buffers, which is why mode 6 of the other class gives 2048. Modes
// 0 and 7 take the values of mode 4, and rate 0 those of 44100.
INSTANTIATE_TEST_SUITE_P(
    WorkedExamples, PerformanceMode,
    ::testing::Values(
        LatencyCase{"OtherMode4At44k", 0x1234, 1, false, 4, 44100, 256, 2, 392, 1151, 1407},
        LatencyCase{"FixedMode1At48k", 0x0644, 0x8017, true, 1, 48000, 48, 4, 116, 460, 508},
        LatencyCase{"BulkMode6At44k", 0x0A4A, 0x0003, true, 6, 44100, 1024, 2, 1075, 2453, 3477},
        LatencyCase{"OtherMode6At44kTakesTwoBuffers", 0x1234, 1, false, 6, 44100, 1024, 2, 1160,
                    2048, 3072},
        LatencyCase{"BulkMode2At96k", 0x0A4A, 0x0003, true, 2, 96000, 128, 4, 179, 781, 909},
        LatencyCase{"BulkFamilyAtFullSpeedIsOther", 0x0A4A, 0x0003, false, 2, 96000, 128, 4, 264,
                    1272, 1400},
        LatencyCase{"OtherRateColumn", 0x1234, 1, false, 1, 22050, 64, 2, 200, 128, 192},
        // At low rates the target is shorter than the input latency: still two buffers out.
        LatencyCase{"OtherMode1At16kTargetBelowInput", 0x1234, 1, false, 1, 16000, 64, 2, 200, 128,
                    192},
        LatencyCase{"FixedMode4At8kTargetBelowInput", 0x0644, 0x8017, true, 4, 8000, 256, 2, 324,
                    512, 768},
        LatencyCase{"ModeZeroIsModeFour", 0x1234, 1, false, 0, 44100, 256, 2, 392, 1151, 1407},
        LatencyCase{"ModeSevenIsModeFour", 0x0644, 0x8017, true, 7, 48000, 256, 2, 324, 1212, 1468},
        LatencyCase{"RateZeroIsTheDefaultRate", 0x1234, 1, false, 4, 0, 256, 2, 392, 1151, 1407}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(PerformanceModeTables, TableLookupsArePlainFunctions)
{
    // For this class the mode 1 buffer follows the rate: 49 frames here, 48 at 48000 in the rows
    // above. Bulk streaming has 64 at 44100.
    EXPECT_EQ(performanceBufferSize(LatencyClass::FixedInterfaces, 1, 44100), 49u);
    EXPECT_EQ(performanceBufferSize(LatencyClass::Other, 1, 176400), 196u);
    EXPECT_EQ(performanceBufferSize(LatencyClass::BulkStreaming, 1, 44100), 64u);
    EXPECT_EQ(performanceTargetMilliseconds(LatencyClass::BulkStreaming, 5, 88200), 30u);
    EXPECT_EQ(performanceTargetMilliseconds(LatencyClass::Other, 3, 48000), 25u);
    // The same 51 is in the bulk rows above, as in 128 + 51 = 179.
    EXPECT_EQ(performanceSafetyOffset(LatencyClass::BulkStreaming), 51u);
}

} // namespace
