// The real-time thread of one device (priority 24). Completion routines count what has to be
// re-issued and wake it; each wake runs the processing mode's service function, then drains the
// counters in a fixed order. A broken stream reported at DISPATCH_LEVEL is handled here later, at
// PASSIVE_LEVEL under the device mutex.
#pragma once

#include "platform/kernel.h"

class KxDevice;

// Runs on the real-time thread without the device mutex.
using RtsServiceFunc = void (*)(KxDevice* device);

struct KernelThreadBank {
    struct Thread {
        KernelThreadBank* mpBank;
        PVOID mpThreadObject; // referenced
        HANDLE mhThread;
        volatile BOOLEAN mbStop;
        KEVENT mWake;               // synchronization (auto-reset)
        volatile BOOLEAN mbPending; // a kick since the pass began; coalesces wakes

        static VOID NTAPI run(PVOID context);
        void loop();
    };

    // Raised by completions (interlocked) and drained by the thread in another order than they
    // are laid out: keep-alive, feedback, isochronous IN, isochronous OUT, bulk IN, bulk OUT.
    volatile LONG mCountBulkIn;
    volatile LONG mCountBulkOut;
    volatile LONG mCountNextOut;
    volatile LONG mCountNextIn;
    volatile LONG mCountFeedback;
    volatile LONG mCountKeepAlive;
    volatile BOOLEAN mbDisableThreadFunc; // callback-based mode: wakes only log
    RtsServiceFunc volatile mRtsFunc;
    KxDevice* mpDevice;
    Thread mThread;
    volatile LONG mStreamBrokenState; // 0 idle, 1 handling queued or running

    // PASSIVE_LEVEL. With createThread, starts the thread; a bank whose thread ended may be
    // started again (a start after a Plug and Play stop).
    bool init(KxDevice* device, bool createThread);
    // PASSIVE_LEVEL; returns once the thread has left its loop. Safe to run twice, and on a bank
    // of a zero-filled device that init never saw.
    void term();
    bool isRunning() const { return mThread.mpThreadObject != nullptr; }

    // Also zeroes the six counters.
    void setRtsFunc(RtsServiceFunc function);
    void disableThreadFunc() { mbDisableThreadFunc = TRUE; }
    // Any level up to DISPATCH_LEVEL.
    void kick();
    void queueHandleStreamBroken();

    // The thread's work on one wake.
    void rtsDoWork();
    void doHandleStreamBroken();
};
