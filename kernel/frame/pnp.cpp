// Plug and Play requests of the function device object: one small handler per minor function.
// Removal and surprise removal are in removal.cpp.
#include "kernel/device/kx_device.h"
#include "kernel/frame/driver_entry.h"
#include "kernel/frame/kx_kernel_device.h"
#include "kernel/frame/kx_sub_device.h"
#include "shared/kernel/ke_registry.h"
#include "shared/kernel/ke_wait.h"

namespace {

constexpr LONG kSyncRequestWaitId = 31;
constexpr LONG kStopEventWaitId = 32;
constexpr ULONG kStopSettleMs = 500;
// A started device holds the base reference, the dispatch lock's and the handler's own.
constexpr LONG kQueryStopMostReferences = 2;

NTSTATUS completeRequest(PIRP irp, NTSTATUS status)
{
    irp->IoStatus.Status = status;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return status;
}

} // namespace

NTSTATUS NTAPI KxKernelDevice::DISPProcessPnPIrp(PDEVICE_OBJECT deviceObject, PIRP irp)
{
    KxKernelDevice* device = fromDeviceObject(deviceObject);
    if (!device)
        return dispatchChildRequest(deviceObject, irp, false);
    KeDispatchLock lock;
    lock.lock(device, "KxKernelDevice::DISPProcessPnPIrp");
    return device->processPnPIrp(irp, lock);
}

NTSTATUS KxKernelDevice::passDown(PIRP irp)
{
    if (!m_pLowerDriver)
        return completeRequest(irp, irp->IoStatus.Status);
    IoSkipCurrentIrpStackLocation(irp);
    return IoCallDriver(m_pLowerDriver, irp);
}

// The request stays ours: the caller completes it.
NTSTATUS KxKernelDevice::sendDownSync(PIRP irp)
{
    if (!m_pLowerDriver)
        return irp->IoStatus.Status;
    KEVENT done;
    KeInitializeEvent(&done, NotificationEvent, FALSE);
    IoCopyCurrentIrpStackLocationToNext(irp);
    IoSetCompletionRoutine(irp, onSyncRequestComplete, &done, TRUE, TRUE, TRUE);
    NTSTATUS status = IoCallDriver(m_pLowerDriver, irp);
    if (status == STATUS_PENDING) {
        KeWaitForEvent(&done, -1, kSyncRequestWaitId);
        status = irp->IoStatus.Status;
    }
    return status;
}

// PASSIVE_LEVEL under the dispatch lock. The handler's own reference keeps the count above the
// idle value while it runs; the removal drops it itself, because the object is gone after it.
NTSTATUS KxKernelDevice::processPnPIrp(PIRP irp, KeDispatchLock& lock)
{
    ioIncrement();
    NTSTATUS status;
    switch (IoGetCurrentIrpStackLocation(irp)->MinorFunction) {
    case IRP_MN_REMOVE_DEVICE:
        return onRemoveDevice(irp, lock);
    case IRP_MN_START_DEVICE:
        status = onStartDevice(irp);
        break;
    case IRP_MN_QUERY_REMOVE_DEVICE:
        status = onQueryRemoveDevice(irp);
        break;
    case IRP_MN_CANCEL_REMOVE_DEVICE:
        status = onCancelRemoveDevice(irp);
        break;
    case IRP_MN_STOP_DEVICE:
        status = onStopDevice(irp, lock);
        break;
    case IRP_MN_QUERY_STOP_DEVICE:
        status = onQueryStopDevice(irp);
        break;
    case IRP_MN_CANCEL_STOP_DEVICE:
        status = onCancelStopDevice(irp);
        break;
    case IRP_MN_QUERY_DEVICE_RELATIONS:
        status = onQueryBusRelations(irp);
        break;
    case IRP_MN_QUERY_CAPABILITIES:
        status = onQueryCapabilities(irp);
        break;
    case IRP_MN_SURPRISE_REMOVAL:
        status = onSurpriseRemoval(irp);
        break;
    default:
        status = passDown(irp);
        break;
    }
    ioDecrement();
    return status;
}

NTSTATUS KxKernelDevice::onStartDevice(PIRP irp)
{
    NTSTATUS status = sendDownSync(irp);
    if (NT_SUCCESS(status)) {
        mDevicePowerState = PowerDeviceD0;
        mPowerDownCount = 0;
        status = startDevice();
    }
    return completeRequest(irp, status);
}

// The stop event is set whenever the count has fallen to 1 and is never reset.
NTSTATUS KxKernelDevice::onQueryRemoveDevice(PIRP irp)
{
    if (mbStarted) {
        mbRemovePending = TRUE;
        KeWaitForEvent(&mStopEvent, -1, kStopEventWaitId);
        irp->IoStatus.Status = STATUS_SUCCESS;
    }
    return passDown(irp);
}

NTSTATUS KxKernelDevice::onCancelRemoveDevice(PIRP irp)
{
    if (mbStarted)
        mbRemovePending = FALSE;
    return passDown(irp);
}

// The real-time thread is stopped without the device mutex: its stream-broken handling may be
// waiting for the mutex, and would never let the thread end. Stop pending keeps every control
// request out meanwhile.
NTSTATUS KxKernelDevice::onStopDevice(PIRP irp, KeDispatchLock& lock)
{
    DbgPrint("IRP_MN_STOP_DEVICE\n");
    mbStopPending = TRUE;
    detachWDM(false, true);
    cancelChildRequests();
    if (mpDevice) {
        mpDevice->stopStreaming(false);
        lock.unlock();
        mpDevice->stopRtsThreadBank();
        lock.lock(this, "KxKernelDevice::DISPProcessPnPIrp");
        mpDevice->sleep(kStopSettleMs);
    }
    irp->IoStatus.Status = stopDevice();
    return passDown(irp);
}

// A started device always holds more than two references here, so it refuses: the device
// cannot give up its configuration while the system rebalances.
NTSTATUS KxKernelDevice::onQueryStopDevice(PIRP irp)
{
    if (!mbStarted)
        return passDown(irp);
    if (mIoCount.value() > kQueryStopMostReferences)
        return completeRequest(irp, STATUS_UNSUCCESSFUL);
    mbStopPending = TRUE;
    return passDown(irp);
}

NTSTATUS KxKernelDevice::onCancelStopDevice(PIRP irp)
{
    if (mbStarted)
        mbStopPending = FALSE;
    return passDown(irp);
}

NTSTATUS KxKernelDevice::onQueryCapabilities(PIRP irp)
{
    sendDownSync(irp);
    PDEVICE_CAPABILITIES capabilities =
        IoGetCurrentIrpStackLocation(irp)->Parameters.DeviceCapabilities.Capabilities;
    if (capabilities) {
        capabilities->SurpriseRemovalOK = TRUE;
        capabilities->Removable = TRUE;
    }
    return completeRequest(irp, STATUS_SUCCESS);
}

void KxKernelDevice::setInterfaceState(bool enable, bool forget)
{
    if (!mSymbolicLinkName[0])
        return;
    UNICODE_STRING name;
    RtlInitUnicodeString(&name, mSymbolicLinkName);
    IoSetDeviceInterfaceState(&name, enable ? TRUE : FALSE);
    if (!enable && forget)
        mSymbolicLinkName[0] = 0;
}
