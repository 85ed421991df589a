// The render path: kernel events in, USB-MIDI packets into the cable's out queue. PutMessage can
// be entered on several threads and races with the retry timer's routine (dispatch level); the
// busy count lets exactly one of them run a pass.
#include "midi/dmus_stream.h"

#include "midi/usb_midi_adapter.h"
#include "shared/kernel/ke_wait.h"

namespace {
constexpr USHORT kPackageEvent = 0x0002; // the event carries a list of events
constexpr LONGLONG kRetryDelay = -500'000; // 50 ms, relative
constexpr LONG kFlushTries = 11;
constexpr LONG kFlushWaitMs = 50;

PDMUS_KERNEL_EVENT lastOf(PDMUS_KERNEL_EVENT events)
{
    while (events->pNextEvt)
        events = events->pNextEvt;
    return events;
}

PDMUS_KERNEL_EVENT reversed(PDMUS_KERNEL_EVENT events)
{
    PDMUS_KERNEL_EVENT result = nullptr;
    while (events) {
        PDMUS_KERNEL_EVENT next = events->pNextEvt;
        events->pNextEvt = result;
        result = events;
        events = next;
    }
    return result;
}

} // namespace

// The chain goes onto the stack reversed, so that reversing the whole stack later gives every
// chain back in its own order, the chains in the order they came.
void DMusStream::pushIncoming(PDMUS_KERNEL_EVENT events)
{
    PDMUS_KERNEL_EVENT first = events;
    PDMUS_KERNEL_EVENT top = reversed(events);
    PVOID seen = mIncoming;
    for (;;) {
        first->pNextEvt = static_cast<PDMUS_KERNEL_EVENT>(seen);
        PVOID was = InterlockedCompareExchangePointer(reinterpret_cast<PVOID volatile*>(&mIncoming),
                                                      top, seen);
        if (was == seen)
            return;
        seen = was;
    }
}

bool DMusStream::incomingPending()
{
    return InterlockedCompareExchangePointer(reinterpret_cast<PVOID volatile*>(&mIncoming),
                                             nullptr, nullptr) != nullptr;
}

// Events pushed just as a pass ends find the busy count still taken; the pass that ends looks
// for them once more, so that they do not wait for the next event or retry.
void DMusStream::runRenderPasses()
{
    do {
        if (mRenderBusy.increment() != 1) {
            mRenderBusy.decrement();
            return;
        }
        processRenderEvents();
        mRenderBusy.decrement();
    } while (mState == KSSTATE_RUN && !mFlushing && incomingPending());
}

PDMUS_KERNEL_EVENT DMusStream::takeNextEvent()
{
    PVOID incoming =
        InterlockedExchangePointer(reinterpret_cast<PVOID volatile*>(&mIncoming), nullptr);
    PDMUS_KERNEL_EVENT arrived = reversed(static_cast<PDMUS_KERNEL_EVENT>(incoming));
    if (arrived) {
        if (mHead)
            lastOf(mHead)->pNextEvt = arrived;
        else
            mHead = arrived;
    }
    PDMUS_KERNEL_EVENT event = mHead;
    if (event) {
        mHead = event->pNextEvt;
        event->pNextEvt = nullptr;
    }
    return event;
}

void DMusStream::pushFront(PDMUS_KERNEL_EVENT events)
{
    if (!events)
        return;
    lastOf(events)->pNextEvt = mHead;
    mHead = events;
}

// With the busy count. Presentation times are not used: every event is rendered when processed.
void DMusStream::processRenderEvents()
{
    if (mState != KSSTATE_RUN)
        return;
    PDMUS_KERNEL_EVENT done = nullptr;
    PDMUS_KERNEL_EVENT event = takeNextEvent();
    while (event) {
        if (mFlushing || !renderEvent(event)) {
            pushFront(event);
            break;
        }
        event->pNextEvt = done;
        done = event;
        event = takeNextEvent();
    }
    if (done)
        mAllocator->PutMessage(reversed(done));
    if (mHead && !mFlushing) {
        LARGE_INTEGER due;
        due.QuadPart = kRetryDelay;
        KeSetTimer(&mRetryTimer, due, &mRetryDpc);
    }
}

// False when the packet builder stopped inside the event. The event itself never changes: the
// bytes already built are counted in mHeadOffset, so the rest is what is sent next and the
// event goes back to the allocator with its buffer as it came.
bool DMusStream::renderEvent(PDMUS_KERNEL_EVENT event)
{
    if (event->usFlags & kPackageEvent) {
        PDMUS_KERNEL_EVENT inner = event->uData.pPackageEvt;
        event->uData.pPackageEvt = nullptr;
        pushFront(inner);
        return true;
    }
    const UCHAR* bytes =
        event->cbEvent <= sizeof(PBYTE) ? event->uData.abData : event->uData.pbData;
    ULONG left = event->cbEvent > mHeadOffset ? event->cbEvent - mHeadOffset : 0;
    ULONG taken = bytes ? mBuilder.parseBytes(bytes + mHeadOffset, left) : left;
    if (taken < left) {
        mHeadOffset += taken;
        return false;
    }
    mHeadOffset = 0;
    return true;
}

void DMusStream::retryTimerDpc(PKDPC dpc, PVOID context, PVOID argument1, PVOID argument2)
{
    (void)dpc;
    (void)argument1;
    (void)argument2;
    auto* stream = static_cast<DMusStream*>(context);
    if (stream->mHead || stream->incomingPending())
        stream->runRenderPasses();
}

// Passive level. A pass in progress is given time to end; the queued events go back.
void DMusStream::flushRenderQueue()
{
    if (mFlushing)
        return;
    mFlushing = 1;
    KeCancelTimer(&mRetryTimer);
    bool holding = false;
    for (LONG attempt = 0; attempt < kFlushTries && !holding; ++attempt) {
        holding = mRenderBusy.increment() == 1;
        if (!holding) {
            mRenderBusy.decrement();
            KeSleep(kFlushWaitMs);
        }
    }
    returnEvents(mHead);
    mHead = nullptr;
    mHeadOffset = 0;
    PVOID incoming =
        InterlockedExchangePointer(reinterpret_cast<PVOID volatile*>(&mIncoming), nullptr);
    returnEvents(reversed(static_cast<PDMUS_KERNEL_EVENT>(incoming)));
    if (holding)
        mRenderBusy.decrement();
    else
        mRenderBusy.reset();
    mFlushing = 0;
}

void DMusStream::returnEvents(PDMUS_KERNEL_EVENT events)
{
    if (events)
        mAllocator->PutMessage(events);
}
