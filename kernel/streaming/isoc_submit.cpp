// Submission of the slots' isochronous requests to the USB stack. Up to DISPATCH_LEVEL: the
// real-time thread and the completion routines submit. A submit counts only when the lower driver
// answers STATUS_PENDING; the completion routine runs in every case once the stack is done.
#include "kernel/device/kx_device.h"
#include "kernel/frame/kx_kernel_device.h"
#include "kernel/streaming/kx_isoc_rb.h"

namespace {
// Keep-alive packets carry 4 zero bytes each.
constexpr ULONG kKeepAlivePacketBytes = 4;
} // namespace

bool KxKernelDevice::canSubmit(const KxIsocRB* slot, const USBEndpoint* pipe) const
{
    if (mpDevice && mpDevice->hasHardwareFailure())
        return false;
    if (!slot || !slot->buffer() || !slot->urb() || !slot->irp())
        return false;
    return pipe && pipe->mPipeHandle && m_pLowerDriver;
}

bool KxKernelDevice::passIsocRequest(KxIsocRB* slot, PIO_COMPLETION_ROUTINE completion)
{
    PIRP irp = slot->irp();
    IoReuseIrp(irp, STATUS_SUCCESS);
    PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
    next->MajorFunction = IRP_MJ_INTERNAL_DEVICE_CONTROL;
    next->Parameters.DeviceIoControl.IoControlCode = IOCTL_INTERNAL_USB_SUBMIT_URB;
    next->Parameters.Others.Argument1 = slot->urb();
    slot->mpUser = this;
    IoSetCompletionRoutine(irp, completion, slot, TRUE, TRUE, TRUE);
    ioIncrement();
    return IoCallDriver(m_pLowerDriver, irp) == STATUS_PENDING;
}

bool KxKernelDevice::submitIsocIn(KxIsocRB* slot, ULONG startFrame, UCHAR packets,
                                  USBEndpoint* pipe)
{
    if (!canSubmit(slot, pipe) || !slot->fitsInPackets(packets, KxIsocRB::inPacketBytes(pipe)))
        return false;
    slot->buildInUrb(startFrame, packets, pipe);
    return passIsocRequest(slot, &KxKernelDevice::isocReadComplete);
}

bool KxKernelDevice::submitFeedback(KxIsocRB* slot, ULONG startFrame, UCHAR packets,
                                    USBEndpoint* pipe)
{
    if (!canSubmit(slot, pipe) || !slot->fitsInPackets(packets, KxIsocRB::inPacketBytes(pipe)))
        return false;
    slot->buildInUrb(startFrame, packets, pipe);
    return passIsocRequest(slot, &KxKernelDevice::isocReadFeedbackComplete);
}

bool KxKernelDevice::submitIsocOut(KxIsocRB* slot, ULONG startFrame, UCHAR packets,
                                   const LONG* sizes, USBEndpoint* pipe)
{
    if (!canSubmit(slot, pipe) || !slot->buildOutUrb(startFrame, packets, sizes, pipe))
        return false;
    return passIsocRequest(slot, &KxKernelDevice::isocWriteComplete);
}

bool KxKernelDevice::submitIsocOut_Pure(KxIsocRB* slot, ULONG startFrame, UCHAR packets,
                                        const LONG* sizes, USBEndpoint* pipe)
{
    if (!canSubmit(slot, pipe) || !slot->buildOutUrb(startFrame, packets, sizes, pipe))
        return false;
    return passIsocRequest(slot, &KxKernelDevice::isocWriteComplete_Pure);
}

bool KxKernelDevice::submitIsocOut_CallbackBased(KxIsocRB* slot, ULONG startFrame, UCHAR packets,
                                                 const LONG* sizes, USBEndpoint* pipe)
{
    if (!canSubmit(slot, pipe) || !slot->buildOutUrb(startFrame, packets, sizes, pipe))
        return false;
    return passIsocRequest(slot, &KxKernelDevice::isocWriteComplete_CallbackBased);
}

// The slot's buffer was zeroed when it was allocated and is never written, so every keep-alive
// packet carries zeros.
bool KxKernelDevice::submitKeepAlive(KxIsocRB* slot, ULONG startFrame, UCHAR packets,
                                     USBEndpoint* pipe)
{
    LONG sizes[kIsocPacketsHighSpeed];
    if (packets > kIsocPacketsHighSpeed)
        return false;
    for (ULONG i = 0; i < packets; ++i)
        sizes[i] = kKeepAlivePacketBytes;
    if (!canSubmit(slot, pipe) || !slot->buildOutUrb(startFrame, packets, sizes, pipe))
        return false;
    return passIsocRequest(slot, &KxKernelDevice::isocWriteCompleteKeepAlive);
}
