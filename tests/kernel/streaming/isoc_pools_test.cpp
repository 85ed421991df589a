// Transfer slots and their pools: reservation and reuse, the oldest pending slot, the URBs they
// build and what a failed allocation leaves.
#include <gtest/gtest.h>

#include "kernel/device/usb_descriptors.h"
#include "kernel/streaming/kx_isoc_rb.h"
#include "kxsim/world.h"

namespace {

class IsocPool : public testing::Test {
protected:
    kxsim::World world{3};
    KxIsocRBPool pool{};
    USBEndpoint pipe{nullptr};
    int handle = 0;

    void SetUp() override
    {
        pool.init(4);
        ASSERT_TRUE(pool.allocate(false, 3));
        pipe.bEndpointAddress = 0x81;
        pipe.mMaxPacketSize = 192;
        pipe.mTransactionsPerMicroframe = 1;
        pipe.bInterval = 1;
        pipe.mPipeHandle = &handle;
        pool.bindPipe(&pipe);
    }
    void TearDown() override { pool.freeAll(); }
};

TEST(IsocPoolSize, IsClampedToFourToTwenty)
{
    KxIsocRBPool pool{};
    pool.init(2);
    EXPECT_EQ(pool.mCount, 4);
    pool.init(25);
    EXPECT_EQ(pool.mCount, 20);
}

TEST_F(IsocPool, ASlotIsReusableOnlyWhenReturnedAndProcessed)
{
    KxIsocRB* slot = pool.reserve(7, 100, 5);
    ASSERT_EQ(slot, &pool.mSlots[0]);
    EXPECT_FALSE(slot->reserve(8, 105, 5));
    EXPECT_EQ(pool.reserve(8, 105, 5), &pool.mSlots[1]);
    EXPECT_EQ(pool.countInUse(), 2);

    slot->release();
    EXPECT_FALSE(slot->reserve(9, 110, 5)); // still holds its request
    slot->markProcessed();
    EXPECT_TRUE(slot->reserve(9, 110, 5));
    EXPECT_EQ(slot->mSequence, 9u);
    EXPECT_EQ(slot->mStartFrame, 110u);
}

TEST_F(IsocPool, OldestPendingComparesStartFramesAcrossTheWrap)
{
    EXPECT_EQ(pool.oldestPending(), nullptr);
    KxIsocRB* later = pool.reserve(1, 100, 5);
    KxIsocRB* earlier = pool.reserve(2, 95, 5);
    later->mbDone = FALSE;
    earlier->mbDone = FALSE;
    EXPECT_EQ(pool.oldestPending(), earlier);

    KxIsocRB* beforeWrap = pool.reserve(3, 0xFFFFFFF0u, 5);
    beforeWrap->mbDone = FALSE;
    EXPECT_EQ(pool.oldestPending(), beforeWrap);
    beforeWrap->markProcessed();
    EXPECT_EQ(pool.oldestPending(), earlier);
}

TEST_F(IsocPool, BuildsTheInUrbForThePipe)
{
    KxIsocRB* slot = pool.reserveIn(1, 1000, 5, 5);
    ASSERT_NE(slot, nullptr);
    const _URB_ISOCH_TRANSFER& urb = slot->urb()->UrbIsochronousTransfer;
    EXPECT_EQ(urb.Hdr.Length, 152 + 12 * 5);
    EXPECT_EQ(urb.Hdr.Function, URB_FUNCTION_ISOCH_TRANSFER);
    EXPECT_EQ(urb.TransferFlags,
              static_cast<ULONG>(USBD_TRANSFER_DIRECTION_IN | USBD_SHORT_TRANSFER_OK));
    EXPECT_EQ(urb.PipeHandle, &handle);
    EXPECT_EQ(urb.TransferBufferLength, 5u * 192);
    EXPECT_EQ(urb.StartFrame, 1000u);
    EXPECT_EQ(urb.NumberOfPackets, 5u);
    EXPECT_EQ(urb.IsoPacket[4].Offset, 4u * 192);
    EXPECT_EQ(urb.IsoPacket[4].Length, 192u);
}

TEST_F(IsocPool, RefusesOutPacketsThatDoNotFitTheSlot)
{
    KxIsocRB* slot = pool.reserve(1, 10, 5);
    LONG fitting[5] = {1024, 1024, 1024, 1024, 1024};
    EXPECT_TRUE(slot->buildOutUrb(10, 5, fitting, &pipe));
    EXPECT_EQ(slot->urb()->UrbIsochronousTransfer.IsoPacket[3].Offset, 3072u);
    EXPECT_EQ(slot->urb()->UrbIsochronousTransfer.TransferBufferLength, 5120u);
    LONG tooLarge[5] = {1024, 1024, 1024, 1024, 1028};
    EXPECT_FALSE(slot->buildOutUrb(10, 5, tooLarge, &pipe));
    EXPECT_FALSE(slot->buildOutUrb(10, 6, fitting, &pipe));
    EXPECT_FALSE(slot->fitsInPackets(6, 1024));
    EXPECT_FALSE(slot->fitsInPackets(5, 1025));
}

TEST_F(IsocPool, ARepeatedAllocationKeepsTheSlots)
{
    UCHAR* buffer = pool.mSlots[2].buffer();
    EXPECT_TRUE(pool.allocate(false, 3));
    EXPECT_EQ(pool.mSlots[2].buffer(), buffer);
    EXPECT_TRUE(pool.allocate(true, 3));
    EXPECT_EQ(pool.mSlots[2].mPacketCapacity, 40u);
    EXPECT_EQ(pool.mSlots[2].mBufferSize, 40u * 1024);
}

TEST(IsocSlot, AFailedAllocationLeavesASlotThatIsNeverUsed)
{
    kxsim::World world{4};
    KxIsocRBPool pool{};
    pool.init(4);
    world.failAllocation(2); // the second slot's request
    EXPECT_FALSE(pool.allocate(false, 3));
    EXPECT_FALSE(pool.mSlots[0].isValid() && pool.mSlots[1].isValid() && pool.mSlots[2].isValid() &&
                 pool.mSlots[3].isValid());
    LONG valid = 0;
    for (LONG i = 0; i < 4; ++i)
        valid += pool.mSlots[i].isValid();
    EXPECT_EQ(valid, 3);
    USBEndpoint pipe{nullptr};
    pipe.mMaxPacketSize = 192;
    pool.bindPipe(&pipe);
    EXPECT_TRUE(world.logContains("KxIsocRB::initForStream -  not initialized"));
    for (int i = 0; i < 4; ++i)
        pool.reserve(1 + i, 0, 5);
    EXPECT_EQ(pool.countInUse(), 3);
    pool.freeAll();
}

} // namespace
