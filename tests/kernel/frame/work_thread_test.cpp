// The work thread of a kernel device: codes posted from any level run in order at PASSIVE_LEVEL
// on the worker, a full queue refuses, and stopping drops what is left.
#include "kernel/frame/ke_work_thread.h"

#include "kxsim/world.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Seen {
    UCHAR code;
    KIRQL irql;
    PKTHREAD thread;
};
std::vector<Seen> seen;
KEVENT* gate = nullptr; // the worker waits here while a test fills the queue

void recordJob(UCHAR code, KxKernelDevice*)
{
    seen.push_back({code, KeGetCurrentIrql(), KeGetCurrentThread()});
    if (gate)
        KeWaitForSingleObject(gate, Executive, KernelMode, FALSE, nullptr);
}

class WorkThread : public ::testing::Test {
protected:
    void SetUp() override
    {
        seen.clear();
        gate = nullptr;
    }
    void TearDown() override { worker.stop(); }

    kxsim::World world{31};
    KeWorkThread worker;
};

TEST_F(WorkThread, PostedCodesRunInOrderOnTheWorkerAtPassiveLevel)
{
    ASSERT_TRUE(worker.start(recordJob, nullptr));
    EXPECT_TRUE(worker.post(5));
    KIRQL old;
    KeRaiseIrql(DISPATCH_LEVEL, &old);
    EXPECT_TRUE(worker.post(7)) << "completion routines post at DISPATCH_LEVEL";
    EXPECT_TRUE(worker.post(5)) << "a code still queued is queued again";
    KeLowerIrql(old);
    world.runFor(10);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].code, 5);
    EXPECT_EQ(seen[1].code, 7);
    EXPECT_EQ(seen[2].code, 5);
    for (const Seen& job : seen) {
        EXPECT_EQ(job.irql, PASSIVE_LEVEL);
        EXPECT_NE(job.thread, KeGetCurrentThread());
    }
}

TEST_F(WorkThread, FullQueueRefusesAndStopDropsWhatIsLeft)
{
    KEVENT held;
    KeInitializeEvent(&held, NotificationEvent, FALSE);
    gate = &held;
    ASSERT_TRUE(worker.start(recordJob, nullptr));
    ASSERT_TRUE(worker.post(1));
    world.runFor(1); // the worker takes the first code and waits in its job

    int accepted = 0;
    for (int i = 0; i < 300; ++i)
        accepted += worker.post(6) ? 1 : 0;
    EXPECT_EQ(accepted, 256);

    KeSetEvent(&held, IO_NO_INCREMENT, FALSE);
    gate = nullptr;
    worker.stop();
    EXPECT_FALSE(worker.isRunning());
    EXPECT_FALSE(worker.post(6));
    EXPECT_LT(seen.size(), 258u) << "codes still queued at the stop are dropped";
    worker.stop(); // harmless
}

TEST_F(WorkThread, NeitherStartsAboveNorPostsWithoutAThread)
{
    EXPECT_FALSE(worker.post(5));
    KIRQL old;
    KeRaiseIrql(DISPATCH_LEVEL, &old);
    EXPECT_FALSE(worker.start(recordJob, nullptr));
    KeLowerIrql(old);
    EXPECT_FALSE(worker.isRunning());
}

} // namespace
