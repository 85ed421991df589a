#include "midi/usb_midi_adapter.h"

#include "midi/dmus_stream.h"
#include "shared/kernel/ke_wait.h"

namespace {
constexpr LONG kIdleWaits = 10;
constexpr LONG kIdleWaitMs = 1000;
constexpr LONG kIdleWaitId = 8;
} // namespace

void USBMidiAdapterBase::init(TermCallback onTerm, PDEVICE_OBJECT target)
{
    mRefs.reset();
    mRefs.increment();
    mTermCallback = onTerm;
    mTarget = target;
    if (mTarget)
        ObReferenceObject(mTarget);
    RtlZeroMemory(&mInPipe, sizeof(mInPipe));
    RtlZeroMemory(&mOutPipe, sizeof(mOutPipe));
    KeInitializeEvent(&mInIdle, NotificationEvent, FALSE);
    KeInitializeEvent(&mOutIdle, NotificationEvent, FALSE);
    for (ULONG cable = 0; cable < kCables; ++cable) {
        mCapture[cable].init(false);
        mRender[cable].init(true); // a cable without its queue drops its packets
    }
    if (!mTarget)
        return;
    for (auto& transfer : mIn)
        transfer.init(this, mTarget, UsbTransfer::kBufferBytes);
    for (auto& transfer : mOut)
        transfer.init(this, mTarget, UsbTransfer::kBufferBytes);
}

LONG USBMidiAdapterBase::release()
{
    LONG count = mRefs.decrement();
    if (count == 0) {
        term();
        delete this;
    }
    return count;
}

void USBMidiAdapterBase::term()
{
    DbgPrint("USBMidiAdapterBase::term :%p\n", this);
    if (mTerminated)
        return;
    mTerminated = TRUE;
    cancelTransfers(true);
    if (mTermCallback)
        mTermCallback(this);
    for (auto& transfer : mIn)
        transfer.term();
    for (auto& transfer : mOut)
        transfer.term();
    if (mTarget)
        ObDereferenceObject(mTarget);
    mTarget = nullptr;
    if (mLinkIrp)
        IoFreeIrp(mLinkIrp);
    mLinkIrp = nullptr;
}

bool USBMidiAdapterBase::allocLinkIrp()
{
    if (mLinkIrp || !mTarget)
        return false;
    mLinkIrp = IoAllocateIrp(mTarget->StackSize, FALSE);
    return mLinkIrp != nullptr;
}

void USBMidiAdapterBase::setPipes(const USBD_PIPE_INFORMATION& in, const USBD_PIPE_INFORMATION& out)
{
    mInPipe = in;
    mOutPipe = out;
}

// The pipes are forgotten first, so that no completion starts a successor; the out queues go
// only once no send cycle can be reading them.
void USBMidiAdapterBase::cancelTransfers(bool freeOutQueues)
{
    mInPipe.PipeHandle = nullptr;
    mOutPipe.PipeHandle = nullptr;
    for (auto& transfer : mIn)
        transfer.cancel();
    for (auto& transfer : mOut)
        transfer.cancel();
    waitIdle(mInPending, mInIdle);
    waitIdle(mOutPending, mOutIdle);
    if (freeOutQueues) {
        for (auto& array : mRender)
            array.freeOutQueue();
    }
}

// Passive level. The event may still be set from an earlier fall to 0: it is cleared before each
// wait, and the count looked at after clearing.
void USBMidiAdapterBase::waitIdle(KeAtomicCounter& count, KEVENT& idle)
{
    for (LONG wait = 0; wait < kIdleWaits && count.value() > 0; ++wait) {
        KeClearEvent(&idle);
        if (count.value() <= 0)
            break;
        KeWaitForEvent(&idle, kIdleWaitMs, kIdleWaitId);
    }
}

// Transfers stopping raced with this submission: the pipe was forgotten after it was read, so
// the cancellation may have missed the request. Cancelling it again does no harm.
void USBMidiAdapterBase::cancelIfStopped(PIRP irp, const USBD_PIPE_INFORMATION& pipe)
{
    if (!pipe.PipeHandle)
        IoCancelIrp(irp);
}

void USBMidiAdapterBase::dropPending(KeAtomicCounter& count, KEVENT& idle)
{
    if (count.decrement() == 0)
        KeSetEvent(&idle, IO_NO_INCREMENT, FALSE);
}

DmusStreamArray* USBMidiAdapterBase::arrayOf(DMusStream* stream)
{
    ULONG cable = stream->cable();
    if (cable >= kCables)
        return nullptr;
    return stream->isCapture() ? &mCapture[cable] : &mRender[cable];
}

void USBMidiAdapterBase::registerStream(DMusStream* stream)
{
    DmusStreamArray* array = arrayOf(stream);
    if (array && array->add(stream)) {
        onStreamRunning(true);
        kickSend();
    }
}

void USBMidiAdapterBase::unregisterStream(DMusStream* stream)
{
    DmusStreamArray* array = arrayOf(stream);
    if (array && array->remove(stream))
        onStreamRunning(false);
}

// The first running stream, render or capture, starts the IN transfers.
void USBMidiAdapterBase::onStreamRunning(bool running)
{
    if (!running) {
        mRunningStreams.decrement();
        return;
    }
    if (mRunningStreams.increment() == 1) {
        for (ULONG i = 0; i < kInFlight; ++i)
            receive(nullptr);
    }
}

// Dispatch level (the delayed start after a new configuration).
void USBMidiAdapterBase::restartReceive()
{
    if (mRunningStreams.value() <= 0)
        return;
    bool capturing = false;
    for (auto& array : mCapture)
        capturing = capturing || array.hasStreams();
    if (!capturing)
        return;
    for (ULONG i = 0; i < kInFlight; ++i)
        receive(nullptr);
}

bool USBMidiAdapterBase::on_MIDI_SEND_MSG(TgMidiMsgData* message)
{
    if (!message) {
        DbgPrint("USBMidiAdapterBase::on_MIDI_SEND_MSG - pTgMidiMsgData is NULL\n");
        return true;
    }
    USBMidiAdapterBase* adapter = message->mpAdapter;
    if (!adapter) {
        DbgPrint("USBMidiAdapterBase::on_MIDI_SEND_MSG - pUSBMidiAdapter is NULL\n");
        return true;
    }
    if (!message->mpStream) {
        DbgPrint("USBMidiAdapterBase::on_MIDI_SEND_MSG - pDMusStream is NULL\n");
        return true;
    }
    ULONG cable = message->mpStream->cable();
    if (cable >= kCables)
        return true;
    if (!adapter->mRender[cable].onMidiOut(message))
        return false;
    adapter->kickSend();
    return true;
}
