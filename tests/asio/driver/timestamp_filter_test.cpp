#include "asio/driver/timestamp_filter.h"

#include "kxsim/world.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

namespace {

constexpr int64_t kMs = 1000000; // nanoseconds

// The filter reads the multimedia timer, so every test runs on a machine with virtual time; a
// fresh machine starts at time 0.
class TimestampFilterTest : public ::testing::Test {
protected:
    kxsim::World world;
    KxTimestampFilter filter{1};
};

TEST_F(TimestampFilterTest, ResetBringsSizesAndRatesIntoRange)
{
    struct Case {
        int32_t size, rate;
        int64_t wantSize, wantRate;
    };
    for (Case c : {Case{0, 0, 1, 44100}, Case{20000, 1000000, 16384, 768000},
                   Case{-5, -48000, 16384, 768000}, Case{512, 96000, 512, 96000}}) {
        filter.reset(c.size, c.rate);
        EXPECT_EQ(filter.bufferSize(), c.wantSize) << c.size;
        EXPECT_EQ(filter.sampleRate(), c.wantRate) << c.rate;
        EXPECT_FALSE(filter.isSynchronised());
    }
    filter.reset(256, 44100);
    EXPECT_EQ(filter.bufferDuration(), 5804988);
    EXPECT_EQ(filter.bufferDuration() / 400, 14512);
    EXPECT_EQ(filter.timerPeriod(), 1u);
}

TEST_F(TimestampFilterTest, FirstWakeSetsTheTimeOfTheOldestWaitingFrame)
{
    filter.reset(512, 48000);
    world.runFor(40);
    filter.onWake(512);
    EXPECT_TRUE(filter.isSynchronised());
    EXPECT_EQ(filter.samplePosition(), 0);
    EXPECT_EQ(filter.systemTime(), 40 * kMs - 10666666);
    filter.advance();
    EXPECT_EQ(filter.samplePosition(), 512);
    EXPECT_EQ(filter.systemTime(), 40 * kMs - 10666666 + 10666666);
}

// At 50,000 Hz a frame lasts exactly 20,000 ns and 256 frames 5,120,000 ns, so that a wake can
// be placed to the nanosecond: the second wake below comes `gapMs` after the first with `frames`
// waiting, after two buffers each.
class CorrectionTest : public TimestampFilterTest {
protected:
    // The error that the second wake measures.
    int64_t twoWakes(int64_t gapMs, uint32_t frames)
    {
        filter.reset(256, 50000);
        world.runFor(100);
        filter.onWake(0);
        filter.advance();
        filter.advance();
        filter.correct();
        world.runFor(static_cast<uint64_t>(gapMs));
        filter.onWake(frames);
        filter.advance();
        filter.advance();
        filter.correct();
        return filter.lastError();
    }
};

TEST_F(CorrectionTest, ProportionalAndIntegralPartsAreClamped)
{
    // 11 ms - 10.24 ms - 33 frames = 100,000 ns late over two buffers.
    EXPECT_EQ(twoWakes(11, 33), 100000);
    EXPECT_EQ(filter.integral(), 50000);
    EXPECT_EQ(filter.correction(), 5120000 / 400); // (400,000 + 100,000) / 10, clamped
    int64_t before = filter.systemTime();
    filter.advance();
    EXPECT_EQ(filter.systemTime() - before, 5120000 + 12800);
}

TEST_F(CorrectionTest, ErrorsBeyondOneHundredMillisecondsResynchronise)
{
    // 111 ms - 10.24 ms - 38 frames = exactly 100 ms behind: still synchronised.
    EXPECT_EQ(twoWakes(111, 38), 100 * kMs);
    EXPECT_TRUE(filter.isSynchronised());
    EXPECT_FALSE(world.logContains("more than 100 ms"));

    // One frame later is beyond it.
    EXPECT_EQ(twoWakes(111, 37), 100 * kMs + 20000);
    EXPECT_FALSE(filter.isSynchronised());
    EXPECT_TRUE(world.logContains("more than 100 ms behind"));
    filter.onWake(0);
    EXPECT_EQ(filter.samplePosition(), 0); // the next wake starts again
    EXPECT_EQ(filter.systemTime(), world.now() * 100);

    // 0 ms - 10.24 ms - 5000 frames: the second wake finds the end 110.24 ms early.
    EXPECT_EQ(twoWakes(0, 5000), -110240000);
    EXPECT_FALSE(filter.isSynchronised());
    EXPECT_TRUE(world.logContains("more than 100 ms ahead"));
}

TEST_F(TimestampFilterTest, TimeInfoReportsARateChangeOnce)
{
    filter.reset(256, 48000);
    world.runFor(3);
    filter.onWake(0);
    filter.advance();
    double lastRate = 44100;
    ASIOTime time;
    filter.fillTime(time, lastRate);
    EXPECT_EQ(time.timeInfo.flags,
              kSystemTimeValid | kSamplePositionValid | kSampleRateValid | kSampleRateChanged);
    EXPECT_EQ(lastRate, 48000.0);
    EXPECT_EQ(time.timeInfo.sampleRate, 48000.0);
    EXPECT_EQ(time.timeInfo.speed, 1.0);
    EXPECT_EQ(time.timeInfo.samplePosition.hi, 0u);
    EXPECT_EQ(time.timeInfo.samplePosition.lo, 256u);
    uint64_t stamp = uint64_t{time.timeInfo.systemTime.hi} << 32 | time.timeInfo.systemTime.lo;
    EXPECT_EQ(stamp, static_cast<uint64_t>(3 * kMs + filter.bufferDuration()));
    EXPECT_EQ(time.timeCode.flags, 0u);

    world.clearLog();
    filter.fillTime(time, lastRate);
    EXPECT_EQ(time.timeInfo.flags, kSystemTimeValid | kSamplePositionValid | kSampleRateValid);
    EXPECT_FALSE(world.logContains("cASIOTimeLastSamplerate"));
}

// A device whose clock runs `ppm` off its nominal rate, read by a buffer-switch thread that wakes
// on the first millisecond tick after each buffer is complete, as with a 1 ms timer.
struct DriftCase {
    double ppm;
};

class ClockDriftTest : public TimestampFilterTest,
                       public ::testing::WithParamInterface<DriftCase> {};

TEST_P(ClockDriftTest, PredictedTimesFollowTheDeviceClock)
{
    constexpr int64_t kRate = 48000;
    constexpr int64_t kBuffer = 256;
    constexpr int64_t kSeconds = 20;
    const double deviceRate = kRate * (1 + GetParam().ppm * 1e-6);
    filter.reset(kBuffer, kRate);

    int64_t start = world.now();
    int64_t consumed = 0;
    int64_t firstTime = 0;
    bool first = true;
    for (int64_t ms = 1; ms <= kSeconds * 1000; ++ms) {
        world.runFor(1);
        auto arrived = static_cast<int64_t>(std::floor(ms * deviceRate / 1000));
        if (arrived - consumed < kBuffer)
            continue;
        filter.onWake(static_cast<uint32_t>(arrived - consumed));
        if (first)
            firstTime = filter.systemTime() - start * 100;
        first = false;
        while (arrived - consumed >= kBuffer) {
            int64_t before = filter.systemTime();
            filter.advance();
            int64_t step = filter.systemTime() - before;
            ASSERT_LE(std::llabs(step - filter.bufferDuration()), filter.bufferDuration() / 400);
            consumed += kBuffer;
        }
        filter.correct();
    }
    // The predicted time of the last buffer against the device's own time for its end.
    double deviceEnd = firstTime + consumed * 1e9 / deviceRate;
    double nominalEnd = firstTime + consumed * 1e9 / kRate;
    double predicted = filter.systemTime() - start * 100;
    EXPECT_EQ(filter.samplePosition(), consumed);
    EXPECT_LT(std::fabs(predicted - deviceEnd), 0.25 * kMs);
    EXPECT_GT(std::fabs(nominalEnd - deviceEnd), 3.5 * kMs); // what following no clock would cost
    EXPECT_FALSE(world.logContains("more than 100 ms"));
}

INSTANTIATE_TEST_SUITE_P(Drift, ClockDriftTest,
                         ::testing::Values(DriftCase{200}, DriftCase{-200}, DriftCase{450}));

} // namespace
