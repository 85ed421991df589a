// Completion routines of the isochronous data requests. DISPATCH_LEVEL in the USB stack's
// context, possibly on several processors at once. The request belongs to its slot and is reused,
// so every routine answers STATUS_MORE_PROCESSING_REQUIRED.
#include "kernel/device/kx_device.h"
#include "kernel/frame/ke_work_thread.h"
#include "kernel/frame/kx_kernel_device.h"
#include "kernel/streaming/kx_isoc_rb.h"

namespace {

using OutHandler = void (KxDevice::*)(KxIsocRB*);

bool isDeviceGone(NTSTATUS status)
{
    return status == STATUS_DEVICE_NOT_CONNECTED || status == STATUS_INVALID_PARAMETER;
}

// A packet that the device did not answer inside a failed request.
bool deviceStoppedResponding(PIRP irp, const KxIsocRB* slot)
{
    if (irp->IoStatus.Status != STATUS_UNSUCCESSFUL)
        return false;
    const _URB_ISOCH_TRANSFER& urb = slot->urb()->UrbIsochronousTransfer;
    ULONG packets =
        urb.NumberOfPackets < slot->mPacketCapacity ? urb.NumberOfPackets : slot->mPacketCapacity;
    for (ULONG i = 0; i < packets; ++i) {
        if (urb.IsoPacket[i].Status == USBD_STATUS_DEV_NOT_RESPONDING)
            return true;
    }
    return false;
}

// The submitter of a slot, when it is still the live device.
KxKernelDevice* ownerOf(PVOID context)
{
    KxIsocRB* slot = static_cast<KxIsocRB*>(context);
    KxKernelDevice* owner = slot ? slot->user() : nullptr;
    return owner && owner->isSelf(owner) ? owner : nullptr;
}

NTSTATUS writeComplete(PIRP irp, PVOID context, OutHandler handler, const char* notStartedText)
{
    KxKernelDevice* owner = ownerOf(context);
    if (!owner)
        return STATUS_MORE_PROCESSING_REQUIRED;
    KxIsocRB* slot = static_cast<KxIsocRB*>(context);
    KxDevice* device = owner->device();
    NTSTATUS status = irp->IoStatus.Status;
    if (isDeviceGone(status)) {
        device->onHardwareDeviceFailure(status);
        slot->release();
    } else if (device->isStreamingStarted()) {
        if (status == STATUS_CANCELLED)
            slot->release();
        else
            (device->*handler)(slot);
    } else {
        DbgPrint(notStartedText);
        slot->release();
    }
    owner->ioDecrement();
    return STATUS_MORE_PROCESSING_REQUIRED;
}

} // namespace

NTSTATUS NTAPI KxKernelDevice::isocReadComplete(PDEVICE_OBJECT, PIRP irp, PVOID context)
{
    KxKernelDevice* owner = ownerOf(context);
    if (!owner)
        return STATUS_MORE_PROCESSING_REQUIRED;
    KxIsocRB* slot = static_cast<KxIsocRB*>(context);
    KxDevice* device = owner->mpDevice;
    NTSTATUS status = irp->IoStatus.Status;
    if (!device->isStreamingStarted()) {
        DbgPrint("KxKernelDevice::isocReadComplete !m_bStreamingStarted\n");
        slot->release();
    } else if (isDeviceGone(status)) {
        device->onHardwareDeviceFailure(status);
        slot->release();
        device->stopStreaming(false);
        owner->postWork(WORK_STOP_STREAM_AFTER_HW_ERROR);
    } else {
        if (deviceStoppedResponding(irp, slot))
            device->onHardwareDeviceFailure(static_cast<NTSTATUS>(USBD_STATUS_DEV_NOT_RESPONDING));
        else
            device->onIsocInComplete(slot);
        slot->release();
    }
    owner->ioDecrement();
    return STATUS_MORE_PROCESSING_REQUIRED;
}

NTSTATUS NTAPI KxKernelDevice::isocWriteComplete(PDEVICE_OBJECT, PIRP irp, PVOID context)
{
    return writeComplete(irp, context, &KxDevice::onIsocOutComplete,
                         "KxKernelDevice::isocWriteComplete !m_bStreamingStarted\n");
}

NTSTATUS NTAPI KxKernelDevice::isocWriteComplete_Pure(PDEVICE_OBJECT, PIRP irp, PVOID context)
{
    return writeComplete(irp, context, &KxDevice::onIsocOutComplete_Pure,
                         "KxKernelDevice::isocWriteComplete_Pure !m_bStreamingStarted\n");
}

NTSTATUS NTAPI KxKernelDevice::isocWriteComplete_CallbackBased(PDEVICE_OBJECT, PIRP irp,
                                                               PVOID context)
{
    return writeComplete(irp, context, &KxDevice::onIsocOutComplete_CallbackBased,
                         "KxKernelDevice::isocWriteComplete_CallbackBased !m_bStreamingStarted\n");
}
