// The frame pattern: its tables for each rate and bus, the check and repair of IN packets, and
// what feedback values do to it.
#include "kernel/streaming/frame_pattern.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "kxsim/world.h"
#include "tests/support/device.h"

namespace {

std::vector<LONG> entriesOf(const KxFramePatternObserver& pattern)
{
    std::vector<LONG> entries;
    for (ULONG i = 0; i < pattern.patternLength(); ++i)
        entries.push_back(pattern.entry(i));
    return entries;
}

LONG sum(const std::vector<LONG>& entries)
{
    return std::accumulate(entries.begin(), entries.end(), 0L);
}

struct PatternCase {
    ULONG rate;
    bool highSpeed;
    UsbId device;
    ULONG length;
    LONG sum;
};

class PatternTables : public testing::TestWithParam<PatternCase> {};

TEST_P(PatternTables, HaveTheLengthAndTheFramesOfTheRate)
{
    kxsim::World world{1};
    const PatternCase& c = GetParam();
    KxFramePatternObserver pattern;
    pattern.InitFramePattern(c.rate, 3, 2, 3, 2, c.highSpeed, c.device);
    EXPECT_EQ(pattern.patternLength(), c.length);
    EXPECT_EQ(sum(entriesOf(pattern)), c.sum);
}

INSTANTIATE_TEST_SUITE_P(Rates, PatternTables,
                         testing::Values(PatternCase{44100, false, {}, 120, 5292},
                                         PatternCase{44100, true, {}, 320, 1764},
                                         PatternCase{48000, true, {}, 320, 1920},
                                         PatternCase{22050, false, {}, 120, 2646},
                                         PatternCase{88200, false, {}, 120, 10584},
                                         PatternCase{176400, true, {}, 320, 7056},
                                         PatternCase{96000, false, {}, 120, 11520},
                                         PatternCase{44100, false, {0x0A4A, 0x0012}, 20, 882},
                                         PatternCase{44100, true, {0x0A4A, 0x0012}, 160, 882}));

TEST(FramePattern, SpreadsTheExtraFramesOf44100AsTheTablesSay)
{
    kxsim::World world{1};
    KxFramePatternObserver pattern;
    pattern.InitFramePattern(44100, 2, 2, 2, 2, false, {});
    for (ULONG i = 0; i < 120; ++i)
        EXPECT_EQ(pattern.entry(i), i % 10 == 0 ? 45 : 44) << i;
    pattern.InitFramePattern(44100, 2, 2, 2, 2, true, {});
    for (ULONG i = 0; i < 320; ++i)
        EXPECT_EQ(pattern.entry(i), i % 80 == 0 ? 6 : (i % 2 ? 6 : 5)) << i;
    pattern.InitFramePattern(22050, 2, 2, 2, 2, false, {});
    for (ULONG i = 0; i < 120; ++i)
        EXPECT_EQ(pattern.entry(i), i % 20 == 0 ? 23 : 22) << i;
    EXPECT_TRUE(loggedLine(world, "InitFramePattern freq:22050 bpsin:2 chin:2 bpsout:2 chout:2"));
}

TEST(FramePattern, OutPacketsTakeTheEntriesInTurnAndWrap)
{
    kxsim::World world{1};
    KxFramePatternObserver pattern;
    pattern.InitFramePattern(44100, 3, 2, 3, 6, false, {0x0A4A, 0x0012});
    std::vector<ULONG> frames;
    for (int i = 0; i < 22; ++i) {
        KxOutFrame next = pattern.nextFrame();
        EXPECT_EQ(next.mBytesPerFrame, 18u);
        frames.push_back(next.mFrames);
    }
    EXPECT_EQ(frames[0], 45u);
    EXPECT_EQ(frames[10], 45u);
    EXPECT_EQ(frames[1], 44u);
    EXPECT_EQ(frames[20], 45u); // the 21st packet starts the pattern again
}

// Six bytes per frame (24-bit stereo), nominal 44 frames, tolerance 2.
class InPacketCheck : public testing::Test {
protected:
    static constexpr ULONG kRoom = 288; // 48 frames of 6 bytes
    kxsim::World world{1};
    KxFramePatternObserver pattern;
    std::vector<UCHAR> buffer = std::vector<UCHAR>(kRoom * 4, 0xEE);

    void SetUp() override { pattern.InitFramePattern(44100, 3, 2, 3, 2, false, {}); }

