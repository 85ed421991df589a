#include "asio/driver/channel_buffers.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(ChannelBuffersTest, PackInterleavesAndRightAlignsEachChannel)
{
    KxChannelBuffers outputs(true);
    outputs.allocate(2, 4, true);
    int32_t* a = outputs.channelBuffer(0, 0, false);
    int32_t* b = outputs.channelBuffer(0, 1, false);
    ASSERT_EQ(b, a + 4); // one block, channel after channel
    for (int f = 0; f < 4; ++f) {
        a[f] = (0x10 + f) << 8;
        b[f] = (0x20 + f) << 8;
    }
    uint32_t samples = 0;
    int32_t* packed = outputs.pack(0, samples);
    ASSERT_EQ(samples, 8u);
    EXPECT_EQ(std::vector<int32_t>(packed, packed + 8),
              (std::vector<int32_t>{0x10, 0x20, 0x11, 0x21, 0x12, 0x22, 0x13, 0x23}));
}

TEST(ChannelBuffersTest, PackShiftsArithmetically)
{
    KxChannelBuffers outputs(true);
    outputs.allocate(1, 3, true);
    int32_t* channel = outputs.channelBuffer(1, 0, false);
    channel[0] = 0x7FFFFF00;
    channel[1] = INT32_MIN;
    channel[2] = 0x000000FF;
    uint32_t samples = 0;
    int32_t* packed = outputs.pack(1, samples);
    EXPECT_EQ(packed[0], 0x007FFFFF);
    EXPECT_EQ(static_cast<uint32_t>(packed[1]), 0xFF800000u);
    EXPECT_EQ(packed[2], 0);
}

TEST(ChannelBuffersTest, UnpackDeinterleavesUnchanged)
{
    KxChannelBuffers inputs(false);
    inputs.allocate(3, 2, true);
    int32_t* scratch = inputs.scratch();
    for (int i = 0; i < 6; ++i)
        scratch[i] = static_cast<int32_t>(0x80000000u | (i << 8));
    inputs.unpack(1);
    for (uint32_t c = 0; c < 3; ++c) {
        for (uint32_t f = 0; f < 2; ++f)
            EXPECT_EQ(inputs.channelBuffer(1, c, false)[f], scratch[f * 3 + c]);
    }
    EXPECT_EQ(inputs.channelBuffer(0, 0, false)[0], 0); // the other half is untouched
}

TEST(ChannelBuffersTest, ChannelsBeyondTheSetWrapOrGetTheSpare)
{
    KxChannelBuffers inputs(false);
    KxChannelBuffers outputs(true);
    inputs.allocate(3, 8, true);
    outputs.allocate(3, 8, true);
    EXPECT_EQ(inputs.channelBuffer(0, 3, true), inputs.channelBuffer(0, 0, false));
    EXPECT_EQ(inputs.channelBuffer(1, 3, false), nullptr);
    int32_t* spare = outputs.channelBuffer(1, 3, false);
    ASSERT_NE(spare, nullptr);
    EXPECT_EQ(outputs.channelBuffer(0, 0xFFFFFFFF, false), spare);
    EXPECT_NE(spare, outputs.channelBuffer(1, 2, false));
    EXPECT_EQ(inputs.channelBuffer(2, 0, false), nullptr); // there are two halves only

    KxChannelBuffers empty(true);
    uint32_t samples = 1;
    EXPECT_EQ(empty.pack(0, samples), nullptr);
    EXPECT_EQ(samples, 0u);
    empty.unpack(0);
    EXPECT_EQ(empty.channelBuffer(0, 0, true), nullptr);
}

TEST(ChannelBuffersTest, StorageOnlyGrowsAndIsSilentAfterEachAllocation)
{
    KxChannelBuffers outputs(true);
    outputs.allocate(4, 64, true);
    int32_t* before = outputs.channelBuffer(0, 0, false);
    before[5] = 123;
    outputs.allocate(2, 64, true);
    EXPECT_EQ(outputs.channelBuffer(0, 0, false), before);
    EXPECT_EQ(outputs.allocatedBytes(), 4u * 64 * 4);
    EXPECT_EQ(before[5], 0);
    EXPECT_EQ(outputs.channels(), 2u);

    outputs.allocate(8, 64, true);
    EXPECT_EQ(outputs.allocatedBytes(), 8u * 64 * 4);
    for (uint32_t c = 0; c < 8; ++c) {
        for (uint32_t half : {0u, 1u}) {
            const int32_t* channel = outputs.channelBuffer(half, c, false);
            ASSERT_NE(channel, nullptr);
            for (uint32_t f = 0; f < 64; ++f)
                ASSERT_EQ(channel[f], 0);
        }
    }
    outputs.release();
    EXPECT_EQ(outputs.channelBuffer(0, 0, false), nullptr);
    EXPECT_EQ(outputs.channelBuffer(0, 0, true), nullptr);
}

} // namespace
