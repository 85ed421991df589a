// The shared sample ring: its shape, wrap-around writes and reads, and the sample operations.
#include <gtest/gtest.h>

#include <memory>
#include <numeric>
#include <vector>

#include "kxsim/world.h"
#include "shared/audio_sm.h"
#include "tests/support/device.h"

namespace {

// Every test calls init before it uses the ring and hands the shape it returned to each write and
// read. The ring itself stores only positions, samples and its own copy of the shape.
class AudioRing : public ::testing::Test {
protected:
    // The values count up sample by sample, not frame by frame, so a shift by even one channel
    // shows when the result is compared.
    std::vector<int32_t> frames(uint32_t count, uint32_t channels, int32_t first)
    {
        std::vector<int32_t> samples(count * channels);
        std::iota(samples.begin(), samples.end(), first);
        return samples;
    }

    kxsim::World world;
    std::unique_ptr<AudioSM> ring = std::make_unique<AudioSM>();
};

TEST_F(AudioRing, ChannelCountsAreCorrectedAndOddOnesShortenTheRing)
{
    struct Case {
        uint32_t channels, expectedChannels, frames;
        const char* log;
    };
    // The ring has 131072 samples. Counts of 0 and 33 are replaced by 2 and 4, which divide it
    // evenly. Six is kept, but 131072 / 6 leaves 21845 whole frames, or 131070 samples, and the
    // two left over are logged.
    for (const Case& c :
         {Case{0, 2, 65536, "AudioSM::init nChannels is 0"},
          Case{33, 4, 32768, "AudioSM::init nChannels is 33"},
          Case{6, 6, 21845, "AudioSM::init nUsedSamples != nMaxSamples 131070 - 131072"},
          Case{10, 10, 13107, "AudioSM::init nUsedSamples != nMaxSamples 131070 - 131072"}}) {
        // The last two cases expect the same text, so without this the line from 6 channels would
        // satisfy the check for 10.
        world.clearLog();
        AudioRingGeometry shape = ring->init(c.channels, 48000);
        EXPECT_EQ(shape.channels, c.expectedChannels);
        EXPECT_EQ(shape.maxFrames, c.frames);
        EXPECT_EQ(ring->mChannelsPerFrame, c.expectedChannels);
        EXPECT_EQ(ring->mMaxFrames, c.frames);
        EXPECT_TRUE(loggedLine(world, c.log)) << c.channels;
    }
    EXPECT_EQ(ring->mSampleRateDiv4, 12000u);
    EXPECT_EQ(ring->mTimingSelect, 1u);
}

class RingWrap : public AudioRing, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(RingWrap, AWriteAcrossTheEndReadsBackInOrder)
{
    uint32_t channels = GetParam();
    AudioRingGeometry shape = ring->init(channels, 44100);
    uint32_t nearEnd = shape.maxFrames - 3;
    // A null source still moves the write position, which brings the ring close to its end without
    // a large buffer.
    ring->write(shape, nullptr, nearEnd, 0);
    std::vector<int32_t> written = frames(10, channels, 1000);
    ring->write(shape, written.data(), 10, 0);
    // Positions run on past the ring's length and are not reduced: with 2 channels this is 65533 +
    // 10 = 65543 in a ring of 65536 frames.
    EXPECT_EQ(ring->mWritePosition, nearEnd + 10);
    // Three frames at the end of the ring, seven at its start.
    EXPECT_EQ(ring->mSamples[nearEnd * channels], 1000);
    EXPECT_EQ(ring->mSamples[0], int32_t(1000 + 3 * channels));

