// The CONTROL opens that receive the device's notifications: a notification from another
// thread never reaches a holder that a close has freed, and every open control file gets it.
#include "tests/kernel/device/controls_fixture.h"

namespace {

using controls_test::ControlsClient;

class ControlFileNotification : public testing::TestWithParam<uint64_t> {};

// The real-time thread notifies without the device mutex while the panel opens and closes its
// control files; a holder freed under a running walk would be read after its free.
TEST_P(ControlFileNotification, NotifierNeverReachesAClosedControlFile)
{
    ControlsClient rig(GetParam());
    rig.plug(*kxsim::devices::findDeviceRow("vendor"));
    KxDevice& device = rig.device();
    volatile LONG stop = 0;
    volatile LONG walks = 0;
    // Bursts of walks with short pauses: every interlocked step and debug line of a walk lets
    // the scheduler switch to the panel's opens and closes in the middle of it.
    PKTHREAD notifier = rig.world.startThread([&] {
        while (!InterlockedCompareExchange(&stop, 0, 0)) {
            for (int i = 0; i < 20; ++i) {
                KIRQL old;
                KeRaiseIrql(DISPATCH_LEVEL, &old);
                device.stcNotify(KXNOTIFY_SWITCHES_CHANGED, 0);
                KeLowerIrql(old);
                InterlockedIncrement(&walks);
            }
            LARGE_INTEGER pause;
            pause.QuadPart = -1000; // 100 us
            KeDelayExecutionThread(KernelMode, FALSE, &pause);
        }
    });
    HANDLE kept = rig.open("\\CONTROL");
    ASSERT_NE(kept, nullptr);
    for (int round = 0; round < 150; ++round) {
        HANDLE a = rig.open("\\CONTROL");
        HANDLE b = rig.open("\\CONTROL");
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        rig.close(a);
        rig.close(b);
    }
    InterlockedExchange(&stop, 1);
    EXPECT_TRUE(rig.world.runUntil([&] { return rig.world.finished(notifier); }, 100));
    EXPECT_GT(walks, 150);
    EXPECT_EQ(rig.notification(kept).mBits, KXNOTIFY_SWITCHES_CHANGED);
    HANDLE late = rig.open("\\CONTROL");
    EXPECT_NE(late, nullptr) << "every closed control file gave its slot back";
}

INSTANTIATE_TEST_SUITE_P(Seeds, ControlFileNotification, testing::Values(1, 2, 3, 4, 5, 6, 7, 8));

} // namespace
