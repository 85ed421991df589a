// The shared block of a device: its slots for generic opens, the view that a client maps into its
// own process, and what happens to that view at close and at the release of the block.
#include "kernel/frame/kx_driver_sm.h"
#include "shared/version.h"

#include "../../support/device.h"
#include "kxsim/world.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// Creates a fresh block in a simulated world for each test and releases it afterwards. The tests
// claim slots with fileCreate, map the view through a slot, and end it either by closing that slot
// or by releasing the whole block. Mapping runs through inProcess, because a view belongs to the
// address space of the process whose thread asks for it. Log lines serve as evidence of which path
// the block took, so some tests clear the log before the step they check.
class SharedBlock : public ::testing::Test {
protected:
    void SetUp() override
    {
        block = KxDriverSM::create();
        ASSERT_NE(block, nullptr);
    }
    void TearDown() override { KxDriverSM::term(block); }

    // Runs `body` on a thread of the process, as a client's request would run.
    void inProcess(kxsim::Process& process, std::function<void()> body)
    {
        PKTHREAD thread = process.startThread(std::move(body));
        ASSERT_TRUE(world.runUntil([&] { return world.finished(thread); }, 1000));
    }

    static TgIOCTL mapRequest(uint32_t type = TGIOCTL_MEMORY_TYPE_SHARED_BLOCK,
                              uint32_t size = KX_SHARED_VIEW_BYTES)
    {
        // The result starts as 0xDEADBEEF, so a refused request that ends with 0 shows that
        // mapToUser cleared it.
        return TgIOCTL{sizeof(TgIOCTL), TGIOCTL_MAP_TO_USER, type, size, 0xDEADBEEF};
    }

    kxsim::World world{11};
    KxDriverSM* block = nullptr;
};

TEST_F(SharedBlock, StartsWithTheVersionWordAndAStereoInputRing)
{
    EXPECT_EQ(block->mVersion, KX_INTERFACE_VERSION);
    EXPECT_EQ(block->mPadding, 0u);
    EXPECT_EQ(block->inputRing().mChannelsPerFrame, kDriverSMInputChannels);
    EXPECT_EQ(block->inputShape().channels, kDriverSMInputChannels);
    for (const KeFile& slot : block->mFiles)
        EXPECT_FALSE(slot.mbInUse);
}

TEST_F(SharedBlock, FailedAllocationsGiveNoBlockAndLeaveNothing)
{
    // Each round fails a different allocation, so the second also covers a create that has already
    // obtained memory and must give it back.
    for (unsigned n = 1; n <= 2; ++n) {
        world.clearLog();
        world.failAllocation(n);
        EXPECT_EQ(KxDriverSM::create(), nullptr) << "allocation " << n;
        EXPECT_TRUE(loggedLine(world, "KxDriverSM::create allocation failed"));
    }
    KxDriverSM::term(nullptr);
    EXPECT_TRUE(loggedLine(world, "KxDriverSM::term() this is NULL"));
}

TEST_F(SharedBlock, SixteenGenericOpensFitAndTheSeventeenthFindsNoSlot)
{
    KeFile* files[kDriverSMFileSlots];
    for (KeFile*& file : files) {
        file = block->fileCreate();
        ASSERT_NE(file, nullptr);
        EXPECT_TRUE(block->isValidFile(file));
    }
    // The loop above has filled the whole slot table, so this open is the first that cannot be
    // served.
    EXPECT_EQ(block->fileCreate(), nullptr);
    EXPECT_TRUE(loggedLine(world, "KxDriverSM::fileCreate -no free entries"));

    block->fileClose(files[5]);
    EXPECT_TRUE(loggedLine(world, "KxDriverSM::fileClose found file"));
    EXPECT_FALSE(block->isValidFile(files[5]));
    EXPECT_EQ(block->fileCreate(), files[5]) << "a closed slot is claimed again";

    // This record lies outside the block's slot table, so closing it must match no slot.
    KeFile stranger{};
    block->fileClose(&stranger);
    EXPECT_TRUE(loggedLine(world, "KxDriverSM::fileClose file not found"));
    EXPECT_FALSE(block->isValidFile(&stranger));
}

