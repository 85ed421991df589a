// The pool of transfer slots of one isochronous stream. Reservation goes slot by slot in index
// order; the real-time side asks for the oldest slot that still waits for processing.
#include <new>

#include "kernel/device/usb_descriptors.h"
#include "kernel/streaming/kx_isoc_rb.h"

namespace {
// Start frames are compared across the 32-bit wrap of the frame counter.
bool frameBefore(ULONG a, ULONG b)
{
    return static_cast<LONG>(a - b) < 0;
}
} // namespace

void KxIsocRBPool::init(LONG count)
{
    if (count < kIsocPoolMinimum)
        count = kIsocPoolMinimum;
    if (count > kIsocPoolMaximum)
        count = kIsocPoolMaximum;
    mCount = count;
    mbHighSpeed = 0;
    mpPipe = nullptr;
    for (KxIsocRB& slot : mSlots)
        new (&slot) KxIsocRB();
}

bool KxIsocRBPool::allocate(bool highSpeedBus, CCHAR stackSize)
{
    mbHighSpeed = highSpeedBus;
    bool all = true;
    for (LONG i = 0; i < mCount; ++i)
        all = mSlots[i].allocate(highSpeedBus, stackSize) && all;
    return all;
}

void KxIsocRBPool::bindPipe(USBEndpoint* pipe)
{
    mpPipe = pipe;
    if (!pipe)
        return;
    for (LONG i = 0; i < mCount; ++i)
        mSlots[i].initForStream(pipe->mMaxPacketSize, mbHighSpeed && pipe->bInterval == 1);
}

KxIsocRB* KxIsocRBPool::reserve(ULONG sequence, ULONG startFrame, ULONG frames)
{
    for (LONG i = 0; i < mCount; ++i) {
        if (mSlots[i].reserve(sequence, startFrame, frames))
            return &mSlots[i];
    }
    return nullptr;
}

KxIsocRB* KxIsocRBPool::reserveIn(ULONG sequence, ULONG startFrame, ULONG packets, ULONG frames)
{
    for (LONG i = 0; i < mCount; ++i) {
        if (mSlots[i].reserveIn(sequence, startFrame, packets, mpPipe, frames))
            return &mSlots[i];
    }
    return nullptr;
}

KxIsocRB* KxIsocRBPool::oldestPending()
{
    KxIsocRB* oldest = nullptr;
    for (LONG i = 0; i < mCount; ++i) {
        KxIsocRB& slot = mSlots[i];
        if (!slot.isValid() || slot.mbDone)
            continue;
        if (!oldest || frameBefore(slot.mStartFrame, oldest->mStartFrame))
            oldest = &slot;
    }
    return oldest;
}

LONG KxIsocRBPool::countInUse() const
{
    LONG used = 0;
    for (LONG i = 0; i < mCount; ++i) {
        if (mSlots[i].isValid() && mSlots[i].isInUse())
            ++used;
    }
    return used;
}

bool KxIsocRBPool::hasPending() const
{
    for (LONG i = 0; i < mCount; ++i) {
        if (mSlots[i].isInUse()) {
            DbgPrint("...found pending KxIsocRB\n");
            return true;
        }
    }
    return false;
}

void KxIsocRBPool::resetAll()
{
    for (LONG i = 0; i < mCount; ++i)
        mSlots[i].reset();
}

void KxIsocRBPool::freeAll()
{
    for (LONG i = 0; i < mCount; ++i)
        mSlots[i].free();
    mCount = 0;
    mbHighSpeed = 0;
    mpPipe = nullptr;
}
