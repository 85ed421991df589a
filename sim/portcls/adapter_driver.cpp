// Adapter drivers of the simulated port class: the driver object's dispatch table, the device
// object above each physical device, and the adapter's start callback at IRP_MN_START_DEVICE.
#include "sim/portcls/port_class.h"

namespace {

// Per-device state, kept in the device extension that IoCreateDevice allocates with the device. It
// ends with the device object. lower is the next device down the stack, which receives the
// forwarded requests.
struct AdapterExtension {
    PCPFNSTARTDEVICE start;
    PDEVICE_OBJECT lower;
    bool started;
};

AdapterExtension* extensionOf(PDEVICE_OBJECT device)
{
    return static_cast<AdapterExtension*>(device->DeviceExtension);
}

// Sets the event only if the request went pending, since forwardAndWait() waits in no other case.
// The status returned stops the completion at this point, so the request belongs to this driver
// again and startDevice() can complete it later.
NTSTATUS NTAPI signalEvent(PDEVICE_OBJECT, PIRP irp, PVOID context)
{
    if (irp->PendingReturned)
        KeSetEvent(static_cast<PKEVENT>(context), IO_NO_INCREMENT, FALSE);
    return STATUS_MORE_PROCESSING_REQUIRED;
}

// Passive level: the request goes down and comes back here before the port class goes on.
NTSTATUS forwardAndWait(AdapterExtension* extension, PIRP irp)
{
    KEVENT done;
    KeInitializeEvent(&done, NotificationEvent, FALSE);
    // The stack location is copied, not skipped, because the completion routine needs the next
    // location for itself.
    IoCopyCurrentIrpStackLocationToNext(irp);
    IoSetCompletionRoutine(irp, signalEvent, &done, TRUE, TRUE, TRUE);
    NTSTATUS status = IoCallDriver(extension->lower, irp);
    if (status == STATUS_PENDING) {
        // The wait has no time limit, because the event lives on this stack and must not vanish
        // before signalEvent() has used it.
        KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, nullptr);
        // STATUS_PENDING says nothing about the outcome; the final status is in the request by
        // now.
        status = irp->IoStatus.Status;
    }
    return status;
}

NTSTATUS complete(PIRP irp, NTSTATUS status)
{
    irp->IoStatus.Status = status;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    // Returns the parameter, as the request may be gone once it is completed.
    return status;
}

// Gives this driver's stack location to the lower driver, without a completion routine. After the
// call the request is no longer ours to touch.
NTSTATUS passDown(PDEVICE_OBJECT device, PIRP irp)
{
    IoSkipCurrentIrpStackLocation(irp);
    return IoCallDriver(extensionOf(device)->lower, irp);
}

// The lower devices start first, since the start callback may need a working device below it. If
// they fail, the callback is skipped and their status goes into the request, which is completed
// here because signalEvent() held it back.
NTSTATUS startDevice(PDEVICE_OBJECT device, PIRP irp)
{
    AdapterExtension* extension = extensionOf(device);
    NTSTATUS status = forwardAndWait(extension, irp);
    if (NT_SUCCESS(status))
        status = extension->start(device, irp, nullptr);
    extension->started = NT_SUCCESS(status);
    return complete(irp, status);
}

// The order matters: subdevices go while the device still exists, the request goes down while the
// lower device is attached, and extension->lower is read before IoDeleteDevice frees the extension
// with the device.
NTSTATUS removeDevice(PDEVICE_OBJECT device, PIRP irp)
{
    AdapterExtension* extension = extensionOf(device);
    kxsim::portcls::releaseSubdevices(device);
    irp->IoStatus.Status = STATUS_SUCCESS;
    NTSTATUS status = passDown(device, irp);
    IoDetachDevice(extension->lower);
    IoDeleteDevice(device);
    return status;
}

