// The I/O manager: named devices opened from a user process, buffered requests, pending
// requests that are cancelled after waits in virtual time.
#include "kxsim/world.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// A small driver answers two control codes: one adds 1 to each input byte and completes at once,
// the other leaves its request pending until it is cancelled. The tests reach it by two routes, a
// user process that opens the symbolic link and kernel code that sends IRPs to the device object.
// Ordinary and internal control requests share one handler. The last test takes a finished request
// over in a completion routine and frees it there.
constexpr ULONG kEcho = CTL_CODE(FILE_DEVICE_UNKNOWN, 0x800, METHOD_BUFFERED, FILE_ANY_ACCESS);
constexpr ULONG kHang = CTL_CODE(FILE_DEVICE_UNKNOWN, 0x801, METHOD_NEITHER, FILE_ANY_ACCESS);

VOID cancelHanging(PDEVICE_OBJECT, PIRP irp)
{
    // A cancel routine is entered with the cancel spin lock held. It must let go, back to the
    // saved IRQL, before completing the request, as completion can run other code.
    IoReleaseCancelSpinLock(irp->CancelIrql);
    irp->IoStatus.Status = STATUS_CANCELLED;
    irp->IoStatus.Information = 0;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
}

NTSTATUS control(PDEVICE_OBJECT, PIRP irp)
{
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    auto& parameters = stack->Parameters.DeviceIoControl;
    if (parameters.IoControlCode == kHang) {
        // Marked before the cancel routine is set, since from then on a cancel may complete the
        // request. The mark and the STATUS_PENDING return belong together.
        IoMarkIrpPending(irp);
        IoSetCancelRoutine(irp, cancelHanging);
        return STATUS_PENDING;
    }
    // A buffered request has one system buffer for both input and output, so changing the bytes in
    // place makes the reply.
    auto* bytes = static_cast<unsigned char*>(irp->AssociatedIrp.SystemBuffer);
    for (ULONG i = 0; i < parameters.InputBufferLength; ++i)
        bytes[i] = UCHAR(bytes[i] + 1);
    irp->IoStatus.Status = STATUS_SUCCESS;
    // Tells how many bytes go back to the caller: 3 here for 3 bytes of input, though the test's
    // output buffer has room for 8.
    irp->IoStatus.Information = parameters.InputBufferLength;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return STATUS_SUCCESS;
}

NTSTATUS succeed(PDEVICE_OBJECT, PIRP irp)
{
    irp->IoStatus.Status = STATUS_SUCCESS;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return STATUS_SUCCESS;
}

UNICODE_STRING deviceName = RTL_CONSTANT_STRING(L"\\Device\\KxEcho");
UNICODE_STRING linkName = RTL_CONSTANT_STRING(L"\\??\\KxEcho");

NTSTATUS echoEntry(PDRIVER_OBJECT driver, PUNICODE_STRING)
{
    driver->MajorFunction[IRP_MJ_CREATE] = succeed;
    driver->MajorFunction[IRP_MJ_CLEANUP] = succeed;
    driver->MajorFunction[IRP_MJ_CLOSE] = succeed;
    driver->MajorFunction[IRP_MJ_DEVICE_CONTROL] = control;
    driver->MajorFunction[IRP_MJ_INTERNAL_DEVICE_CONTROL] = control;
    driver->DriverUnload = [](PDRIVER_OBJECT self) {
        IoDeleteSymbolicLink(&linkName);
        IoDeleteDevice(self->DeviceObject);
    };
    PDEVICE_OBJECT device;
    NTSTATUS status =
        IoCreateDevice(driver, 0, &deviceName, FILE_DEVICE_UNKNOWN, 0, FALSE, &device);
    // The link is made only when there is a device for it to name.
    if (NT_SUCCESS(status))
        status = IoCreateSymbolicLink(&linkName, &deviceName);
    device->Flags &= ~DO_DEVICE_INITIALIZING;
    return status;
}

