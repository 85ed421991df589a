/*
 * Provides a small driver that sits above a device and forwards its requests, and a way to send a
 * request and wait for it. A sender fills the next stack location through prepareRequest and hands
 * the request to sendAndWait, which is woken by signalDone through an event on its own stack. On
 * the driver's side, addDevice keeps the device below in the extension, and passDown forwards to
 * it until the removal deletes the device.
 */
#include "tests/support/child_stand_in.h"

#include <initializer_list>

namespace {

NTSTATUS NTAPI signalDone(PDEVICE_OBJECT, PIRP, PVOID context)
{
    KeSetEvent(static_cast<PKEVENT>(context), IO_NO_INCREMENT, FALSE);
    // Stops the completion here, so the request still exists when sendAndWait reads its status and
    // frees it.
    return STATUS_MORE_PROCESSING_REQUIRED;
}

struct PassThrough {
    PDEVICE_OBJECT lower;
};

NTSTATUS NTAPI passDown(PDEVICE_OBJECT device, PIRP irp)
{
    auto* ext = static_cast<PassThrough*>(device->DeviceExtension);
    PDEVICE_OBJECT lower = ext->lower;
    // Both codes are read before the request goes down, since afterwards it may already be
    // completed and freed.
    UCHAR major = IoGetCurrentIrpStackLocation(irp)->MajorFunction;
    UCHAR minor = IoGetCurrentIrpStackLocation(irp)->MinorFunction;
    IoSkipCurrentIrpStackLocation(irp);
    if (major == IRP_MJ_POWER) {
        PoStartNextPowerIrp(irp);
        return PoCallDriver(lower, irp);
    }
    NTSTATUS status = IoCallDriver(lower, irp);
    if (major == IRP_MJ_PNP && minor == IRP_MN_REMOVE_DEVICE) {
        // The drivers below see the removal first; only then does this device leave the stack, and
        // its extension goes with it.
        IoDetachDevice(lower);
        IoDeleteDevice(device);
    }
    return status;
}

NTSTATUS NTAPI addDevice(PDRIVER_OBJECT driver, PDEVICE_OBJECT pdo)
{
    PDEVICE_OBJECT fdo = nullptr;
    NTSTATUS status =
        IoCreateDevice(driver, sizeof(PassThrough), nullptr, FILE_DEVICE_UNKNOWN, 0, FALSE, &fdo);
    if (!NT_SUCCESS(status))
        return status;
    static_cast<PassThrough*>(fdo->DeviceExtension)->lower = IoAttachDeviceToDeviceStack(fdo, pdo);
    fdo->Flags &= ~DO_DEVICE_INITIALIZING;
    return STATUS_SUCCESS;
}

VOID NTAPI unloadPassThrough(PDRIVER_OBJECT) {}

} // namespace

NTSTATUS sendAndWait(PDEVICE_OBJECT target, PIRP irp, ULONG_PTR* information)
{
    bool power = IoGetNextIrpStackLocation(irp)->MajorFunction == IRP_MJ_POWER;
    KEVENT done;
    KeInitializeEvent(&done, NotificationEvent, FALSE);
    IoSetCompletionRoutine(irp, signalDone, &done, TRUE, TRUE, TRUE);
    NTSTATUS status = power ? PoCallDriver(target, irp) : IoCallDriver(target, irp);
    // Without a pending answer the request has completed inside the call, and its final status is
    // already in it.
    if (status == STATUS_PENDING)
        KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, nullptr);
    status = irp->IoStatus.Status;
    if (information)
        *information = irp->IoStatus.Information;
    IoFreeIrp(irp);
    return status;
}

PIO_STACK_LOCATION prepareRequest(PIRP irp, UCHAR major, UCHAR minor)
{
    PIO_STACK_LOCATION stack = IoGetNextIrpStackLocation(irp);
    stack->MajorFunction = major;
    stack->MinorFunction = minor;
    return stack;
}

NTSTATUS NTAPI passThroughDriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING)
{
    driver->DriverUnload = unloadPassThrough;
    driver->DriverExtension->AddDevice = addDevice;
    for (UCHAR major : {IRP_MJ_PNP, IRP_MJ_POWER, IRP_MJ_INTERNAL_DEVICE_CONTROL})
        driver->MajorFunction[major] = passDown;
    return STATUS_SUCCESS;
}

NTSTATUS sendInternal(PDEVICE_OBJECT target, ULONG code, void* userBuffer, void* argument,
                      ULONG_PTR* information)
{
    PIRP irp = IoAllocateIrp(target->StackSize, FALSE);
    PIO_STACK_LOCATION stack = prepareRequest(irp, IRP_MJ_INTERNAL_DEVICE_CONTROL, 0);
    stack->Parameters.DeviceIoControl.IoControlCode = code;
    // Argument1 shares its storage with the output length, not with the control code, so the code
    // set above survives.
    stack->Parameters.Others.Argument1 = argument;
    irp->UserBuffer = userBuffer;
    return sendAndWait(target, irp, information);
}
