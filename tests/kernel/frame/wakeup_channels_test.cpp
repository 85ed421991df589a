// The wake-up channels of an open handle: a user APC to a client thread, or the client's event
// for the threaded form; registration with the client's own handles, at most one APC in flight,
// and an APC object that is never freed while the system still holds it.
#include "kernel/frame/ke_file.h"

#include "../../support/device.h"
#include "kxsim/world.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

struct Delivery {
    ULONG_PTR context, argument1, argument2;
};
std::vector<Delivery> deliveries;

VOID NTAPI clientRoutine(PVOID context, PVOID argument1, PVOID argument2)
{
    deliveries.push_back({ULONG_PTR(context), ULONG_PTR(argument1), ULONG_PTR(argument2)});
}

void sleepMs(LONG ms)
{
    LARGE_INTEGER interval;
    interval.QuadPart = -10000LL * ms;
    KeDelayExecutionThread(UserMode, FALSE, &interval);
}

class WakeupChannels : public ::testing::Test {
protected:
    void SetUp() override
    {
        deliveries.clear();
        file.init();
    }
    void TearDown() override { file.term(); }

    // A client thread that sleeps `busyMs` without alerts, then `alertableMs` alertably.
    PKTHREAD clientThread(LONG busyMs, LONG alertableMs)
    {
        return client.startThread([=] {
            sleepMs(busyMs);
            if (alertableMs)
                kxsim::sleepAlertable(alertableMs);
        });
    }

    // Registration runs in the client's process, as its request does.
    void registerWith(KeAPC_Request request, bool bufferSwitch = true)
    {
        PKTHREAD thread = client.startThread([&, request] {
            if (bufferSwitch)
                file.registerBufferSwitchAPC(&request);
            else
                file.registerNotifyAPC(&request);
        });
        ASSERT_TRUE(world.runUntil([&] { return world.finished(thread); }, 100));
    }

    KeAPC_Request apcRequest(HANDLE thread, ULONGLONG context = 0x1234)
    {
        return {context, ULONGLONG(ULONG_PTR(thread)), ULONGLONG(ULONG_PTR(&clientRoutine))};
    }

    kxsim::World world{21};
    kxsim::Process client = world.createProcess("host");
    KeFile file;
};

TEST_F(WakeupChannels, TriggersBeforeTheThreadWaitsDeliverOneApcWithItsContext)
{
    PKTHREAD target = clientThread(50, 200);
    registerWith(apcRequest(client.openThread(target)));
    ASSERT_NE(file.mBufferSwitch.mThread, nullptr);
    EXPECT_EQ(KeQueryPriorityThread(target), 31) << "the buffer-switch thread is raised";

    file.triggerBufferSwitch();
    file.triggerBufferSwitch();
    world.runFor(300);
    ASSERT_EQ(deliveries.size(), 1u);
    EXPECT_EQ(deliveries[0].context, 0x1234u);
    EXPECT_EQ(deliveries[0].argument1, 1u);
    EXPECT_EQ(deliveries[0].argument2, 2u);
}

// Free or in flight is a mark of its own: a context of -1 is passed on like any other.
TEST_F(WakeupChannels, ContextOfMinusOneDoesNotMakeAQueuedApcLookFree)
{
    PKTHREAD target = clientThread(50, 500);
    registerWith(apcRequest(client.openThread(target), ~0ULL), false);
    file.triggerNotify();
    file.triggerNotify();

    file.mNotify.unregister(); // waits for the delivery, then frees
    EXPECT_TRUE(loggedLine(world, "pKAPC2Term->NormalContext != (PVOID)-1"));
    ASSERT_EQ(deliveries.size(), 1u);
    EXPECT_EQ(deliveries[0].context, ~ULONG_PTR(0));
    EXPECT_EQ(file.mNotify.mThread, nullptr);
}

// The thread ends with the APC queued: the rundown routine frees it, nothing waits.
TEST_F(WakeupChannels, ApcQueuedToAThreadThatEndsIsRunDown)
{
    PKTHREAD target = clientThread(50, 0);
    registerWith(apcRequest(client.openThread(target)));
    file.triggerBufferSwitch();
    world.runUntil([&] { return world.finished(target); }, 100);
    EXPECT_TRUE(deliveries.empty());

    world.clearLog();
    file.mBufferSwitch.unregister();
    EXPECT_FALSE(loggedLine(world, "pKAPC2Term->NormalContext != (PVOID)-1"));
}

TEST_F(WakeupChannels, FailedInsertLeavesTheApcFree)
{
    PKTHREAD target = clientThread(1, 0);
    registerWith(apcRequest(client.openThread(target)));
    world.runUntil([&] { return world.finished(target); }, 100);
    file.triggerBufferSwitch(); // the thread is gone: the insert fails
    file.triggerBufferSwitch();

    world.clearLog();
    file.mBufferSwitch.unregister();
    EXPECT_FALSE(loggedLine(world, "pKAPC2Term->NormalContext != (PVOID)-1"));
}