TEST(Io, UserProcessSendsABufferedRequestThroughAHandle)
{
    kxsim::World world;
    kxsim::Driver driver = world.startDriver("echo", echoEntry);
    kxsim::Process process = world.createProcess();
    NTSTATUS status;
    EXPECT_EQ(process.open("\\??\\Nothing", &status), nullptr);
    EXPECT_EQ(status, STATUS_OBJECT_NAME_NOT_FOUND);
    HANDLE file = process.open("\\??\\KxEcho", &status);
    ASSERT_NE(file, nullptr);
    unsigned char input[3] = {1, 2, 3}, output[8] = {};
    ULONG returned = 0;
    EXPECT_EQ(process.deviceIoControl(file, kEcho, input, 3, output, sizeof output, &returned),
              STATUS_SUCCESS);
    EXPECT_EQ(returned, 3u);
    // Input {1, 2, 3} comes back as {2, 3, 4}.
    EXPECT_EQ(output[0], 2);
    EXPECT_EQ(output[2], 4);
    // The request is made, but its system buffer cannot be had: it fails before the driver.
    world.failAllocation(2);
    EXPECT_EQ(process.deviceIoControl(file, kEcho, input, 3, output, sizeof output, &returned),
              STATUS_INSUFFICIENT_RESOURCES);
    EXPECT_EQ(process.close(file), STATUS_SUCCESS);
}

// A request that never finishes: two waits of a second, then cancellation, at no real cost.
TEST(Io, PendingRequestIsCancelledAfterTwoTimeouts)
{
    kxsim::World world;
    kxsim::Driver driver = world.startDriver("echo", echoEntry);
    PDEVICE_OBJECT device = driver.object()->DeviceObject;
    KEVENT done;
    KeInitializeEvent(&done, NotificationEvent, FALSE);
    IO_STATUS_BLOCK result{};
    // The TRUE makes this an internal control request, which echoEntry sends to the same handler.
    // Completion fills `result` and sets `done`.
    PIRP irp =
        IoBuildDeviceIoControlRequest(kHang, device, nullptr, 0, nullptr, 0, TRUE, &done, &result);
    ASSERT_EQ(IoCallDriver(device, irp), STATUS_PENDING);
    LARGE_INTEGER second;
    // Negative means relative to now, in units of 100 ns: 1000 ms * 10000 is one second.
    second.QuadPart = -1000 * 10000;
    EXPECT_EQ(KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, &second), STATUS_TIMEOUT);
    EXPECT_EQ(KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, &second), STATUS_TIMEOUT);
    // Runs cancelHanging, which completes the request; the wait below can then do without a
    // timeout.
    EXPECT_TRUE(IoCancelIrp(irp));
    EXPECT_EQ(KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, nullptr), STATUS_SUCCESS);
    EXPECT_EQ(result.Status, STATUS_CANCELLED);
    // Just the two timeouts of 1000 ms: cancelling took no virtual time.
    EXPECT_EQ(world.now(), 2000 * 10000);
}

// Copies the status out before freeing the request, as it cannot be read afterwards. The returned
// status keeps the I/O manager from touching the freed IRP.
NTSTATUS freeOwnRequest(PDEVICE_OBJECT, PIRP irp, PVOID context)
{
    *static_cast<NTSTATUS*>(context) = irp->IoStatus.Status;
    IoFreeIrp(irp);
    return STATUS_MORE_PROCESSING_REQUIRED;
}

TEST(Io, CompletionRoutineFreesItsOwnRequest)
{
    kxsim::World world;
    kxsim::Driver driver = world.startDriver("echo", echoEntry);
    PDEVICE_OBJECT device = driver.object()->DeviceObject;
    PIRP irp = IoAllocateIrp(device->StackSize, FALSE);
    PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
    next->MajorFunction = IRP_MJ_DEVICE_CONTROL;
    next->Parameters.DeviceIoControl.IoControlCode = kEcho;
    // With no input the handler's loop does not run, so the null system buffer is never read.
    next->Parameters.DeviceIoControl.InputBufferLength = 0;
    irp->AssociatedIrp.SystemBuffer = nullptr;
    NTSTATUS seen = STATUS_PENDING;
    IoSetCompletionRoutine(irp, freeOwnRequest, &seen, TRUE, TRUE, TRUE);
    // The handler completes the request inside this call, so `irp` is already freed when it
    // returns and must not be used again.
    IoCallDriver(device, irp);
    EXPECT_EQ(seen, STATUS_SUCCESS);
    // Looks just for requests, as the driver and its device are still loaded at this point.
    for (const auto& line : world.outstanding())
        EXPECT_EQ(line.find("request"), std::string::npos) << line;
}

} // namespace
