// The simulator's checks catch small misbehaving drivers, each with a message naming the fault.
#include "kxsim/world.h"

#include <gtest/gtest.h>

namespace {

// Each row of the table pairs a function that breaks one kernel rule with a piece of the message
// it should provoke, and the parameterised test runs the rows one at a time. A function gets a
// fresh world, and its fault has to leave it as a kxsim::Fault for EXPECT_THROW to see. Two rows
// load a tiny driver first; the others call kernel routines or the world directly. The last test
// covers a fault that does not match the ExpectFault in force, where the process exits with code
// 70 instead.
NTSTATUS completeTwice(PDEVICE_OBJECT, PIRP irp)
{
    irp->IoStatus.Status = STATUS_SUCCESS;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return STATUS_SUCCESS;
}

// Stops completion after the first IoCompleteRequest, so the IRP is not freed and still exists
// when completeTwice completes it again.
NTSTATUS keepRequest(PDEVICE_OBJECT, PIRP, PVOID)
{
    return STATUS_MORE_PROCESSING_REQUIRED;
}

NTSTATUS twiceEntry(PDRIVER_OBJECT driver, PUNICODE_STRING)
{
    driver->MajorFunction[IRP_MJ_DEVICE_CONTROL] = completeTwice;
    driver->DriverUnload = [](PDRIVER_OBJECT self) { IoDeleteDevice(self->DeviceObject); };
    PDEVICE_OBJECT device;
    return IoCreateDevice(driver, 0, nullptr, FILE_DEVICE_UNKNOWN, 0, FALSE, &device);
}

NTSTATUS leakyEntry(PDRIVER_OBJECT driver, PUNICODE_STRING)
{
    // Does nothing, so the device created below is still there after unloading.
    driver->DriverUnload = [](PDRIVER_OBJECT) {};
    PDEVICE_OBJECT device;
    return IoCreateDevice(driver, 0, nullptr, FILE_DEVICE_UNKNOWN, 0, FALSE, &device);
}

void waitAtDispatchLevel(kxsim::World&)
{
    KEVENT event;
    KeInitializeEvent(&event, NotificationEvent, FALSE);
    KIRQL old;
    KeRaiseIrql(DISPATCH_LEVEL, &old);
    // The wait throws while the IRQL is raised. Lowering it before rethrowing gives the thread its
    // old level back for the world's teardown.
    try {
        KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, nullptr);
    } catch (...) {
        KeLowerIrql(old);
        throw;
    }
}

void completeRequestTwice(kxsim::World& world)
{
    kxsim::Driver driver = world.startDriver("twice", twiceEntry);
    PDEVICE_OBJECT device = driver.object()->DeviceObject;
    PIRP irp = IoAllocateIrp(device->StackSize, FALSE);
    // The test acts as the caller above the driver, so it fills in the next stack location itself;
    // the major function is what leads to completeTwice.
    IoGetNextIrpStackLocation(irp)->MajorFunction = IRP_MJ_DEVICE_CONTROL;
    IoSetCompletionRoutine(irp, keepRequest, nullptr, TRUE, TRUE, TRUE);
    IoCallDriver(device, irp);
}

void leakPool(kxsim::World& world)
{
    ExAllocatePoolWithTag(NonPagedPool, 24, 0x6B61654C); // "Leak"
    world.finish();
}

void unloadWithDeviceLeft(kxsim::World& world)
{
    world.startDriver("leaky", leakyEntry).unload();
}

void deadlock(kxsim::World& world)
{
    // Static, so the captureless lambda can name them and they outlive this function, which an
    // exception leaves while the other thread may still be waiting.
    static KEVENT first, second;
    KeInitializeEvent(&first, NotificationEvent, FALSE);
    KeInitializeEvent(&second, NotificationEvent, FALSE);
    world.startThread(
        [] { KeWaitForSingleObject(&second, Executive, KernelMode, FALSE, nullptr); });
    // Nothing sets either event and neither wait has a timeout, so from here no thread can go on.
    KeWaitForSingleObject(&first, Executive, KernelMode, FALSE, nullptr);
}

void spinLockTwice(kxsim::World&)
{
    KSPIN_LOCK lock;
    KeInitializeSpinLock(&lock);
    KIRQL first, second;
    KeAcquireSpinLock(&lock, &first);
    try {
        KeAcquireSpinLock(&lock, &second);
    } catch (...) {
        // The first acquisition is still held when the second one throws; `first` has the IRQL
        // from before it.
        KeReleaseSpinLock(&lock, first);
        throw;
    }
}

void pagedPoolAtDispatchLevel(kxsim::World&)
{
    KIRQL old;
    KeRaiseIrql(DISPATCH_LEVEL, &old);
    try {
        ExAllocatePool(PagedPool, 16);
    } catch (...) {
        KeLowerIrql(old);
        throw;
    }
}

void freeTwice(kxsim::World&)
{
    void* block = ExAllocatePool(NonPagedPool, 8);
    ExFreePool(block);
    ExFreePool(block);
}

struct Misbehaviour {
    const char* name;
    void (*run)(kxsim::World&);
    // Only a part of the full text, which also carries the seed.
    const char* message;
};

constexpr Misbehaviour misbehaviours[] = {
    {"WaitAtDispatchLevel", waitAtDispatchLevel, "KeWaitForSingleObject at DISPATCH_LEVEL"},
    {"CompleteTwice", completeRequestTwice, "request completed twice"},
    {"LeakPool", leakPool, "left at the end of the run: pool block"},
    {"UnloadWithDevice", unloadWithDeviceLeft, "unloaded with what it made still there: device"},
    {"Deadlock", deadlock, "deadlock: every thread waits"},
    {"SpinLockTwice", spinLockTwice, "acquired twice by the same thread"},
    {"PagedPoolAtDispatch", pagedPoolAtDispatchLevel, "paged pool at DISPATCH_LEVEL"},
    {"FreeTwice", freeTwice, "not an allocated pool block"},
};

class MisbehavingDriver : public testing::TestWithParam<Misbehaviour> {};

TEST_P(MisbehavingDriver, IsCaughtWithAMessageNamingTheFault)
{
    const Misbehaviour& bad = GetParam();
    kxsim::ExpectFault expected{bad.message};
    {
        // Destroyed before the checks below, while `expected` outlives it. The seed given here is
        // the one looked for in the message.
        kxsim::World world{7};
        EXPECT_THROW(bad.run(world), kxsim::Fault);
    }
    ASSERT_TRUE(expected.seen()) << bad.name;
    EXPECT_NE(expected.message().find("(seed 7)"), std::string::npos) << expected.message();
}

INSTANTIATE_TEST_SUITE_P(Table, MisbehavingDriver, testing::ValuesIn(misbehaviours),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(Faults, OtherFaultsStillEndTheRun)
{
    // Runs in a child process, since the unmatched fault ends it.
    EXPECT_EXIT(
        {
            kxsim::ExpectFault expected{"something else"};
            kxsim::World world{3};
            KSPIN_LOCK lock = 0;
            KIRQL irql;
            KeAcquireSpinLock(&lock, &irql);
            KeAcquireSpinLock(&lock, &irql);
        },
        testing::ExitedWithCode(70), "kxsim: KeAcquireSpinLock: spin lock .* acquired twice");
}

} // namespace
