// The work thread of one kernel device: completion routines and the real-time thread post
// one-byte job codes, which the thread runs at PASSIVE_LEVEL under the device mutex.
#pragma once

#include "platform/kernel.h"
#include "shared/kernel/ke_byte_fifo.h"

class KxKernelDevice;

enum KxWorkCode : UCHAR {
    WORK_TIMED_CALL_ATTACH_MME = 3,      // the MME client asked to be told when it may attach
    WORK_RESTART_WZ_IN_PIPE = 4,         // a small family's IN pipe halted while streaming
    WORK_RESTART_STREAM = 5,             // feedback errors, or a late re-issue of a request
    WORK_RESET_REQUEST = 6,              // the isochronous input error policy
    WORK_STOP_STREAM_AFTER_HW_ERROR = 7, // an IN or feedback completion saw a hardware error
    // The return to D0 completes at raised level; the port is cycled here, at PASSIVE_LEVEL.
    WORK_CYCLE_PORT_AFTER_WAKE = 8,
};

using KeWorkCallback = void (*)(UCHAR code, KxKernelDevice* owner);

class KeWorkThread {
public:
    // PASSIVE_LEVEL.
    bool start(KeWorkCallback callback, KxKernelDevice* owner);
    // Up to DISPATCH_LEVEL; posters are serialised by the spin lock (the queue has one producer
    // side). False when stopping, without a thread or with a full queue; nobody retries.
    bool post(UCHAR code);
    // Waits for the thread at PASSIVE_LEVEL; codes still queued are dropped. Safe to run twice.
    void stop();

    bool isRunning() const { return mpThread != nullptr; }

private:
    static VOID NTAPI threadMain(PVOID context);
    void loop();

    KeWorkCallback mCallback = nullptr;
    PVOID mpThread = nullptr; // the thread object, referenced
    HANDLE mhThread = nullptr;
    volatile BOOLEAN mbStop = FALSE;
    KEVENT mWake;
    KxKernelDevice* mpOwner = nullptr;
    ByteFifo256 mQueue;
    KSPIN_LOCK mPostLock;
};
