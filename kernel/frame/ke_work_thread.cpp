// The work thread of a kernel device: a queue of one-byte job codes and the thread that runs them.
#include "kernel/frame/ke_work_thread.h"

bool KeWorkThread::start(KeWorkCallback callback, KxKernelDevice* owner)
{
    if (KeGetCurrentIrql() > PASSIVE_LEVEL)
        return false;
    mhThread = nullptr;
    mbStop = FALSE;
    mCallback = callback;
    mpOwner = owner;
    mpThread = nullptr;
    mQueue.init();
    KeInitializeEvent(&mWake, NotificationEvent, FALSE);
    KeInitializeSpinLock(&mPostLock);
    HANDLE handle = nullptr;
    NTSTATUS status = PsCreateSystemThread(&handle, THREAD_ALL_ACCESS, nullptr, nullptr, nullptr,
                                           threadMain, this);
    if (!NT_SUCCESS(status))
        return false;
    PVOID thread = nullptr;
    status =
        ObReferenceObjectByHandle(handle, THREAD_ALL_ACCESS, nullptr, KernelMode, &thread, nullptr);
    // The reference keeps the thread object for the wait in stop; the handle is not needed.
    ZwClose(handle);
    if (!NT_SUCCESS(status)) {
        mbStop = TRUE;
        KeSetEvent(&mWake, IO_NO_INCREMENT, FALSE);
        return false;
    }
    mpThread = thread;
    return true;
}

// Any level up to DISPATCH_LEVEL. Posters are serialised: the queue has one producer side.
bool KeWorkThread::post(UCHAR code)
{
    if (mbStop || !mpThread)
        return false;
    KIRQL irql;
    KeAcquireSpinLock(&mPostLock, &irql);
    bool queued = mQueue.write(&code, 1) == 1;
    KeReleaseSpinLock(&mPostLock, irql);
    if (queued)
        KeSetEvent(&mWake, IO_NO_INCREMENT, FALSE);
    return queued;
}

// PASSIVE_LEVEL. Codes still queued are dropped.
void KeWorkThread::stop()
{
    PVOID thread = mpThread;
    if (!thread)
        return;
    mbStop = TRUE;
    KeSetEvent(&mWake, IO_NO_INCREMENT, FALSE);
    if (KeGetCurrentIrql() == PASSIVE_LEVEL)
        KeWaitForSingleObject(thread, Executive, KernelMode, FALSE, nullptr);
    mpThread = nullptr;
    mhThread = nullptr;
    ObDereferenceObject(thread);
}

VOID NTAPI KeWorkThread::threadMain(PVOID context)
{
    auto* self = static_cast<KeWorkThread*>(context);
    if (self && self->mCallback)
        self->loop();
    PsTerminateSystemThread(STATUS_SUCCESS);
}

// The only consumer of the queue. The event is cleared before the queue is looked at again, so
// a post between the look and the wait is never missed.
void KeWorkThread::loop()
{
    while (!mbStop) {
        UCHAR code = 0;
        if (mQueue.read(&code, 1) == 1) {
            mCallback(code, mpOwner);
            continue;
        }
        NTSTATUS status = KeWaitForSingleObject(&mWake, Executive, KernelMode, FALSE, nullptr);
        if (status != STATUS_SUCCESS)
            mbStop = TRUE;
        else
            KeClearEvent(&mWake);
    }
}
