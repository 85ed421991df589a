// Receiving. Three IN transfers stay in flight over four contexts: a completing transfer submits
// its successor before it frees its own context.
#include "midi/usb_midi_adapter.h"

#include <algorithm>

void USBMidiAdapterBase::receive(UsbTransfer* completed)
{
    USBD_PIPE_HANDLE pipe = mInPipe.PipeHandle;
    if (!pipe || !mTarget)
        return;
    if (completed)
        deliverPackets(completed->buffer(), completed->transferredBytes());
    for (auto& transfer : mIn) {
        if (!transfer.usable() || !transfer.tryAcquire())
            continue;
        PIRP irp = transfer.buildBulkIn(mInPipe.MaximumPacketSize, pipe);
        mInPending.increment();
        IoSetCompletionRoutine(irp, inComplete, &transfer, TRUE, TRUE, TRUE);
        IoCallDriver(mTarget, irp);
        cancelIfStopped(irp, mInPipe);
        return;
    }
}

// The length is the stack's answer: it is read once and kept within the buffer. Consecutive
// packets of one cable go to that cable's capture streams together.
void USBMidiAdapterBase::deliverPackets(const UCHAR* bytes, ULONG count)
{
    count = std::min(count, UsbTransfer::kBufferBytes);
    count -= count % kPacketBytes;
    ULONG runStart = 0;
    for (ULONG at = kPacketBytes; at <= count; at += kPacketBytes) {
        UCHAR cable = bytes[runStart] >> 4;
        if (at < count && (bytes[at] >> 4) == cable)
            continue;
        mCapture[cable].deliver(bytes + runStart, at - runStart);
        runStart = at;
    }
}

// Dispatch level. A failed or cancelled transfer gets no successor: the transfers come back with
// the next first running stream or the delayed start after a configuration.
NTSTATUS USBMidiAdapterBase::inComplete(PDEVICE_OBJECT device, PIRP irp, PVOID context)
{
    (void)device;
    auto* transfer = static_cast<UsbTransfer*>(context);
    USBMidiAdapterBase* owner = transfer->owner();
    if (!owner) {
        transfer->release();
        return STATUS_MORE_PROCESSING_REQUIRED;
    }
    if (!irp->PendingReturned) {
        transfer->release();
        dropPending(owner->mInPending, owner->mInIdle);
        return STATUS_MORE_PROCESSING_REQUIRED;
    }
    if (irp->Cancel || irp->IoStatus.Status != STATUS_SUCCESS)
        transfer->markCancelled();
    if (!transfer->cancelMarked())
        owner->receive(transfer);
    transfer->release();
    dropPending(owner->mInPending, owner->mInIdle);
    return STATUS_MORE_PROCESSING_REQUIRED;
}