// Delivery never comes: unregistration gives up after a second and leaves the APC to its
// routines, which free it once the thread ends (the end-of-run checks find no pool left).
TEST_F(WakeupChannels, UnregisterGivesUpOnAnApcThatIsNeverDelivered)
{
    PKTHREAD target = clientThread(3000, 0);
    registerWith(apcRequest(client.openThread(target)));
    file.triggerBufferSwitch();
    int64_t start = world.now();
    file.mBufferSwitch.unregister();
    EXPECT_GE((world.now() - start) / 10000, 1000);
    int waits = 0;
    for (const std::string& line : world.log())
        waits += line == "pKAPC2Term->NormalContext != (PVOID)-1";
    EXPECT_EQ(waits, 100);
    world.runUntil([&] { return world.finished(target); }, 5000);
}

TEST_F(WakeupChannels, ThreadedFormSetsTheEventAndQueuesNoApc)
{
    PKTHREAD target = clientThread(10, 100);
    HANDLE event = client.createEvent();
    registerWith({0, ULONGLONG(ULONG_PTR(client.openThread(target))), ULONGLONG(ULONG_PTR(event))},
                 false);
    EXPECT_TRUE(loggedLine(world, "KeAPC_Info::registerAPC -use threaded method"));
    EXPECT_FALSE(client.eventSignalled(event));
    file.triggerNotify();
    EXPECT_TRUE(client.eventSignalled(event));
    world.runFor(200);
    EXPECT_TRUE(deliveries.empty());
}

TEST_F(WakeupChannels, RegistrationWithHandlesOfTheWrongKindRegistersNothing)
{
    PKTHREAD target = clientThread(10, 100);
    HANDLE event = client.createEvent();
    kxsim::Process other = world.createProcess("other");
    HANDLE foreign = other.openThread(target);
    // The log gives the status of the thread's reference as the object manager answered it.
    struct Case {
        const char* what;
        KeAPC_Request request;
        const char* logged;
    } cases[] = {
        {"an event as the thread", apcRequest(event), "ntStatus:C0000024 mThread:"},
        {"another process's handle", apcRequest(foreign), "ntStatus:C0000008 mThread:"},
        {"a thread as the event",
         {0, ULONGLONG(ULONG_PTR(client.openThread(target))),
          ULONGLONG(ULONG_PTR(client.openThread(target)))},
         "ntStatus:00000000 mThread:"},
    };
    for (const Case& c : cases) {
        world.clearLog();
        registerWith(c.request);
        EXPECT_TRUE(world.logContains(c.logged)) << c.what;
        EXPECT_EQ(file.mBufferSwitch.mThread, nullptr) << c.what;
        EXPECT_FALSE(file.mBufferSwitch.mAPC.exists()) << c.what;
    }
    EXPECT_EQ(KeQueryPriorityThread(target), 8) << "nothing registered, nothing raised";
    world.runFor(200);
}

TEST_F(WakeupChannels, RegisteredChannelRefusesASecondRegistrationAndZeroRecordUnregisters)
{
    PKTHREAD target = clientThread(10, 100);
    HANDLE thread = client.openThread(target);
    registerWith(apcRequest(thread, 1));
    registerWith(apcRequest(thread, 2));
    EXPECT_TRUE(loggedLine(world, "KeAPC_Info::registerAPC already registered - exit"));
    EXPECT_EQ(file.mBufferSwitch.mContext, 1u);

    registerWith(KeAPC_Request{});
    EXPECT_EQ(file.mBufferSwitch.mThread, nullptr);
    file.triggerBufferSwitch();
    world.runFor(200);
    EXPECT_TRUE(deliveries.empty());
}

TEST_F(WakeupChannels, NotificationBitsAccumulateAndAReadTakesThem)
{
    file.stcNotify(KXNOTIFY_SWITCHES_CHANGED, 0);
    file.stcNotify(KXNOTIFY_SETTINGS_CHANGED, 7);
    KxNotification seen{};
    file.readNotification(&seen);
    EXPECT_EQ(seen.mBits, 0x14u);
    EXPECT_EQ(seen.mValue, 7u);
    file.readNotification(&seen);
    EXPECT_EQ(seen.mBits, 0u);
    EXPECT_EQ(seen.mValue, 0u);

    file.stcNotify(KXNOTIFY_PERFORMANCE_MODE, 3);
    TgIOCTL request{sizeof(TgIOCTL), TGIOCTL_GET_NOTIFICATION_CODE, 0, 0, 0};
    file.getNotificationCode(&request);
    EXPECT_EQ(request.mResult, (3ULL << 32) | KXNOTIFY_PERFORMANCE_MODE);
    EXPECT_TRUE(loggedLine(world, "KeFile::getNotificationCode returned :8"));
}

} // namespace
