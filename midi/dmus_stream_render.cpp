// The render path: kernel events in, USB-MIDI packets into the cable's out queue. PutMessage can
// be entered on several threads and races with the retry timer's routine (dispatch level); the
// busy count lets exactly one of them run a pass.
#include "midi/dmus_stream.h"

#include "midi/usb_midi_adapter.h"
#include "shared/kernel/ke_wait.h"

namespace {
constexpr USHORT kPackageEvent = 0x0002;      // the event carries a list of events
constexpr LONGLONG kRetryDelay = -500'000;    // 50 ms, relative: the queue is full
constexpr LONGLONG kContendedDelay = -10'000; // 1 ms: another stream was writing the queue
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
    return InterlockedCompareExchangePointer(reinterpret_cast<PVOID volatile*>(&mIncoming), nullptr,
                                             nullptr) != nullptr;
}

// The busy count counts the requests for a pass. Whoever raises it from 0 runs the passes; every
// other caller leaves its request behind, and the runner goes round once more for each request
// that came while it worked. Nothing pushed just as a pass ends waits for the next event.
void DMusStream::runRenderPasses()
{
    if (InterlockedIncrement(&mRenderBusy) != 1)
        return;
    do {
        processRenderEvents();
    } while (InterlockedDecrement(&mRenderBusy) != 0);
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
    bool contended = InterlockedExchange(&mWriterBusy, 0) != 0;
    if (mHead && !mFlushing) {
        LARGE_INTEGER due;
        due.QuadPart = contended ? kContendedDelay : kRetryDelay;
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

// Passive level. A pass in progress stops at the flushing mark; the flush waits for it, holding
// the busy count itself while the queued events go back.
void DMusStream::flushRenderQueue()
{
    if (mFlushing)
        return;
    mFlushing = 1;
    KeCancelTimer(&mRetryTimer);
    while (InterlockedCompareExchange(&mRenderBusy, 1, 0) != 0)
        KeSleep(kFlushWaitMs);
    returnEvents(mHead);
    mHead = nullptr;
    mHeadOffset = 0;
    PVOID incoming =
        InterlockedExchangePointer(reinterpret_cast<PVOID volatile*>(&mIncoming), nullptr);
    returnEvents(reversed(static_cast<PDMUS_KERNEL_EVENT>(incoming)));
    mFlushing = 0;
    while (InterlockedDecrement(&mRenderBusy) != 0)
        processRenderEvents(); // requests that came meanwhile
}

void DMusStream::returnEvents(PDMUS_KERNEL_EVENT events)
{
    if (events)
        mAllocator->PutMessage(events);
}