    LONG check(KxIsocPacket& packet, LONG errors = 0)
    {
        return pattern.isocReadComplete(&packet, 1, buffer.data(), kRoom, errors);
    }
};

TEST_F(InPacketCheck, CutsALengthToWholeFrames)
{
    KxIsocPacket packet{0, 268, 0};
    EXPECT_EQ(check(packet), 0);
    EXPECT_EQ(packet.mLength, 264u);
}

TEST_F(InPacketCheck, AcceptsCountsWithinTheToleranceAndRepairsOthersToTheBaseEntry)
{
    KxIsocPacket accepted{0, 42 * 6, 0};
    EXPECT_EQ(check(accepted), 0);
    EXPECT_EQ(accepted.mLength, 42u * 6);
    EXPECT_EQ(pattern.entry(0), 42);

    KxIsocPacket shortPacket{kRoom, 40 * 6, 0};
    EXPECT_EQ(check(shortPacket, 3), 4);
    EXPECT_EQ(shortPacket.mLength, 44u * 6); // entry 1 of the base pattern
    for (ULONG i = 40 * 6; i < 44 * 6; ++i)
        EXPECT_EQ(buffer[kRoom + i], 0) << i;
    EXPECT_EQ(buffer[kRoom + 44 * 6], 0xEE);
    EXPECT_FALSE(pattern.isLocked());
    EXPECT_TRUE(loggedLine(world,
                           "KxFramePatternObserver::isocReadComplete repair len:240 expected "
                           "frames:44 new:264"));
}

TEST_F(InPacketCheck, NeverRepairsBeyondThePacketsRoom)
{
    constexpr ULONG kSmallRoom = 40 * 6;
    KxIsocPacket packet{0, 0, 0};
    EXPECT_EQ(pattern.isocReadComplete(&packet, 1, buffer.data(), kSmallRoom, 0), 1);
    EXPECT_EQ(packet.mLength, kSmallRoom);
    EXPECT_EQ(buffer[kSmallRoom], 0xEE);
    EXPECT_EQ(buffer[kSmallRoom - 1], 0);
}

TEST_F(InPacketCheck, LocksAfterAFullRoundWithoutErrorAndClearsTheCount)
{
    KxIsocPacket bad{0, 30 * 6, 0};
    LONG errors = check(bad, 7);
    EXPECT_EQ(errors, 8);
    for (ULONG i = 1; i < 120 && errors; ++i) {
        KxIsocPacket good{0, 44 * 6, 0};
        errors = check(good, errors);
        EXPECT_EQ(pattern.isLocked(), i == 119) << i;
    }
    EXPECT_EQ(errors, 0);
    EXPECT_TRUE(pattern.isLocked());
}

// High-speed feedback at 44.1 kHz: rows for 42..46 frames per millisecond.
TEST(FramePatternFeedback, AValueOutsideTheRowsLosesTheLockAndRestoresTheBaseEntries)
{
    kxsim::World world{1};
    KxFramePatternObserver pattern;
    pattern.InitFramePattern(44100, 3, 2, 3, 2, true, {});
    std::vector<ULONG> locking(40, 45);
    EXPECT_TRUE(pattern.feedbackHighSpeed(locking.data(), 40));
    EXPECT_TRUE(pattern.isLocked());
    LONG rowSum = 0;
    for (ULONG i = 0; i < 8; ++i)
        rowSum += pattern.entry(i);
    EXPECT_EQ(rowSum, 45);

    ULONG lost = 47;
    EXPECT_FALSE(pattern.feedbackHighSpeed(&lost, 1));
    EXPECT_FALSE(pattern.isLocked());
    EXPECT_TRUE(loggedLine(world, "FEEDBACK FramePattern Lost Sync"));
    for (ULONG i = 0; i < 8; ++i)
        EXPECT_EQ(pattern.entry(i), i == 0 || i % 2 ? 6 : 5) << i;

    // The next good value also repairs the restored entries from its second byte.
    ULONG repair = 44 | (43u << 8);
    pattern.feedbackHighSpeed(&repair, 1);
    EXPECT_TRUE(loggedLine(world, "mFeedbackInPosToFix:0 with:43"));
    LONG repairedSum = 0;
    for (ULONG i = 0; i < 8; ++i)
        repairedSum += pattern.entry(i);
    EXPECT_EQ(repairedSum, 43);
}

TEST(FramePatternFeedback, FullSpeedValuesBecomeEntriesWithinTheLimits)
{
    kxsim::World world{1};
    KxFramePatternObserver pattern;
    pattern.InitFramePattern(48000, 2, 2, 2, 2, false, {});
    std::vector<ULONG> values{49, 47, 60};
    pattern.feedbackFullSpeed(values.data(), 3);
    EXPECT_EQ(pattern.entry(0), 49);
    EXPECT_EQ(pattern.entry(1), 47);
    EXPECT_EQ(pattern.entry(2), 48); // 60 is beyond 48 + 2: the base entry
    EXPECT_FALSE(pattern.isLocked());
}

TEST(FramePattern, ExactProductHasNoToleranceAt48k)
{
    kxsim::World world{1};
    KxFramePatternObserver pattern;
    pattern.InitFramePattern(48000, 2, 2, 2, 2, false, {0x133E, 0x6000});
    std::vector<UCHAR> buffer(1024, 0);
    KxIsocPacket packet{0, 49 * 4, 0};
    EXPECT_EQ(pattern.isocReadComplete(&packet, 1, buffer.data(), 1024, 0), 1);
    EXPECT_EQ(packet.mLength, 48u * 4);
}

} // namespace
