// The input channel routing and the output matrix that user mode edits row by row.
#include <gtest/gtest.h>

#include <vector>

#include "kernel/device/channel_routing.h"
#include "kernel/device/mixer_matrix.h"

namespace {

// One frame before and after routing. The map and masks may be shorter than the routing's own
// tables; entries that are not given keep the values from init().
struct RoutingCase {
    const char* what;
    uint32_t mode;
    std::vector<int32_t> map;
    std::vector<int32_t> masks;
    std::vector<int32_t> frame;
    std::vector<int32_t> expected;
};

class RoutingTest : public ::testing::TestWithParam<RoutingCase> {};

// Every case runs on two identical frames, so a routing that handles just the first frame, or
// reads its sources from the wrong one, fails.
TEST_P(RoutingTest, RoutesEveryFrameInPlace)
{
    const RoutingCase& c = GetParam();
    ChannelRouting routing{};
    // Comes before the case's entries are written, which then replace the defaults one by one.
    routing.init();
    for (size_t i = 0; i < c.map.size(); ++i)
        routing.map[i] = c.map[i];
    for (size_t i = 0; i < c.masks.size(); ++i)
        routing.masks[i] = c.masks[i];
    std::vector<int32_t> buffer = c.frame;
    buffer.insert(buffer.end(), c.frame.begin(), c.frame.end()); // two frames
    routing.mode = c.mode;
    routing.channels = uint32_t(c.frame.size());
    routing.frames = 2;
    // Taken after the insert above, since growing the vector can move its storage and leave an
    // earlier pointer dangling.
    routing.buffer = buffer.data();
    routing.apply();
    std::vector<int32_t> expected = c.expected;
    expected.insert(expected.end(), c.expected.begin(), c.expected.end());
    EXPECT_EQ(buffer, expected) << c.what;
}

// In the first case channels 0 and 1 are swapped and mask 1 is zero. Output 0 takes 20 from
// channel 1 and that channel's mask, giving 0; output 1 takes 10 from channel 0 with mask -1 and
// keeps it. Using the output's own mask would give 20 and 0 instead. The swap also needs both old
// samples, although the buffer is overwritten in place. In the case of entries outside the frame,
// 4 and 31 are refused because the frame has just four channels.
INSTANTIATE_TEST_SUITE_P(
    Modes, RoutingTest,
    ::testing::Values(RoutingCase{"map and mask take the source's mask",
                                  3,
                                  {1, 0, 2, 3},
                                  {-1, 0, -1, -1},
                                  {10, 20, 30, 40},
                                  {0, 10, 30, 40}},
                      RoutingCase{"mask only takes the channel's own",
                                  2,
                                  {},
                                  {-1, -1, 0, 0},
                                  {10, 20, 30, 40},
                                  {10, 20, 0, 0}},
                      RoutingCase{
                          "map only", 1, {3, 2, 1, 0}, {}, {10, 20, 30, 40}, {40, 30, 20, 10}},
                      RoutingCase{"entries outside the frame give silence",
                                  1,
                                  {-1, 4, 31, 0},
                                  {},
                                  {10, 20, 30, 40},
                                  {0, 0, 0, 10}},
                      RoutingCase{"mode 0 leaves the samples",
                                  0,
                                  {3, 2, 1, 0},
                                  {0, 0, 0, 0},
                                  {10, 20, 30, 40},
                                  {10, 20, 30, 40}}));

TEST(Routing, AFrameOfMoreThan32ChannelsIsLeftAlone)
{
    ChannelRouting routing{};
    routing.init();
    // This mask would silence channel 0 if routing were applied, so an unchanged 7 there shows
    // that the frame was skipped.
    routing.masks[0] = 0;
    std::vector<int32_t> buffer(33, 7);
    routing.mode = 3;
    routing.channels = 33;
    routing.frames = 1;
    routing.buffer = buffer.data();
    routing.apply();
    EXPECT_EQ(buffer, std::vector<int32_t>(33, 7));
}

// All entries of the row get the same fraction, so a test can look at any one of them.
OBXMixerRowPayload rowRequest(uint32_t channel, int32_t numerator, int32_t denominator)
{
    OBXMixerRowPayload row{channel, {}};
    for (OBXMixerEntry& entry : row.mRow)
        entry = {numerator, denominator};
    return row;
}

// Numerators end up in 0 to 255 and denominators in 1 to 0x7FFFFF, which rules out a division by
// zero. The last case sits on both upper limits and must pass unchanged.
TEST(MixerMatrix, ARequestRowIsClampedIntoRange)
{
    struct Case {
        int32_t numerator, denominator, wantNumerator, wantDenominator;
    };
    for (Case c : {Case{300, 0, 255, 1}, Case{-4, 0x1000000, 0, 0x7FFFFF}, Case{7, -3, 7, 1},
                   Case{255, 0x7FFFFF, 255, 0x7FFFFF}}) {
        OBXMixerRowPayload row = rowRequest(3, c.numerator, c.denominator);
        MixerMatrix::checkRequest(row);
        EXPECT_EQ(row.mChannel, 3u);
        EXPECT_EQ(row.mRow[9].mNumerator, c.wantNumerator) << c.numerator;
        EXPECT_EQ(row.mRow[9].mDenominator, c.wantDenominator) << c.denominator;
    }
    // checkRequest() moves a row index that is too large to the last row, 15. A request through
    // the control device is refused for such an index instead.
    OBXMixerRowPayload far = rowRequest(40, 1, 1);
    MixerMatrix::checkRequest(far);
    EXPECT_EQ(far.mChannel, 15u);
}

// Off the diagonal the identity is 0/1, not 0/0, so every entry has a usable denominator from the
// start.
TEST(MixerMatrix, IdentityAndClampKeepEveryEntryUsable)
{
    MixerMatrix matrix;
    matrix.setIdentity();
    EXPECT_EQ(matrix.mRows[4][4].mNumerator, 1);
    EXPECT_EQ(matrix.mRows[4][5].mNumerator, 0);
    EXPECT_EQ(matrix.mRows[15][0].mDenominator, 1);
    // Written straight into the matrix, past checkRequest(), so that clamp() has to repair the
    // entries itself.
    matrix.mRows[2][3] = {1000, 0};
    matrix.mRows[9][9] = {-1, -1};
    matrix.clamp();
    EXPECT_EQ(matrix.mRows[2][3].mNumerator, 255);
    EXPECT_EQ(matrix.mRows[2][3].mDenominator, 1);
    EXPECT_EQ(matrix.mRows[9][9].mNumerator, 0);
    EXPECT_EQ(matrix.mRows[9][9].mDenominator, 1);
}

} // namespace