    uint32_t position = nearEnd;
    // No written sample is -1, and the time starts at 99, so values that read left alone would
    // fail the checks.
    std::vector<int32_t> read(10 * channels, -1);
    uint64_t time = 99;
    ring->read(shape, &position, read.data(), 10, &time, copySamples);
    EXPECT_EQ(read, written);
    EXPECT_EQ(position, nearEnd + 10);
    EXPECT_EQ(time, 0u);
    EXPECT_EQ(ring->framesAvailable(position), 0);
}

INSTANTIATE_TEST_SUITE_P(Channels, RingWrap, ::testing::Values(2u, 6u, 10u, 32u));

TEST_F(AudioRing, AWriteWithALeadIsCountedAsAvailable)
{
    AudioRingGeometry shape = ring->init(2, 44100);
    std::vector<int32_t> written = frames(4, 2, 1);
    // The lead shifts where the samples go, here to frame 16, while the write position grows only
    // by the 4 frames written.
    ring->write(shape, written.data(), 4, 16);
    EXPECT_EQ(ring->mWritePosition, 4u);
    EXPECT_EQ(ring->mWriteLead, 16u);
    EXPECT_EQ(ring->mSamples[16 * 2], 1);
    // Available frames are write position plus lead minus the reader's position: 4 + 16 - 0 = 20.
    // The result is signed, so a reader at 30 gets -10.
    EXPECT_EQ(ring->framesAvailable(0), 20);
    EXPECT_EQ(ring->framesAvailable(30), -10);
}

// The ring's own copy of its shape lies in memory that a client can write.
TEST_F(AudioRing, TheWriterKeepsItsShapeWhateverTheRingStates)
{
    AudioRingGeometry shape = ring->init(10, 44100);
    // From here on only the shape held by the caller is right. A write or read that took its
    // limits from these two fields would miss the wrap after frame 13106.
    ring->mChannelsPerFrame = 0;
    ring->mMaxFrames = 0xFFFFFFFF;
    std::vector<int32_t> written = frames(8, 10, 7);
    ring->write(shape, nullptr, shape.maxFrames - 2, 0);
    ring->write(shape, written.data(), 8, 0);
    uint32_t position = shape.maxFrames - 2;
    std::vector<int32_t> read(80);
    uint64_t time = 0;
    ring->read(shape, &position, read.data(), 8, &time, copySamples);
    EXPECT_EQ(read, written);
    // A stated count of 0 is corrected to 2, just as init does.
    EXPECT_EQ(ring->statedGeometry().channels, 2u);
}

TEST_F(AudioRing, AReadOfMoreThanTheRingCoversItOnce)
{
    // 32 channels give 4096 frames, so the write and read below ask for 4101.
    AudioRingGeometry shape = ring->init(32, 44100);
    std::vector<int32_t> big((shape.maxFrames + 5) * 32, 3);
    ring->write(shape, big.data(), shape.maxFrames + 5, 0);
    EXPECT_EQ(ring->mWritePosition, shape.maxFrames + 5);
    std::vector<int32_t> read(big.size(), 0);
    uint32_t position = 0;
    uint64_t time = 0;
    // Mixing adds to the zeros in the target, so a sample read twice would be 6 instead of 3. The
    // five frames beyond the ring's length keep their 0.
    ring->read(shape, &position, read.data(), shape.maxFrames + 5, &time, mixSamples);
    EXPECT_EQ(read[shape.maxFrames * 32 - 1], 3);
    EXPECT_EQ(read[shape.maxFrames * 32], 0);
}

TEST(SampleOperations, ClipAlignAndMix)
{
    // The input is 24-bit values in 32-bit integers. Those outside the range are limited first,
    // then moved up 8 bits, so 0x800000 ends as 0x7FFFFF00 and does not turn negative.
    int32_t clipped[] = {0x7FFFFF, 0x800000, -0x800000, -0x800001, 5, -1};
    clipSamples24(clipped, 6);
    EXPECT_EQ(clipped[0], 0x7FFFFF00);
    EXPECT_EQ(clipped[1], 0x7FFFFF00);
    EXPECT_EQ(clipped[2], INT32_MIN);
    EXPECT_EQ(clipped[3], INT32_MIN);
    EXPECT_EQ(clipped[4], 0x500);
    EXPECT_EQ(clipped[5], -256);

    int32_t source[] = {-1, 0x7FFFFF};
    int32_t aligned[2] = {};
    alignSamples24(aligned, source, 2);
    EXPECT_EQ(aligned[0], -256);
    EXPECT_EQ(aligned[1], 0x7FFFFF00);

    int32_t sum[] = {INT32_MAX, 1};
    int32_t add[] = {1, 2};
    mixSamples(sum, add, 2);
    // Mixing wraps around on overflow and does not saturate.
    EXPECT_EQ(sum[0], INT32_MIN);
    EXPECT_EQ(sum[1], 3);
    mixSamples(sum, add, 0);
    EXPECT_EQ(sum[1], 3);
}

TEST(SampleTiming, APositionMapsToATimeUnlessTheDenominatorIsZero)
{
    AudioSMTiming timing{};
    uint64_t time = 5;
    timing.timeAt(100, &time);
    EXPECT_EQ(time, 0u);
    // Position 100 stands for time 1000 at 10 per frame, so 150 gives 1000 + 50 * 10. Positions
    // before the reference count backwards: 50 gives 500.
    timing = {100, 0, 1000, 0, 10, 1};
    timing.timeAt(150, &time);
    EXPECT_EQ(time, 1500u);
    timing.timeAt(50, &time);
    EXPECT_EQ(time, 500u);
    // The distance times this numerator no longer fits in 64 bits, and the answer is then 0 as for
    // a zero denominator.
    timing.numerator = UINT64_MAX / 2;
    timing.timeAt(0xFFFFFFFF, &time);
    EXPECT_EQ(time, 0u);
}

} // namespace
