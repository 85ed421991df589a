#include "shared/kernel/ke_urb_sync.h"

#include "shared/kernel/ke_wait.h"

namespace {
constexpr LONG kWaitMs = 1000;
constexpr LONG kWaitId = 2;
constexpr LONG kCancelWaitId = 202;

// Two waits of a second each, so that one slow wait alone does not cancel the request.
NTSTATUS waitForCompletion(KEVENT* done)
{
    NTSTATUS status = KeWaitForEvent(done, kWaitMs, kWaitId);
    if (status == STATUS_TIMEOUT)
        status = KeWaitForEvent(done, kWaitMs, kWaitId);
    return status;
}
} // namespace

NTSTATUS submitUrbSync(PURB urb, PDEVICE_OBJECT lowerDevice)
{
    if (KeGetCurrentIrql() > PASSIVE_LEVEL)
        return STATUS_INVALID_LEVEL;
    if (!urb || !lowerDevice)
        return STATUS_INVALID_PARAMETER;

    KEVENT done;
    KeInitializeEvent(&done, NotificationEvent, FALSE);
    IO_STATUS_BLOCK ioStatus = {};
    PIRP irp = IoBuildDeviceIoControlRequest(IOCTL_INTERNAL_USB_SUBMIT_URB, lowerDevice, nullptr, 0,
                                             nullptr, 0, TRUE, &done, &ioStatus);
    if (!irp)
        return STATUS_INSUFFICIENT_RESOURCES;
    IoGetNextIrpStackLocation(irp)->Parameters.Others.Argument1 = urb;

    NTSTATUS status = IoCallDriver(lowerDevice, irp);
    if (status != STATUS_PENDING)
        return status;
    if (waitForCompletion(&done) == STATUS_SUCCESS)
        return STATUS_SUCCESS;

    // Timed out (or woken by an alert or APC): the request must end before its event and
    // status block on this stack go away.
    IoCancelIrp(irp);
    KeWaitForEvent(&done, -1, kCancelWaitId);
    return ioStatus.Status;
}