NTSTATUS NTAPI dispatchPnp(PDEVICE_OBJECT device, PIRP irp)
{
    switch (IoGetCurrentIrpStackLocation(irp)->MinorFunction) {
    case IRP_MN_START_DEVICE:
        return startDevice(device, irp);
    case IRP_MN_REMOVE_DEVICE:
        return removeDevice(device, irp);
    case IRP_MN_STOP_DEVICE:
        // A later start request runs the start callback again, which can then set up its
        // subdevices anew.
        kxsim::portcls::releaseSubdevices(device);
        extensionOf(device)->started = false;
        irp->IoStatus.Status = STATUS_SUCCESS;
        return passDown(device, irp);
    case IRP_MN_QUERY_STOP_DEVICE:
    case IRP_MN_CANCEL_STOP_DEVICE:
    case IRP_MN_QUERY_REMOVE_DEVICE:
    case IRP_MN_CANCEL_REMOVE_DEVICE:
    case IRP_MN_SURPRISE_REMOVAL:
        irp->IoStatus.Status = STATUS_SUCCESS;
        return passDown(device, irp);
    default:
        // Requests not handled here go down with their status unchanged, so the caller can tell
        // that this driver did not act on them.
        return passDown(device, irp);
    }
}

// Power requests have rules of their own: the next one is allowed to start before this one is
// passed on, and it is sent with PoCallDriver.
NTSTATUS NTAPI dispatchPower(PDEVICE_OBJECT device, PIRP irp)
{
    PoStartNextPowerIrp(irp);
    IoSkipCurrentIrpStackLocation(irp);
    return PoCallDriver(extensionOf(device)->lower, irp);
}

// The simulated port class offers no kernel-streaming requests: pins are opened by tests.
NTSTATUS NTAPI dispatchOther(PDEVICE_OBJECT, PIRP irp)
{
    return complete(irp, STATUS_INVALID_DEVICE_REQUEST);
}

// Empty, but it has to exist: Windows does not unload a driver that has no unload routine.
void NTAPI unloadDriver(PDRIVER_OBJECT) {}

} // namespace

PORTCLASSAPI NTSTATUS NTAPI PcInitializeAdapterDriver(PDRIVER_OBJECT DriverObject, PUNICODE_STRING,
                                                      PDRIVER_ADD_DEVICE AddDevice)
{
    // Fills every slot first; the two entries set afterwards would be lost if the order were
    // reversed.
    for (auto& dispatch : DriverObject->MajorFunction)
        dispatch = dispatchOther;
    DriverObject->MajorFunction[IRP_MJ_PNP] = dispatchPnp;
    DriverObject->MajorFunction[IRP_MJ_POWER] = dispatchPower;
    DriverObject->DriverExtension->AddDevice = AddDevice;
    DriverObject->DriverUnload = unloadDriver;
    return STATUS_SUCCESS;
}

// Creates the adapter's device and puts it on top of the physical device's stack. The start
// callback is only stored here; startDevice() calls it when the start request arrives.
PORTCLASSAPI NTSTATUS NTAPI PcAddAdapterDevice(PDRIVER_OBJECT DriverObject,
                                               PDEVICE_OBJECT PhysicalDeviceObject,
                                               PCPFNSTARTDEVICE StartDevice, ULONG, ULONG)
{
    PDEVICE_OBJECT device = nullptr;
    NTSTATUS status = IoCreateDevice(DriverObject, sizeof(AdapterExtension), nullptr,
                                     FILE_DEVICE_KS, 0, FALSE, &device);
    if (!NT_SUCCESS(status))
        return status;
    AdapterExtension* extension = extensionOf(device);
    extension->start = StartDevice;
    extension->started = false;
    extension->lower = IoAttachDeviceToDeviceStack(device, PhysicalDeviceObject);
    // Without a device below there is nowhere to pass requests, so the new device is deleted again
    // and does not leak.
    if (!extension->lower) {
        IoDeleteDevice(device);
        return STATUS_NO_SUCH_DEVICE;
    }
    // Requests need one stack location for each driver they pass: above a device with StackSize 1,
    // this one needs 2.
    device->StackSize = static_cast<CCHAR>(extension->lower->StackSize + 1);
    // Cleared last, when the extension and the stack are set up, because it opens the device for
    // use by others.
    device->Flags &= ~DO_DEVICE_INITIALIZING;
    return STATUS_SUCCESS;
}
