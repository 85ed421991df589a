// Adding devices one at a time: the physical device object waits in the driver's pending slot
// until the device's start takes it.
#include "midi/midi_driver.h"
#include "tests/midi/fake_midi_child.h"

#include <gtest/gtest.h>

namespace {

constexpr int64_t kPerMs = 10'000;

// The MIDI driver's code, run as a driver of the test program, on the stand-in child's device.
struct AddDeviceRig {
    AddDeviceRig() : child(world) { midi = world.startDriver("mekzx8_midi", DriverEntry); }
    ~AddDeviceRig()
    {
        // The newest device object is the top of the stack on the child's device.
        while (PDEVICE_OBJECT fdo = midi.object()->DeviceObject) {
            PDEVICE_OBJECT below = child.pdo();
            while (below->AttachedDevice != fdo)
                below = below->AttachedDevice;
            IoDetachDevice(below);
            IoDeleteDevice(fdo);
        }
        midi.unload();
    }
    PDRIVER_OBJECT driver() { return midi.object(); }

    // AddDevice on a thread of its own; answers its status and how long it took.
    std::pair<NTSTATUS, int64_t> addOnThread()
    {
        NTSTATUS status = STATUS_PENDING;
        int64_t took = 0;
        PKTHREAD thread = world.startThread([&] {
            int64_t start = world.now();
            status = AddDevice(driver(), child.pdo());
            took = (world.now() - start) / kPerMs;
        });
        EXPECT_TRUE(world.runUntil([&] { return world.finished(thread); }, 10'000));
        return {status, took};
    }

    kxsim::World world;
    FakeMidiChild child;
    kxsim::Driver midi;
};

TEST(AddDevice, ASecondDeviceWaitsForTheFirstStartAndGivesUpAfterFiveSeconds)
{
    AddDeviceRig rig;
    ASSERT_EQ(AddDevice(rig.driver(), rig.child.pdo()), STATUS_SUCCESS);
    auto [status, took] = rig.addOnThread();
    EXPECT_EQ(status, STATUS_TIMEOUT);
    EXPECT_GE(took, 4980);
    EXPECT_LE(took, 5040);
    EXPECT_EQ(takePendingPDO(), rig.child.pdo()); // as the first device's start would
    auto [next, nextTook] = rig.addOnThread();
    EXPECT_EQ(next, STATUS_SUCCESS);
    EXPECT_EQ(nextTook, 0);
    takePendingPDO();
}

TEST(AddDevice, AStartWithoutAWaitingDeviceFailsAndLeavesTheCountAlone)
{
    AddDeviceRig rig;
    ASSERT_EQ(AddDevice(rig.driver(), rig.child.pdo()), STATUS_SUCCESS);
    EXPECT_EQ(takePendingPDO(), rig.child.pdo());
    EXPECT_EQ(StartDevice(rig.driver()->DeviceObject, nullptr, nullptr), STATUS_INVALID_PARAMETER);
    auto [status, took] = rig.addOnThread();
    EXPECT_EQ(status, STATUS_SUCCESS);
    EXPECT_EQ(took, 0);
    takePendingPDO();
}

} // namespace
