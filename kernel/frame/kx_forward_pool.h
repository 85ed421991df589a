// The requests that carry the MIDI child's transfers to the USB stack below the kernel device.
// Created when the MIDI child starts and reused: forwarding never allocates.
#pragma once

#include "platform/kernel.h"

inline constexpr ULONG kMidiForwardSlots = 512;

struct KxForwardPool;

struct KxForwardSlot {
    volatile BOOLEAN mbBusy;
    PIRP mpIrp;                // stack size of the lower device + 1
    PIRP volatile mpClientIrp; // the client's request this one carries, while busy

    // PASSIVE_LEVEL. Cancels a busy slot's request and waits for it to come back; a request that
    // cannot be cancelled is forgotten (the lower driver may still own it).
    void cancel(KxForwardPool& pool);
};

// Acquire and release run at up to DISPATCH_LEVEL; the pass-down happens outside the child's
// spin lock (the client's completion routine may submit again at once).
struct KxForwardPool {
    ULONG mCount;
    KEVENT mCancelled; // set by a cancelled request when it comes back
    KxForwardSlot* mpSlots;
    ULONG mBytes; // of the slot array

    PIRP acquire(PIRP clientIrp);
    void release(PIRP irp);
    bool isIdle(PIRP irp) const;
    // The forwarding request that carries a client's request, or null.
    PIRP findForwarded(PIRP clientIrp) const;
    void cancelAll();

private:
    KxForwardSlot* slotOf(PIRP irp) const;
};
