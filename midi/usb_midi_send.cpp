// The send cycle. At most one runs at a time: the OUT pending count is its token (taken by the
// kick that raises it from 0) and also counts the OUT transfers in flight. The cycle goes on in
// the completion of each transfer, which gathers the next one into the other context.
#include "midi/usb_midi_adapter.h"

// Any IRQL up to dispatch: the render path, completions, stream registration.
void USBMidiAdapterBase::kickSend()
{
    if (mOutPending.increment() == 1) {
        bool idle = sendPending(nullptr);
        endSendToken(idle);
    } else {
        mOutPending.decrement(); // the running cycle picks the new packets up
    }
}

// With the token. Answers true when the queues were found empty with a context in hand: packets
// queued since then may have been kicked while the token was held, and are looked for again.
// Without a free context the packets stay queued for the next cycle.
bool USBMidiAdapterBase::sendPending(UsbTransfer* completed)
{
    (void)completed; // still busy, so the other context is taken
    USBD_PIPE_HANDLE pipe = mOutPipe.PipeHandle;
    if (!mTarget || !pipe)
        return false;
    UsbTransfer* transfer = acquireOutTransfer();
    if (!transfer)
        return false;
    ULONG length = gatherPackets(transfer->buffer(), UsbTransfer::kBufferBytes);
    if (length == 0) {
        transfer->release();
        return true;
    }
    PIRP irp = transfer->buildBulkOut(length, pipe);
    mOutPending.increment(); // for the transfer, until its completion ends it
    IoSetCompletionRoutine(irp, outComplete, transfer, TRUE, TRUE, TRUE);
    IoCallDriver(mTarget, irp);
    cancelIfStopped(irp, mOutPipe);
    return false;
}

UsbTransfer* USBMidiAdapterBase::acquireOutTransfer()
{
    for (auto& transfer : mOut) {
        if (transfer.usable() && transfer.tryAcquire())
            return &transfer;
    }
    return nullptr;
}

// Passes over the cables in order, one packet from each cable that has one per pass, so that the
// cables share the transfer in turn.
ULONG USBMidiAdapterBase::gatherPackets(UCHAR* buffer, ULONG capacity)
{
    ULONG gathered = 0;
    bool found = true;
    while (found && gathered + kPacketBytes <= capacity) {
        found = false;
        for (ULONG cable = 0; cable < kCables && gathered + kPacketBytes <= capacity; ++cable) {
            MidiRing* queue = mRender[cable].outQueue();
            if (!queue || queue->byteCount() < kPacketBytes)
                continue;
            gathered += queue->get(buffer + gathered, kPacketBytes);
            found = true;
        }
    }
    return gathered;
}

bool USBMidiAdapterBase::anyPacketQueued()
{
    for (auto& array : mRender) {
        MidiRing* queue = array.outQueue();
        if (queue && queue->byteCount() >= kPacketBytes)
            return true;
    }
    return false;
}

// Gives back the caller's token. A packet queued just as the cycle found nothing was kicked while
// the token was still held; it is picked up here instead of waiting for the next kick.
void USBMidiAdapterBase::endSendToken(bool retryNewPackets)
{
    if (mOutPending.decrement() != 0)
        return;
    if (retryNewPackets && mOutPipe.PipeHandle && anyPacketQueued()) {
        kickSend();
        return;
    }
    KeSetEvent(&mOutIdle, IO_NO_INCREMENT, FALSE);
}

// Dispatch level. The status of an OUT transfer is not looked at. The context is released before
// the token goes, so that nobody waiting for the cycle to end finds it still busy.
NTSTATUS USBMidiAdapterBase::outComplete(PDEVICE_OBJECT device, PIRP irp, PVOID context)
{
    (void)device;
    (void)irp;
    auto* transfer = static_cast<UsbTransfer*>(context);
    USBMidiAdapterBase* owner = transfer->owner();
    if (!owner) {
        transfer->release();
        return STATUS_MORE_PROCESSING_REQUIRED;
    }
    bool idle = false;
    if (!transfer->cancelMarked())
        idle = owner->sendPending(transfer);
    transfer->release();
    owner->endSendToken(idle);
    return STATUS_MORE_PROCESSING_REQUIRED;
}
