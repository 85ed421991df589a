// The USB bus interface with the current frame, and the pipe aborts.
#include "kernel/device/kx_device.h"
#include "kernel/frame/kx_kernel_device.h"
#include "shared/kernel/ke_urb_sync.h"
#include "shared/kernel/ke_wait.h"

namespace {

constexpr ULONG kNoFrame = 0xFFFFFFFF;
constexpr LONG kQueryInterfaceWaitId = 11;

} // namespace

ULONG KxKernelDevice::getCurrentFrameNumber()
{
    if (mpDevice && mpDevice->hasHardwareFailure())
        return kNoFrame;
    if (!m_cBusInterface0.BusContext || !m_cBusInterface0.QueryBusTime)
        return kNoFrame;
    ULONG frame = 0;
    NTSTATUS status = m_cBusInterface0.QueryBusTime(m_cBusInterface0.BusContext, &frame);
    if (status == STATUS_SUCCESS)
        return frame;
    if (mpDevice)
        mpDevice->onHardwareDeviceFailure(status);
    return kNoFrame;
}

namespace {

// One interface query sent down on a request of our own; the request is reused by the caller.
NTSTATUS queryBusInterface(PIRP irp, PDEVICE_OBJECT lower, USHORT size, USHORT version, PVOID into)
{
    IoReuseIrp(irp, STATUS_NOT_SUPPORTED);
    PIO_STACK_LOCATION stack = IoGetNextIrpStackLocation(irp);
    stack->MajorFunction = IRP_MJ_PNP;
    stack->MinorFunction = IRP_MN_QUERY_INTERFACE;
    stack->Parameters.QueryInterface.InterfaceType = &USB_BUS_INTERFACE_USBDI_GUID;
    stack->Parameters.QueryInterface.Size = size;
    stack->Parameters.QueryInterface.Version = version;
    stack->Parameters.QueryInterface.Interface = static_cast<PINTERFACE>(into);
    stack->Parameters.QueryInterface.InterfaceSpecificData = nullptr;
    KEVENT done;
    KeInitializeEvent(&done, NotificationEvent, FALSE);
    IoSetCompletionRoutine(irp, KxKernelDevice::onSyncRequestComplete, &done, TRUE, TRUE, TRUE);
    if (IoCallDriver(lower, irp) == STATUS_PENDING)
        KeWaitForEvent(&done, -1, kQueryInterfaceWaitId);
    return irp->IoStatus.Status;
}

} // namespace

// PASSIVE_LEVEL, from the start sequence. A failed query leaves the interface zeroed, and the
// current frame is then unknown.
void KxKernelDevice::queryControllerInterface()
{
    if (m_cBusInterface0.BusContext) {
        DbgPrint("KxKernelDevice::queryControllerInterface() m_cBusInterface0.BusContext already "
                 "known\n");
        return;
    }
    if (!m_pLowerDriver)
        return;
    PIRP irp = IoAllocateIrp(m_pLowerDriver->StackSize + 1, FALSE);
    if (!irp)
        return;
    NTSTATUS status = queryBusInterface(irp, m_pLowerDriver, sizeof(m_cBusInterface0),
                                        USB_BUSIF_USBDI_VERSION_0, &m_cBusInterface0);
    if (NT_SUCCESS(status))
        status = queryBusInterface(irp, m_pLowerDriver, sizeof(m_cBusInterface1),
                                   USB_BUSIF_USBDI_VERSION_1, &m_cBusInterface1);
    if (NT_SUCCESS(status) && m_cBusInterface1.IsDeviceHighSpeed &&
        m_cBusInterface1.IsDeviceHighSpeed(m_cBusInterface1.BusContext) && mpDevice) {
        mpDevice->setHighSpeed();
        mbHighSpeed = TRUE;
    }
    IoFreeIrp(irp);
}

NTSTATUS KxKernelDevice::abortPipe(USBEndpoint* endpoint)
{
    if (!endpoint || !endpoint->mPipeHandle)
        return STATUS_SUCCESS;
    auto* urb = static_cast<PURB>(kxAllocZeroed(sizeof(_URB_PIPE_REQUEST)));
    if (!urb)
        return STATUS_INSUFFICIENT_RESOURCES;
    urb->UrbHeader.Length = sizeof(_URB_PIPE_REQUEST);
    urb->UrbHeader.Function = URB_FUNCTION_ABORT_PIPE;
    urb->UrbPipeRequest.PipeHandle = endpoint->mPipeHandle;
    NTSTATUS status = submitUrbSync(urb, m_pLowerDriver);
    kxFree(urb, sizeof(_URB_PIPE_REQUEST));
    return status;
}

NTSTATUS KxKernelDevice::stopAndAbortPipes()
{
    if (KeGetCurrentIrql() > PASSIVE_LEVEL)
        return STATUS_INVALID_LEVEL;
    if (!mpDevice)
        return STATUS_SUCCESS;
    mpDevice->stopStreaming(false);
    USBEndpoint* pipes[] = {mpDevice->inPipeFeedback(), mpDevice->outPipeKeepAlive(),
                            mpDevice->inPipeIsoc(), mpDevice->outPipe()};
    NTSTATUS status = STATUS_SUCCESS;
    for (USBEndpoint* pipe : pipes)
        status = abortPipe(pipe);
    return status;
}
