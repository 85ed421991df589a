// Power and system-control requests of the function device object. The device object is
// power-pageable, so its power requests arrive at PASSIVE_LEVEL; the callback of a requested
// device power request and the completion of the return to D0 run without the device mutex.
#include "kernel/device/kx_device.h"
#include "kernel/frame/kx_kernel_device.h"

namespace {

NTSTATUS completeRequest(PIRP irp, NTSTATUS status)
{
    irp->IoStatus.Status = status;
    irp->IoStatus.Information = 0;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return status;
}

DEVICE_POWER_STATE deviceStateFor(SYSTEM_POWER_STATE state)
{
    return state == PowerSystemWorking ? PowerDeviceD0 : PowerDeviceD3;
}

} // namespace

NTSTATUS NTAPI KxKernelDevice::DISPProcessPowerIrp(PDEVICE_OBJECT deviceObject, PIRP irp)
{
    KxKernelDevice* device = fromDeviceObject(deviceObject);
    if (!device)
        return dispatchChildRequest(deviceObject, irp, true);
    device->ioIncrement();
    KeDispatchLock lock;
    lock.lock(device, "KxKernelDevice::DISPProcessPowerIrp");
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    NTSTATUS status;
    if (stack->MinorFunction != IRP_MN_SET_POWER)
        status = device->passPowerDown(irp);
    else if (stack->Parameters.Power.Type == SystemPowerState)
        status = device->onSetSystemPower(irp, stack->Parameters.Power.State.SystemState);
    else
        status = device->onSetDevicePower(irp, stack->Parameters.Power.State.DeviceState);
    device->ioDecrement();
    return status;
}

NTSTATUS KxKernelDevice::passPowerDown(PIRP irp)
{
    PoStartNextPowerIrp(irp);
    IoSkipCurrentIrpStackLocation(irp);
    return PoCallDriver(m_pLowerDriver, irp);
}

// The system request waits for the device request that it causes; its callback completes it.
NTSTATUS KxKernelDevice::onSetSystemPower(PIRP irp, SYSTEM_POWER_STATE state)
{
    DEVICE_POWER_STATE wanted = deviceStateFor(state);
    if (wanted == mDevicePowerState)
        return passPowerDown(irp);
    mpPendingSystemPowerIrp = irp;
    ioIncrement();
    POWER_STATE deviceState;
    deviceState.DeviceState = wanted;
    IoMarkIrpPending(irp);
    NTSTATUS status = PoRequestPowerIrp(mpPhysicalDeviceObject, IRP_MN_SET_POWER, deviceState,
                                        onSystemPowerRequestDone, this, nullptr);
    if (status == STATUS_PENDING)
        return STATUS_PENDING;
    // No device request: the system request goes on unchanged. It stays marked pending, so the
    // answer to the caller is pending whatever the lower driver says.
    mpPendingSystemPowerIrp = nullptr;
    ioDecrement();
    passPowerDown(irp);
    return STATUS_PENDING;
}

VOID NTAPI KxKernelDevice::onSystemPowerRequestDone(PDEVICE_OBJECT, UCHAR, POWER_STATE,
                                                    PVOID context, PIO_STATUS_BLOCK ioStatus)
{
    auto* device = static_cast<KxKernelDevice*>(context);
    PIRP systemIrp = device->mpPendingSystemPowerIrp;
    device->mpPendingSystemPowerIrp = nullptr;
    if (systemIrp) {
        systemIrp->IoStatus.Status = ioStatus->Status;
        PoStartNextPowerIrp(systemIrp);
        completeRequest(systemIrp, ioStatus->Status);
    }
    device->ioDecrement();
}

// The way down holds one I/O reference until the return to D0 completes, taken only once.
NTSTATUS KxKernelDevice::onSetDevicePower(PIRP irp, DEVICE_POWER_STATE state)
{
    bool toD0 = setDevicePowerState(state);
    IoCopyCurrentIrpStackLocationToNext(irp);
    if (toD0) {
        IoSetCompletionRoutine(irp, PwrPowerIrp_CompletionToD0, this, TRUE, TRUE, TRUE);
    } else if (!mbPowerDownReference) {
        mbPowerDownReference = TRUE;
        ioIncrement();
    }
    PoStartNextPowerIrp(irp);
    NTSTATUS status = PoCallDriver(m_pLowerDriver, irp);
    DbgPrint("PoCallDriver(pKDEV->m_pLowerDriver, pIrp) returned 0x%08X\n", status);
    return status;
}

bool KxKernelDevice::setDevicePowerState(DEVICE_POWER_STATE state)
{
    mDevicePowerState = state;
    if (state == PowerDeviceD3) {
        ++mPowerDownCount;
        if (mpDevice)
            mpDevice->stopStreaming(true);
        detachWDM(false, true);
        unconfigureDevice();
        mbPoweredDown = TRUE;
    }
    if (state != PowerDeviceD0) {
        POWER_STATE reported;
        reported.DeviceState = state;
        PoSetPowerState(mpFunctionDeviceObject, DevicePowerState, reported);
    }
    return state == PowerDeviceD0;
}

// Up to DISPATCH_LEVEL. The port cycle waits for the hub, so it runs on the work thread; the
// device then enumerates again as a new device object.
NTSTATUS NTAPI KxKernelDevice::PwrPowerIrp_CompletionToD0(PDEVICE_OBJECT, PIRP irp, PVOID context)
{
    DbgPrint("KxKernelDevice::PwrPowerIrp_CompletionToD0");
    auto* device = static_cast<KxKernelDevice*>(context);
    if (irp->PendingReturned)
        IoMarkIrpPending(irp);
    device->mDevicePowerState = PowerDeviceD0;
    --device->mPowerDownCount;
    irp->IoStatus.Status = STATUS_SUCCESS;
    if (device->mbPowerDownReference) {
        device->mbPowerDownReference = FALSE;
        device->ioDecrement();
    }
    if (!device->postWork(WORK_CYCLE_PORT_AFTER_WAKE))
        DbgPrint("KxKernelDevice::PwrPowerIrp_CompletionToD0 - no port cycle\n");
    return STATUS_SUCCESS;
}

NTSTATUS NTAPI KxKernelDevice::DISPProcessSysControlIrp(PDEVICE_OBJECT deviceObject, PIRP irp)
{
    KxKernelDevice* device = fromDeviceObject(deviceObject);
    if (!device)
        return completeRequest(irp, STATUS_NOT_SUPPORTED);
    KeDispatchLock lock;
    lock.lock(device, "KxKernelDevice::DISPProcessSysControlIrp");
    device->ioIncrement();
    NTSTATUS status = device->sendDownSync(irp);
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    device->ioDecrement();
    return status;
}
