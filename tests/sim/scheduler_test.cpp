// The seeded scheduler and virtual time.
#include "kxsim/world.h"

#include <gtest/gtest.h>

#include <set>

namespace {

// Three threads take turns at interlocked operations; the order is what the seed chose.
std::vector<int> orderOfEvents(uint64_t seed)
{
    kxsim::World world{seed};
    std::vector<int> order;
    volatile LONG counter = 0;
    // The id is captured by value because the loop changes it before the threads are done; the
    // counter and the list are shared by reference.
    for (int id = 0; id < 3; ++id)
        world.startThread([&, id] {
            for (int step = 0; step < 10; ++step) {
                InterlockedIncrement(&counter);
                // Takes no lock, so it relies on one simulated thread running at a time.
                order.push_back(id);
            }
        });
    world.runFor(1);
    // 3 threads of 10 steps each: a count of 30 shows that none was cut short before the order is
    // returned.
    EXPECT_EQ(counter, 30);
    return order;
}

TEST(Scheduler, TheSameSeedGivesTheSameOrderOfEvents)
{
    // Each call builds a world of its own, so the seed is all that the two runs share.
    EXPECT_EQ(orderOfEvents(7), orderOfEvents(7));
}

TEST(Scheduler, OtherSeedsGiveOtherOrders)
{
    std::set<std::vector<int>> orders;
    for (uint64_t seed = 1; seed <= 8; ++seed)
        orders.insert(orderOfEvents(seed));
    // The set drops equal orders. Two seeds may agree by chance, so 5 different orders out of 8
    // are enough.
    EXPECT_GT(orders.size(), 4u);
}

TEST(VirtualTime, AWaitOfMinutesEndsByTimeoutAtItsVirtualTime)
{
    kxsim::World world;
    KEVENT never;
    KeInitializeEvent(&never, NotificationEvent, FALSE);
    LARGE_INTEGER fiveMinutes;
    // 5 * 60 * 10000000 is 3000000000, too large for a 32-bit int, hence the LL.
    fiveMinutes.QuadPart = -5LL * 60 * 10000000;
    int64_t start = world.now();
    EXPECT_EQ(KeWaitForSingleObject(&never, Executive, KernelMode, FALSE, &fiveMinutes),
              STATUS_TIMEOUT);
    EXPECT_EQ(world.now() - start, 5LL * 60 * 10000000);
}

struct TimerFixture {
    KTIMER timer;
    KDPC dpc;
    // No clock reading here is negative, so -1 means that the DPC has not run.
    int64_t firedAt = -1;
    KIRQL irql = PASSIVE_LEVEL;
};

TEST(VirtualTime, TimerDpcRunsAtItsDueTimeAtDispatchLevel)
{
    kxsim::World world;
    TimerFixture fixture;
    KeInitializeTimer(&fixture.timer);
    KeInitializeDpc(
        &fixture.dpc,
        [](PKDPC, PVOID context, PVOID, PVOID) {
            auto* self = static_cast<TimerFixture*>(context);
            // The DPC routine captures nothing: it finds the world through current() and the
            // fixture through its context.
            self->firedAt = kxsim::World::current().now();
            self->irql = KeGetCurrentIrql();
        },
        &fixture);
    LARGE_INTEGER due;
    due.QuadPart = -250 * 10000;
    KeSetTimer(&fixture.timer, due, &fixture.dpc);
    // Stops 1 ms short of the due time, so the two runs together pin the DPC to 250 ms exactly.
    world.runFor(249);
    EXPECT_EQ(fixture.firedAt, -1);
    world.runFor(1);
    EXPECT_EQ(fixture.firedAt, 250 * 10000);
    EXPECT_EQ(fixture.irql, DISPATCH_LEVEL);
}

TEST(VirtualTime, PeriodicTickRunsEveryMillisecond)
{
    kxsim::World world;
    int ticks = 0;
    // 10000 units of 100 ns are 1 ms, so 100 ms give 100 ticks.
    auto tick = world.every(10000, [&] { ++ticks; });
    world.runFor(100);
    EXPECT_EQ(ticks, 100);
    world.cancelTick(tick);
    world.runFor(10);
    EXPECT_EQ(ticks, 100);
}

TEST(Threads, ASystemThreadIsWaitedForThroughItsHandle)
{
    kxsim::World world;
    // Static because the thread routine captures nothing, and reset below in case the test runs
    // more than once in a process.
    static bool ran;
    ran = false;
    HANDLE handle;
    ASSERT_EQ(PsCreateSystemThread(
                  &handle, THREAD_ALL_ACCESS, nullptr, nullptr, nullptr,
                  [](PVOID) {
                      LARGE_INTEGER delay;
                      delay.QuadPart = -10 * 10000;
                      KeDelayExecutionThread(KernelMode, FALSE, &delay);
                      ran = true;
                  },
                  nullptr),
              STATUS_SUCCESS);
    PVOID thread;
    // The refused call gives no reference, so only the successful one below is paired with
    // ObDereferenceObject.
    EXPECT_EQ(
        ObReferenceObjectByHandle(handle, 0, *ExEventObjectType, KernelMode, &thread, nullptr),
        STATUS_OBJECT_TYPE_MISMATCH);
    ASSERT_EQ(ObReferenceObjectByHandle(handle, 0, *PsThreadType, KernelMode, &thread, nullptr),
              STATUS_SUCCESS);
    // The reference just taken keeps the thread object valid once the handle is gone.
    ZwClose(handle);
    EXPECT_EQ(KeWaitForSingleObject(thread, Executive, KernelMode, FALSE, nullptr), STATUS_SUCCESS);
    EXPECT_TRUE(ran);
    EXPECT_EQ(world.now(), 10 * 10000);
    ObDereferenceObject(thread);
}

} // namespace

// A held thread is not scheduled until its time has passed, even though what it waited for came
// long before; the rest of the machine runs on meanwhile.
TEST(Scheduler, AHeldThreadRunsOnlyOnceItsTimeHasPassed)
{
    kxsim::World world{3};
    KEVENT event;
    KeInitializeEvent(&event, SynchronizationEvent, FALSE);
    int64_t woke = -1;
    PKTHREAD waiter = world.startThread([&] {
        KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, nullptr);
        woke = world.now();
    });
    int ticks = 0;
    world.startThread([&] {
        for (; ticks < 10; ++ticks) {
            LARGE_INTEGER oneMs{.QuadPart = -10000};
            KeDelayExecutionThread(KernelMode, FALSE, &oneMs);
        }
    });
    // Lets the waiter reach its wait before it is held.
    world.runFor(1);
    int64_t held = world.now();
    // Must come before KeSetEvent, or the waiter could run as soon as the event is set.
    world.holdThread(waiter, 8);
    KeSetEvent(&event, IO_NO_INCREMENT, FALSE);
    world.runFor(5);
    // Only 5 of the 8 ms have passed, while the ticks show that the other thread went on.
    EXPECT_EQ(woke, -1);
    EXPECT_GE(ticks, 5);
    world.runFor(5);
    // The exact end of the hold, though the run went on to 10 ms.
    EXPECT_EQ(woke, held + 8 * 10000);
    EXPECT_TRUE(world.finished(waiter));
}
