#include "midi/dmus_stream.h"

#include "midi/dmus_miniport.h"
#include "midi/midi_ids.h"
#include "midi/usb_midi_adapter.h"

DMusStream::DMusStream(DMusMiniport* miniport, USBMidiAdapter* adapter, ULONG cable, bool capture,
                       PAllocatorMXF allocator, PPORTDMUS port, PMASTERCLOCK masterClock)
    : mMiniport(miniport), mAdapter(adapter), mCable(cable), mCapture(capture ? 1 : 0),
      mAllocator(allocator), mSink(allocator), mMasterClock(masterClock), mPort(port)
{
    addRef();
    mMiniport->AddRef();
    if (mAdapter)
        mAdapter->addRef();
    mAllocator->AddRef();
    mMasterClock->AddRef();
    if (mPort)
        mPort->AddRef();
    mBuilder.init(mAdapter, this, USBMidiAdapterBase::on_MIDI_SEND_MSG, mCable);
    mInQueue.clear();
    KeInitializeTimer(&mRetryTimer);
    KeInitializeDpc(&mRetryDpc, retryTimerDpc, this);
    if (NT_SUCCESS(PcNewServiceGroup(&mServiceGroup, nullptr)) && mPort)
        mPort->RegisterServiceGroup(mServiceGroup);
}

DMusStream::~DMusStream()
{
    if (mAdapter)
        mAdapter->unregisterStream(this);
    flushRenderQueue();
    // A retry that fired before the timer was cancelled may still be queued.
    KeFlushQueuedDpcs();
    mMiniport->streamGone(isCapture());
    mMiniport->Release();
    if (mAdapter)
        mAdapter->release();
    mAllocator->Release();
    mMasterClock->Release();
    if (mServiceGroup)
        mServiceGroup->Release();
    if (mPort)
        mPort->Release();
}

NTSTATUS DMusStream::QueryInterface(REFIID iid, PVOID* object)
{
    if (!object)
        return STATUS_INVALID_PARAMETER;
    if (IsEqualGUID(iid, MidiIds::kUnknown) || IsEqualGUID(iid, MidiIds::kMxf)) {
        *object = static_cast<IMXF*>(this);
        AddRef();
        return STATUS_SUCCESS;
    }
    *object = nullptr;
    return STATUS_INVALID_PARAMETER;
}

// Passive level, from the port.
NTSTATUS DMusStream::SetState(KSSTATE state)
{
    if (state == mState)
        return STATUS_SUCCESS;
    switch (state) {
    case KSSTATE_STOP:
    case KSSTATE_ACQUIRE:
    case KSSTATE_PAUSE:
        mState = state;
        setRunning(false);
        break;
    case KSSTATE_RUN:
        mState = state;
        resetCapture();
        setRunning(true);
        runRenderPasses(); // events that arrived before the run
        break;
    default:
        setRunning(false);
        mState = state;
        break;
    }
    return STATUS_SUCCESS;
}

void DMusStream::setRunning(bool running)
{
    if (!running)
        flushRenderQueue();
    UCHAR mark = running ? 1 : 0;
    if (mRunning == mark)
        return;
    mRunning = mark;
    if (!mAdapter)
        return;
    if (running)
        mAdapter->registerStream(this);
    else
        mAdapter->unregisterStream(this);
}

NTSTATUS DMusStream::PutMessage(PDMUS_KERNEL_EVENT events)
{
    if (isCapture()) {
        if (mAllocator)
            processCapturePackets();
        return STATUS_SUCCESS;
    }
    if (!events)
        return STATUS_SUCCESS;
    if (mFlushing || !mAdapter) {
        mAllocator->PutMessage(events);
        return STATUS_SUCCESS;
    }
    pushIncoming(events);
    runRenderPasses();
    return STATUS_SUCCESS;
}

NTSTATUS DMusStream::ConnectOutput(PMXF sink)
{
    if (!isCapture() || !sink || mSink != mAllocator)
        return STATUS_UNSUCCESSFUL;
    mSink = sink;
    return STATUS_SUCCESS;
}

NTSTATUS DMusStream::DisconnectOutput(PMXF sink)
{
    if (!isCapture() || (sink && sink != mSink))
        return STATUS_UNSUCCESSFUL;
    mSink = mAllocator;
    return STATUS_SUCCESS;
}
