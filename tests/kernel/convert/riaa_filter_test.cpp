// The RIAA filter against the analogue playback curve, and its set-up and limits.

#include "kernel/convert/riaa_filter.h"

#include "kxsim/world.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <random>
#include <vector>

namespace {

// This is 2 to the power of 31, the magnitude of the most negative 32-bit sample.
constexpr double FULL_SCALE = 2147483648.0;

// The playback curve with its time constants of 3180, 318 and 75 microseconds, in dB.
double analogueCurve(double frequency)
{
    // s is the point on the imaginary axis for this frequency. The curve is not normalised: at
    // 1000 Hz it is about -19.9 dB, which is why the test compares differences from 1000 Hz and
    // not the values themselves.
    const std::complex<double> s(0, 2 * M_PI * frequency);
    std::complex<double> h = (1.0 + s * 318e-6) / ((1.0 + s * 3180e-6) * (1.0 + s * 75e-6));
    return 20 * std::log10(std::abs(h));
}

// Runs a sine of the frequency through a fresh filter instance, in calls of 480 frames, and
// answers the gain in dB of each channel of the pair (the second one a quarter period later),
// measured over one second after one second of settling.
std::array<double, 2> measuredGain(uint32_t rate, double frequency)
{
    // A new record for each measurement keeps the state of an earlier frequency out of the result.
    TgQuadPoleFilterData filter;
    TgQuadPoleFilterFunction run = TgQuadPoleFilterData::createRIAA(&filter, rate, 2, true);
    EXPECT_NE(run, nullptr);
    // The level leaves headroom for the bass boost. At 20 Hz the curve lies about 19.3 dB above
    // 1000 Hz, where the filter has -2.65 dB, so the output reaches roughly 0.34 of full scale and
    // the limiter stays out of the measurement.
    const double amplitude = 0.05 * FULL_SCALE;
    const uint32_t chunk = 480;
    std::vector<int32_t> frames(2 * chunk);
    double sine[2] = {}, cosine[2] = {};
    for (uint32_t start = 0; start < 2 * rate; start += chunk) {
        for (uint32_t i = 0; i < chunk; i++) {
            // The phase comes from the frame number since the start and not from the position in
            // the chunk, so the sine runs on without a jump from call to call.
            double phase = 2 * M_PI * frequency * (start + i) / rate;
            frames[2 * i] = int32_t(std::lround(amplitude * std::sin(phase)));
            frames[2 * i + 1] = int32_t(std::lround(amplitude * std::cos(phase)));
        }
        filter.input = filter.output = frames.data();
        // The count is in samples of all channels, 960 for a chunk of 480 stereo frames. Input and
        // output are the same buffer, so the loop below reads the filtered signal.
        filter.count = int32_t(frames.size());
        run(&filter);
        // The second condition ends the loop at once while start is below rate. Summing thus
        // begins with the first chunk that starts at or after one second, which is frame 44160 at
        // 44100 Hz.
        for (uint32_t i = 0; i < chunk && start + i >= rate; i++) {
            double phase = 2 * M_PI * frequency * (start + i) / rate;
            // Correlating with both sine and cosine makes the result independent of the phase
            // shift in the filter, and lets the same sums serve the second channel, which carries
            // a cosine.
            for (int c = 0; c < 2; c++) {
                sine[c] += frames[2 * i + c] * std::sin(phase);
                cosine[c] += frames[2 * i + c] * std::cos(phase);
            }
        }
    }
    // A sine of amplitude A correlated over rate frames sums to about A * rate / 2. Twice the
    // length of the two sums divided by rate therefore gives back A, and dividing by the input
    // amplitude gives the gain.
    std::array<double, 2> gain;
    for (int c = 0; c < 2; c++)
        gain[c] = 20 * std::log10(2 * std::hypot(sine[c], cosine[c]) / rate / amplitude);
    return gain;
}

TEST(RiaaFilter, FollowsThePlaybackCurveAtEveryConfiguredRate)
{
    kxsim::World world;
    // 1000 Hz is not in the list because it is the reference, where the deviation is zero by
    // definition.
    const double tight[] = {20, 30, 50, 100, 200, 500, 2000, 3000, 5000};
    for (uint32_t rate : {44100u, 48000u, 88200u, 96000u}) {
        // The absolute gain is pinned only here, at 1000 Hz. It is measured anew for each rate and
        // channel, since the deviations below are relative to it.
        std::array<double, 2> reference = measuredGain(rate, 1000);
        for (int c = 0; c < 2; c++)
            EXPECT_NEAR(reference[c], -2.65, 0.05) << rate << " Hz, channel " << c;
        // Both the measured gain and the analogue curve are taken relative to 1000 Hz, so a
        // constant gain in the filter drops out and only the shape is compared.
        auto deviation = [&](double frequency, int c, const std::array<double, 2>& gain) {
            return gain[c] - reference[c] - (analogueCurve(frequency) - analogueCurve(1000));
        };
        for (double frequency : tight) {
            std::array<double, 2> gain = measuredGain(rate, frequency);
            for (int c = 0; c < 2; c++)
                EXPECT_NEAR(deviation(frequency, c, gain), 0, 0.2)
                    << rate << " Hz rate, " << frequency << " Hz, channel " << c;
        }
        // 15000 Hz is measured apart from the list because it has a wider limit, 1.1 dB against
        // 0.2 dB.
        std::array<double, 2> top = measuredGain(rate, 15000);
        for (int c = 0; c < 2; c++)
            EXPECT_NEAR(deviation(15000, c, top), 0, 1.1) << rate << " Hz rate, channel " << c;
    }
}

// An expected nullptr means that the set-up refuses the combination.
struct SetupCase {
    uint32_t rate;
    int32_t channels;
    bool upsample;
    TgQuadPoleFilterFunction expected;
};

TEST(RiaaFilter, SetUpChoosesTheFunctionByRateAndChannels)
{
    kxsim::World world;
    // The upsample flag matters only at 44100 and 48000 Hz; at 88200 and 96000 Hz the plain
    // function is chosen even when it is set. One channel is refused because the filter works on a
    // pair, and so are the rates 32000 and 192000.
    const SetupCase cases[] = {
        {44100, 1, true, nullptr},
        {44100, 2, true, TgQuadPoleFilterFunction_UpSampling_SSE},
        {44100, 2, false, TgQuadPoleFilterFunction_SSE},
        {48000, 4, true, TgQuadPoleFilterFunction_UpSampling_SSE},
        {48000, 4, false, TgQuadPoleFilterFunction_SSE},
        {88200, 2, true, TgQuadPoleFilterFunction_SSE},
        {96000, 2, true, TgQuadPoleFilterFunction_SSE},
        {32000, 2, true, nullptr},
        {192000, 2, false, nullptr},
    };
    for (const SetupCase& c : cases) {
        TgQuadPoleFilterData filter;
        EXPECT_EQ(TgQuadPoleFilterData::createRIAA(&filter, c.rate, c.channels, c.upsample),
                  c.expected)
            << c.rate << " Hz, " << c.channels << " channels";
        // The data pointer is set to a 16-byte boundary even when the set-up is refused, so the
        // coefficients can be read below in that case too.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(filter.data) % 16, 0u);
        // A refused rate leaves zero coefficients. The mono case is left out of this check, which
        // covers only refusals with two or more channels.
        if (c.channels >= 2 && !c.expected) {
            EXPECT_EQ(filter.data->gain[0], 0.0);
            EXPECT_EQ(filter.data->b[0][1], 0.0);
            EXPECT_EQ(filter.data->a[3][0], 0.0);
        }
    }
    // The log is searched once after all the cases. Neither function name contains the other, so
    // each of the two checks below needs its own name in the log.
    EXPECT_TRUE(world.logContains("TgQuadPoleFilterData::createRIAA freq:44100 chan:2"));
    EXPECT_TRUE(world.logContains("TgQuadPoleFilterFunction_UpSampling_SSE"));
    EXPECT_TRUE(world.logContains("TgQuadPoleFilterFunction_SSE"));
}

// A 4-channel buffer whose channels name themselves.
std::vector<int32_t> numberedFrames(uint32_t frames)
{
    // Numbering from 1 avoids a zero sample, which the filter could leave unchanged and which
    // would then look unfiltered.
    std::vector<int32_t> buffer(4 * frames);
    for (uint32_t i = 0; i < buffer.size(); i++)
        buffer[i] = int32_t((i + 1) << 12);
    return buffer;
}

TEST(RiaaFilter, FiltersOnlyThePairOfWholeFrames)
{
    kxsim::World world;
    TgQuadPoleFilterData filter;
    TgQuadPoleFilterFunction run = TgQuadPoleFilterData::createRIAA(&filter, 48000, 4, true);
    std::vector<int32_t> before = numberedFrames(3), after = before;
    filter.input = filter.output = after.data();
    filter.count = 10; // two frames and half of a third
    run(&filter);
    for (uint32_t i = 0; i < before.size(); i++) {
        // 10 samples are two whole frames of four channels. Changed are samples 0, 1, 4 and 5;
        // channels 2 and 3 of each frame keep their values, and so do samples 8 and 9, although
        // they are the pair of the started third frame.
        bool filtered = i < 8 && i % 4 < 2;
        EXPECT_EQ(after[i] != before[i], filtered) << "sample " << i;
    }
    // 3 / 4 gives no whole frame, so the call must return without writing, even though the pair of
    // the first frame would be there.
    filter.count = 3; // less than a frame
    std::vector<int32_t> untouched = after;
    run(&filter);
    EXPECT_EQ(after, untouched);
}

TEST(RiaaFilter, SilenceStaysSilentAndEveryOutputIsA24BitSample)
{
    kxsim::World world;
    TgQuadPoleFilterData filter;
    TgQuadPoleFilterFunction run = TgQuadPoleFilterData::createRIAA(&filter, 44100, 2, true);
    // This runs before the noise because silence gives silence only while the filter state is
    // still zero.
    std::vector<int32_t> frames(2048, 0);
    filter.input = filter.output = frames.data();
    filter.count = int32_t(frames.size());
    run(&filter);
    EXPECT_EQ(frames, std::vector<int32_t>(2048, 0));

    std::mt19937 random(3);
    // The record is kept over all passes, so the state builds up. The buffer is refilled each time
    // because the filter overwrites it in place. Passes 4 to 7 feed 4 * 1024 frames of constant
    // maximum to let the output settle at the limit.
    for (int pass = 0; pass < 8; pass++) {
        for (int32_t& sample : frames) // full-scale noise, then full-scale DC
            sample = pass < 4 ? int32_t(random()) : INT32_MAX;
        run(&filter);
        for (int32_t sample : frames)
            ASSERT_EQ(sample & 0xFF, 0);
    }
    // Sample 2046 is the first channel of the last frame. 0x7FFFFF00 is the largest positive value
    // with a clear low byte; an overflow that wrapped would show as a negative number.
    EXPECT_EQ(frames[2046], 0x7FFFFF00); // limited, not wrapped
}

TEST(RiaaFilter, LeavesARecordItCannotUseAlone)
{
    kxsim::World world;
    TgQuadPoleFilterData filter;
    // The record is set up completely first, so that the one thing changed afterwards is the only
    // reason for the filter to refuse it.
    TgQuadPoleFilterData::createRIAA(&filter, 96000, 2, false);
    std::vector<int32_t> frames = numberedFrames(4), original = frames;
    filter.input = filter.output = frames.data();
    filter.count = int32_t(frames.size());
    // The original pointer is kept for the second half. An address 8 bytes past a 16-byte boundary
    // is always misaligned for SSE, and the function must notice this before it touches the block.
    TgQuadPoleFilterBlock* aligned = filter.data;
    filter.data = reinterpret_cast<TgQuadPoleFilterBlock*>(reinterpret_cast<char*>(aligned) + 8);
    TgQuadPoleFilterFunction_SSE(&filter);
    EXPECT_EQ(frames, original);

    // The alignment is put right again, so that the zero channel count is tested on its own. With
    // 0 channels there is no frame size by which to divide the sample count.
    filter.data = aligned;
    filter.data->channels = 0;
    TgQuadPoleFilterFunction_SSE(&filter);
    // A null record must be answered by returning. The buffer is compared only after this call, so
    // the last check covers both refusals.
    TgQuadPoleFilterFunction_UpSampling_SSE(nullptr);
    EXPECT_EQ(frames, original);
}

} // namespace
