// The MIDI throttle: how many MIDI bytes per second the bulk pattern admits at each rate and
// block size, and the frame table's budget.
#include "kernel/streaming/usb_midi_pattern.h"

#include "kxsim/world.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The first two fields go into initForBulk and the other three are what must come out. The last
// one follows from the rest: rate / framesPerBlock blocks per second times ones / length, so 48000
// / 8 = 6000 blocks with one slot in 12 open give 500 bytes.
struct BulkCase {
    ULONG rate;
    ULONG framesPerBlock;
    ULONG length;
    ULONG ones;
    ULONG bytesPerSecond;
};

ULONG ones(const USBMidiPattern& pattern)
{
    ULONG count = 0;
    for (ULONG i = 0; i < pattern.mBulkLength; ++i) {
        count += pattern.mBulkPattern[i] == 1 ? 1 : 0;
    }
    return count;
}

class MidiPattern : public ::testing::TestWithParam<BulkCase> {
protected:
    kxsim::World world{3};
};

TEST_P(MidiPattern, BulkPatternAdmitsAboutFiveHundredBytesPerSecond)
{
    const BulkCase& c = GetParam();
    auto* pattern = new USBMidiPattern;
    ASSERT_NE(pattern, nullptr);
    pattern->initForBulk(c.rate, c.framesPerBlock);
    EXPECT_EQ(pattern->mBulkLength, c.length);
    EXPECT_EQ(ones(*pattern), c.ones);
    EXPECT_EQ(pattern->mBulkPattern[0], 1);
    // A block size outside 2 to 32 counts as 8 frames: the rows with 1 and 40 frames expect the
    // same pattern as 48000 with 8.
    EXPECT_EQ(pattern->bulkSlotsPerSecond(
                  c.rate, c.framesPerBlock < 2 || c.framesPerBlock > 32 ? 8 : c.framesPerBlock),
              c.bytesPerSecond);
    delete pattern;
}

// At 44100 with 8 frames, 5512.5 * 81 / 882 is 506.25, so 506. At 3000 there are only 375 blocks
// per second, so even a pattern of nothing but ones stays below 500.
INSTANTIATE_TEST_SUITE_P(
    Rates, MidiPattern,
    ::testing::Values(BulkCase{48000, 8, 12, 1, 500}, BulkCase{44100, 8, 882, 81, 506},
                      BulkCase{96000, 16, 12, 1, 500}, BulkCase{44100, 16, 689, 125, 500},
                      BulkCase{48000, 1, 12, 1, 500}, BulkCase{48000, 40, 12, 1, 500},
                      BulkCase{8000, 8, 2, 1, 500}, BulkCase{4000, 8, 882, 882, 500},
                      BulkCase{3000, 8, 256, 256, 375}));

TEST(MidiPatternLog, InitForBulkLogsTheRateAndTheAdmittedBytes)
{
    kxsim::World world{4};
    USBMidiPattern pattern;
    // The comparison below is with the whole log, so lines from the setup must be gone first.
    world.clearLog();
    pattern.initForBulk(48000, 8);
    // Neither text ends its line, so both stand on one line of the debug output.
    std::vector<std::string> expected{"***** USBMidiPattern::initForBulk sr:48000 "
                                      "rtsBulkOutFramesPerBlock:8"
                                      "***************** USBMidiPattern::initForBulk sr:48000 "
                                      "iCalc:500"};
    EXPECT_EQ(world.log(), expected);
}

TEST(MidiPatternSlots, NextSlotCyclesThroughThePatternAndBackToItsStart)
{
    kxsim::World world{5};
    USBMidiPattern pattern;
    pattern.initForBulk(8000, 8); // 1, 0
    EXPECT_EQ(pattern.nextSlot(), 1);
    EXPECT_EQ(pattern.nextSlot(), 0);
    EXPECT_EQ(pattern.nextSlot(), 1);
    // After 1, 0, 1 a plain step would give 0, so the 1 below proves the restart.
    pattern.mBulkIndex = 5000; // beyond the pattern: back to its start
    EXPECT_EQ(pattern.nextSlot(), 1);
}

TEST(MidiPatternSlots, FrameTableGivesJustUnderTheWireRateAndWraps)
{
    kxsim::World world{6};
    USBMidiPattern pattern;
    LONG sum = 0;
    // 256 calls are one full round of the table, which is why the index ends at 0. 799 bytes in
    // 256 frames of 1 ms are about 3121 per second; the MIDI wire carries 3125, which a sum of 800
    // would reach exactly.
    for (int i = 0; i < 256; ++i) {
        sum += pattern.nextFrameSlot();
    }
    EXPECT_EQ(sum, 799);
    EXPECT_EQ(pattern.mFrameIndex, 0);
    EXPECT_EQ(pattern.mFrameTable[0], 4);
    EXPECT_EQ(pattern.mFrameTable[248], 3);

    pattern.loadWideFrameTable();
    EXPECT_EQ(pattern.nextFrameSlot(), 39);
    EXPECT_EQ(pattern.mFrameTable[255], 39);
}

} // namespace
