// The removal and the surprise removal of the function device object.
#include "kernel/device/kx_device.h"
#include "kernel/frame/kx_kernel_device.h"
#include "shared/kernel/ke_wait.h"

namespace {

constexpr LONG kDrainWaits = 10;
constexpr LONG kDrainWaitMs = 2000;
constexpr LONG kDrainWaitId = 41;

} // namespace

// Without the device mutex, so that dispatch routines still running can finish. A handle that
// stays open past the last wait is given up on.
void KxKernelDevice::waitForIoToDrain()
{
    for (LONG i = 0; i < kDrainWaits; ++i) {
        if (KeWaitForEvent(&mRemoveEvent, kDrainWaitMs, kDrainWaitId) == STATUS_SUCCESS)
            return;
    }
}

// The object is deleted at the end: nothing may touch it after this returns.
NTSTATUS KxKernelDevice::onRemoveDevice(PIRP irp, KeDispatchLock& lock)
{
    DbgPrint("IRP_MN_REMOVE_DEVICE\n");
    mbRemoveInProgress = TRUE;
    detachWDM(true, true);
    if (mpDevice)
        mpDevice->closeAllFiles();
    cancelChildRequests();
    freeMidiForwardPool();
    stopAndAbortPipes();
    stopDevice();
    removeChildren();

    ioDecrement(); // the handler's own reference
    mbRemoved = TRUE;
    irp->IoStatus.Status = STATUS_SUCCESS;
    NTSTATUS status = passDown(irp);
    ioDecrement(); // the base reference of AddDevice
    releaseBusInterfaces();
    lock.unlock();
    waitForIoToDrain();

    shutdown();
    releaseBusInterfaces();
    PDEVICE_OBJECT fdo = mpFunctionDeviceObject;
    if (m_pLowerDriver)
        IoDetachDevice(m_pLowerDriver);
    mpFunctionDeviceObject = nullptr;
    IoDeleteDevice(fdo);
    return status;
}

// The device has gone from the bus: everything that could still reach it ends here, and the
// removal follows once the last handle is closed.
NTSTATUS KxKernelDevice::onSurpriseRemoval(PIRP irp)
{
    DbgPrint("IRP_MN_SURPRISE_REMOVAL\n");
    m_bSurpriseRemovalCalled = TRUE;
    detachWDM(true, true);
    notifyMidiClientRemoved();
    if (mpDevice)
        mpDevice->closeAllFiles();
    stopAndAbortPipes();
    stopDevice();
    setInterfaceState(false, true);
    sendDownSync(irp);
    irp->IoStatus.Status = STATUS_SUCCESS;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return STATUS_SUCCESS;
}
