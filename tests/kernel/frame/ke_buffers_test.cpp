// Locked client buffers with their use count, the exception guard around a faulting probe, the
// byte queues and contiguous transfer memory.
#include "platform/guard.h"
#include "shared/kernel/ke_alloc.h"
#include "shared/kernel/ke_byte_fifo.h"
#include "shared/kernel/ke_contiguous_memory.h"
#include "shared/kernel/ke_locked_user_buffer.h"

#include "kxsim/world.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

namespace {

// The world is declared before the buffer, so it is built first and destroyed last. The buffer is
// made ready by init() in SetUp, before a test body can map anything.
class KernelBuffers : public ::testing::Test {
protected:
    kxsim::World world{9};
    KeLockedUserBuffer buffer;

    void SetUp() override { buffer.init(); }

    // Runs body in a thread of the process, as a request of that process would.
    void inProcess(kxsim::Process& process, std::function<void()> body)
    {
        // The bodies capture the test's locals by reference and the tests read the result right
        // after this call, so it waits for the thread to finish instead of only starting it.
        PKTHREAD thread = process.startThread(std::move(body));
        world.runUntil([&] { return world.finished(thread); }, 100);
    }
};

// The second unmap of the same object must wait too: each map clears the release event.
TEST_F(KernelBuffers, UnmapWaitsForEveryUseAlsoAfterAnEarlierUnmap)
{
    void* block = kxAlloc(512);
    ASSERT_NE(buffer.map(block, 512, KernelMode), nullptr);
    buffer.unmap();
    ASSERT_NE(buffer.map(block, 512, KernelMode), nullptr);
    // This use stays outstanding on purpose: it is what the unmap below has to wait for.
    ASSERT_NE(buffer.acquire(), nullptr);

    bool unmapped = false;
    // The unmap blocks until release() is called, so it gets a thread of its own. Called from the
    // test body it would never reach the release further down.
    world.startThread([&] {
        buffer.unmap();
        unmapped = true;
    });
    world.runFor(10000);
    EXPECT_FALSE(unmapped) << "the pages stay locked while a use is outstanding";
    buffer.release();
    world.runUntil([&] { return unmapped; }, 10);
    EXPECT_TRUE(unmapped);
    // Once unmapped, the object hands out no new use, so a late caller gets null and not an
    // address whose mapping is gone.
    EXPECT_EQ(buffer.acquire(), nullptr);
    EXPECT_FALSE(buffer.isMapped());
    kxFree(block, 512);
}

TEST_F(KernelBuffers, ClientBufferIsProbedAsMemoryOfItsProcess)
{
    kxsim::Process client = world.createProcess("client");
    void* block = client.allocate(4096);
    void* system = nullptr;
    inProcess(client, [&] { system = buffer.map(block, 4096, UserMode); });
    ASSERT_NE(system, nullptr);
    void* use = buffer.acquire();
    EXPECT_EQ(use, system);
    // The byte goes in through the system address and is read back through the client's address,
    // which works only if both show the same page.
    static_cast<UCHAR*>(use)[0] = 0x5A;
    buffer.release();
    EXPECT_EQ(static_cast<UCHAR*>(block)[0], 0x5A) << "the system address shows the client's pages";
    buffer.unmap();
    client.release(block);
}

TEST_F(KernelBuffers, FaultingProbeIsCaughtAndLeavesNothingLocked)
{
    kxsim::Process client = world.createProcess("client");
    void* block = client.allocate(4096);
    // Released before the map, so the range was once the client's but is no longer backed by
    // memory, and touching it faults.
    client.release(block);
    // Starts as a value other than null, so the check below proves that map() ran and returned
    // null.
    void* system = reinterpret_cast<void*>(1);
    inProcess(client, [&] { system = buffer.map(block, 4096, UserMode); });
    EXPECT_EQ(system, nullptr);
    EXPECT_FALSE(buffer.isMapped());
    EXPECT_EQ(buffer.acquire(), nullptr);
}

TEST_F(KernelBuffers, GuardTellsARaisedStepFromOneThatRanToItsEnd)
{
    int ran = 0;
    // The guarded step is a plain function pointer, so its state travels through the context
    // pointer. The result is true when the step returns and false when it raises.
    EXPECT_TRUE(kxGuard([](void* count) { ++*static_cast<int*>(count); }, &ran));
    EXPECT_EQ(ran, 1);
    EXPECT_FALSE(kxGuard([](void*) { ExRaiseStatus(STATUS_ACCESS_VIOLATION); }, nullptr));
}

TEST(KernelByteFifo, SmallQueueTakesWhatFitsAndWrapsItsWriteIndex)
{
    kxsim::World world{1};
    auto* fifo = new ByteFifo256;
    fifo->init();
    // The values count up in one byte, so element 256 is 0 again.
    std::vector<UCHAR> bytes(300);
    std::iota(bytes.begin(), bytes.end(), 0);
    // A write that does not fit is cut, not refused: of 300 bytes the first 256 go in.
    EXPECT_EQ(fifo->write(bytes.data(), 300), 256u);
    EXPECT_EQ(fifo->write(bytes.data(), 1), 0u) << "full";
    std::vector<UCHAR> out(100);
    EXPECT_EQ(fifo->read(out.data(), 100), 100u);
    EXPECT_EQ(out[99], 99);
    // The first write filled the 256 bytes and brought the index back to 0. The read freed 100
    // bytes, so this write fits exactly and leaves the index at 100.
    EXPECT_EQ(fifo->write(bytes.data(), 100), 100u);
    EXPECT_EQ(fifo->writeIndex(), 100u);
    EXPECT_EQ(fifo->write(nullptr, 5), 0u);
    EXPECT_EQ(fifo->read(nullptr, 5), 0u);
    delete fifo;
}

TEST(KernelByteFifo, LargeQueueKeepsTheOrderAcrossChunks)
{
    kxsim::World world{1};
    auto* fifo = new ByteFifo2048;
    fifo->init();
    std::vector<UCHAR> bytes(1000);
    // Multiples of 7 repeat only after 256 bytes, so a lost or swapped chunk of 300 would show in
    // the comparison.
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<UCHAR>(i * 7);
    EXPECT_EQ(fifo->write(bytes.data(), 1000), 1000u);
    std::vector<UCHAR> back;
    UCHAR chunk[300];
    // The reads give 300, 300, 300 and 100 bytes. The fifth finds the queue empty, and its 0 ends
    // the loop.
    while (ULONG got = fifo->read(chunk, sizeof(chunk)))
        back.insert(back.end(), chunk, chunk + got);
    EXPECT_EQ(back, bytes);
    // 1000 bytes stay below the 2048 of the queue, so neither index has wrapped.
    EXPECT_EQ(fifo->readIndex(), 1000u);
    EXPECT_EQ(fifo->writeIndex(), 1000u);
    delete fifo;
}

TEST(KernelContiguousMemory, KeepsALargeEnoughBlockAsItIs)
{
    kxsim::World world{1};
    ContiguousMemory memory;
    memory.init();
    auto* block = static_cast<UCHAR*>(memory.allocate(0xFFFFFFFF, 4096));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block[4095], 0);
    block[0] = 0x33;
    // 100 bytes fit in the 4096 already held, so the same block comes back with its old contents.
    // A caller that needs zeroes must clear it.
    EXPECT_EQ(memory.allocate(0xFFFFFFFF, 100), block);
    EXPECT_EQ(block[0], 0x33) << "not cleared";
    // 8192 exceeds the held size, so a new block replaces the old one. Its first byte is 0 and not
    // the 0x33 written before.
    auto* larger = static_cast<UCHAR*>(memory.allocate(0xFFFFFFFF, 8192));
    ASSERT_NE(larger, nullptr);
    EXPECT_EQ(larger[0], 0);
    EXPECT_EQ(memory.mSize, 8192u);
    memory.free();
    EXPECT_EQ(memory.mpBlock, nullptr);
    EXPECT_EQ(memory.mSize, 0u);
}

} // namespace
