// The hub's port operations and the completion routine of every request that the driver sends
// down and waits for.
#include "kernel/frame/kx_kernel_device.h"
#include "shared/kernel/ke_wait.h"

namespace {
constexpr LONG kPortWaitId = 21;
} // namespace

NTSTATUS NTAPI KxKernelDevice::onSyncRequestComplete(PDEVICE_OBJECT, PIRP, PVOID context)
{
    KeSetEvent(static_cast<PKEVENT>(context), IO_NO_INCREMENT, FALSE);
    return STATUS_MORE_PROCESSING_REQUIRED;
}

// PASSIVE_LEVEL. The I/O manager owns and frees the request; its status block is final once the
// event is set.
NTSTATUS KxKernelDevice::sendPortRequest(ULONG ioControlCode, PVOID argument)
{
    if (!m_pLowerDriver)
        return STATUS_NO_SUCH_DEVICE;
    KEVENT done;
    KeInitializeEvent(&done, NotificationEvent, FALSE);
    IO_STATUS_BLOCK ioStatus{};
    PIRP irp = IoBuildDeviceIoControlRequest(ioControlCode, m_pLowerDriver, nullptr, 0, nullptr, 0,
                                             TRUE, &done, &ioStatus);
    if (!irp)
        return STATUS_INSUFFICIENT_RESOURCES;
    IoGetNextIrpStackLocation(irp)->Parameters.Others.Argument1 = argument;
    NTSTATUS status = IoCallDriver(m_pLowerDriver, irp);
    if (ioControlCode == IOCTL_INTERNAL_USB_CYCLE_PORT)
        DbgPrint("IoCallDriver cycle port returned :%08X\n", status);
    if (status == STATUS_PENDING) {
        KeWaitForEvent(&done, -1, kPortWaitId);
        status = ioStatus.Status;
    }
    return status;
}

NTSTATUS KxKernelDevice::getPortStatus(ULONG* portStatus)
{
    *portStatus = 0;
    return sendPortRequest(IOCTL_INTERNAL_USB_GET_PORT_STATUS, portStatus);
}

NTSTATUS KxKernelDevice::resetPort()
{
    return sendPortRequest(IOCTL_INTERNAL_USB_RESET_PORT, nullptr);
}

// The device leaves the bus and enumerates again as a new device.
NTSTATUS KxKernelDevice::cyclePort()
{
    DbgPrint("before IoCallDriver cycle port\n");
    return sendPortRequest(IOCTL_INTERNAL_USB_CYCLE_PORT, nullptr);
}