TEST_F(SharedBlock, ClientMapsTheViewIntoItsProcessOnceAndReadsTheVersion)
{
    kxsim::Process client = world.createProcess("host");
    KeFile* file = block->fileCreate();
    TgIOCTL first = mapRequest(), second = mapRequest();
    uint32_t versionSeen = 0;
    inProcess(client, [&] {
        ASSERT_EQ(block->mapToUser(file, &first), STATUS_SUCCESS);
        ASSERT_NE(first.mResult, 0u);
        // The version must be the first 32-bit word of the view, since a client reads it there
        // before it knows anything else about the layout.
        versionSeen = *reinterpret_cast<const uint32_t*>(first.mResult);
        // Without this, the log line checked below could not be tied to the second request.
        world.clearLog();
        ASSERT_EQ(block->mapToUser(file, &second), STATUS_SUCCESS);
    });
    EXPECT_EQ(versionSeen, KX_INTERFACE_VERSION);
    EXPECT_EQ(second.mResult, first.mResult);
    EXPECT_TRUE(loggedLine(world, "KxDriverSM::mapToUser - already mapped"));

    // The close runs in the client's process, where the view is mapped.
    inProcess(client, [&] { block->fileClose(file); });
    EXPECT_TRUE(loggedLine(world, "..need to unmap memory"));
    // The slot is part of the block, so it can still be read after its close.
    EXPECT_EQ(file->mpUserAddress, nullptr);
}

TEST_F(SharedBlock, MapRequestsOfAnotherTypeOrSizeAreRefusedWithoutAView)
{
    kxsim::Process client = world.createProcess("host");
    KeFile* file = block->fileCreate();
    KeFile* unused = &block->mFiles[kDriverSMFileSlots - 1];
    // The size row asks for 528576 + 8 = 528584 bytes, and the log names both sizes. The last row
    // uses a slot that was never claimed, so a well-formed request is still refused.
    struct Case {
        KeFile* file;
        TgIOCTL request;
        NTSTATUS status;
        const char* line;
    } cases[] = {
        {file, mapRequest(2), STATUS_INVALID_PARAMETER,
         "KxDriverSM::mapToUser - unknown memory type 2"},
        {file, mapRequest(1, KX_SHARED_VIEW_BYTES + 8), STATUS_INVALID_PARAMETER,
         "KxDriverSM::mapToUser size mismatch pBuffer->mParam2:528584 cSize:528576"},
        {unused, mapRequest(), STATUS_NO_SUCH_FILE, nullptr},
    };
    inProcess(client, [&] {
        for (Case& c : cases) {
            EXPECT_EQ(block->mapToUser(c.file, &c.request), c.status);
            if (c.line) {
                EXPECT_TRUE(loggedLine(world, c.line)) << c.line;
            }
        }
        EXPECT_EQ(block->mapToUser(file, nullptr), STATUS_INVALID_PARAMETER);
    });
    EXPECT_EQ(cases[0].request.mResult, 0u);
    EXPECT_EQ(cases[1].request.mResult, 0u);
    EXPECT_EQ(file->mpUserAddress, nullptr);
}

// The removal may give up waiting for a client's handle and release the block: the view must go
// from the client's process, not from the thread that releases the block.
TEST_F(SharedBlock, ReleaseOfTheBlockUnmapsAViewInTheProcessThatOwnsIt)
{
    kxsim::Process client = world.createProcess("host");
    KeFile* file = block->fileCreate();
    TgIOCTL request = mapRequest();
    inProcess(client, [&] { ASSERT_EQ(block->mapToUser(file, &request), STATUS_SUCCESS); });
    ASSERT_NE(request.mResult, 0u);

    KxDriverSM::term(block);
    // TearDown passes this pointer to term, which accepts null; keeping the old value would
    // release the block twice.
    block = nullptr;
    EXPECT_TRUE(loggedLine(world, "..need to unmap memory"));
    // The slot was never closed, so the release alone has to take down the view and leave nothing
    // outstanding.
    EXPECT_TRUE(world.outstanding().empty());
}

TEST_F(SharedBlock, NotificationsReachOnlyTheSlotsInUse)
{
    KeFile* open = block->fileCreate();
    KeFile* closed = block->fileCreate();
    block->fileClose(closed);
    block->stcNotify(KXNOTIFY_STREAM_STARTED, 48000);

    KxNotification seen{};
    open->readNotification(&seen);
    EXPECT_EQ(seen.mBits, KXNOTIFY_STREAM_STARTED);
    EXPECT_EQ(seen.mValue, 48000u);
    // The record still holds the bits read from the open slot, so a zero here shows that the read
    // overwrote them and that the closed slot received nothing.
    closed->readNotification(&seen);
    EXPECT_EQ(seen.mBits, 0u);
}

} // namespace
