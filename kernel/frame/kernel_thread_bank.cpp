// The real-time thread of a device. Completion routines raise the counters and kick; the thread
// runs the service function of the processing mode and then re-issues one transfer per counted
// completion. A broken stream is handled here at PASSIVE_LEVEL under the device mutex.
#include "kernel/frame/kernel_thread_bank.h"

#include "kernel/device/kx_device.h"
#include "kernel/frame/dispatch_guards.h"
#include "kernel/frame/kx_kernel_device.h"
#include "shared/notifications.h"

namespace {
constexpr KPRIORITY kRealTimePriority = 24;

// Drains one counter: each completion counted is handled once, also those counted meanwhile. A
// count is taken only while it is still there, so a stop that zeroes the counters meanwhile never
// leaves one below zero to swallow the next stream's first completion.
template <typename Handler>
void drain(volatile LONG& counter, KxDevice* device, Handler handler)
{
    for (LONG seen = counter; seen > 0; seen = counter) {
        if (InterlockedCompareExchange(&counter, seen - 1, seen) == seen)
            (device->*handler)();
    }
}
// The toolchain's inline reading of the current thread trips its own bounds check at -O2.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
void raiseToRealTimePriority()
{
    KeSetPriorityThread(KeGetCurrentThread(), kRealTimePriority);
}
#pragma GCC diagnostic pop
} // namespace

bool KernelThreadBank::init(KxDevice* device, bool createThread)
{
    if (KeGetCurrentIrql() > PASSIVE_LEVEL) {
        DbgPrint("***** Invalid IRQ Level in bool KernelThreadBank::init\n");
        return false;
    }
    mpDevice = device;
    mThread.mpBank = this;
    mThread.mpThreadObject = nullptr;
    mThread.mhThread = nullptr;
    mThread.mbStop = FALSE;
    mThread.mbPending = FALSE;
    KeInitializeEvent(&mThread.mWake, SynchronizationEvent, FALSE);
    mStreamBrokenState = 0;
    mbDisableThreadFunc = FALSE;
    if (!createThread)
        return true;
    HANDLE handle = nullptr;
    NTSTATUS status = PsCreateSystemThread(&handle, THREAD_ALL_ACCESS, nullptr, nullptr, nullptr,
                                           &Thread::run, &mThread);
    if (!NT_SUCCESS(status))
        return false;
    // The reference keeps the thread object for term; the handle is not needed beyond it.
    PVOID object = nullptr;
    status = ObReferenceObjectByHandle(handle, THREAD_ALL_ACCESS, *PsThreadType, KernelMode,
                                       &object, nullptr);
    ZwClose(handle);
    if (!NT_SUCCESS(status)) {
        mThread.mbStop = TRUE;
        KeSetEvent(&mThread.mWake, IO_NO_INCREMENT, FALSE);
        return false;
    }
    mThread.mpThreadObject = object;
    return true;
}

// A bank that was never initialised (its device failed to start) has nothing to stop.
void KernelThreadBank::term()
{
    if (!mThread.mpBank)
        return;
    PVOID object = mThread.mpThreadObject;
    mThread.mbStop = TRUE;
    KeSetEvent(&mThread.mWake, IO_NO_INCREMENT, FALSE);
    if (!object || KeGetCurrentIrql() > PASSIVE_LEVEL)
        return;
    KeWaitForSingleObject(object, Executive, KernelMode, FALSE, nullptr);
    ObDereferenceObject(object);
    mThread.mpThreadObject = nullptr;
}

void KernelThreadBank::setRtsFunc(RtsServiceFunc function)
{
    DbgPrint("KernelThreadBank::setRtsFunc %p\n", reinterpret_cast<void*>(function));
    mRtsFunc = function;
    // The thread may be draining these right now.
    InterlockedExchange(&mCountBulkIn, 0);
    InterlockedExchange(&mCountBulkOut, 0);
    InterlockedExchange(&mCountNextOut, 0);
    InterlockedExchange(&mCountNextIn, 0);
    InterlockedExchange(&mCountFeedback, 0);
    InterlockedExchange(&mCountKeepAlive, 0);
}

void KernelThreadBank::kick()
{
    if (mThread.mbPending)
        return;
    mThread.mbPending = TRUE;
    KeSetEvent(&mThread.mWake, IO_NO_INCREMENT, FALSE);
}

void KernelThreadBank::queueHandleStreamBroken()
{
    if (InterlockedCompareExchange(&mStreamBrokenState, 1, 0) == 0)
        DbgPrint("KernelThreadBank::queueHandleStreamBroken - queued\n");
    else
        DbgPrint("KernelThreadBank::queueHandleStreamBroken - already queued or currently "
                 "processing\n");
    kick();
}

VOID NTAPI KernelThreadBank::Thread::run(PVOID context)
{
    Thread* self = static_cast<Thread*>(context);
    DbgPrint("KernelThreadBank::Thread::run\n");
    self->mbPending = FALSE;
    self->loop();
    self->mhThread = nullptr;
    PsTerminateSystemThread(STATUS_SUCCESS);
}

void KernelThreadBank::Thread::loop()
{
    DbgPrint("enter KernelThreadBank::Thread::loop()\n");
    raiseToRealTimePriority();
    KernelThreadBank* bank = mpBank;
    while (!mbStop) {
        KeWaitForSingleObject(&mWake, Executive, KernelMode, FALSE, nullptr);
        if (mbStop)
            break;
        // A kick from now on signals again and earns one more pass.
        mbPending = FALSE;
        if (bank->mStreamBrokenState < 1) {
            if (bank->mbDisableThreadFunc)
                DbgPrint("pBank->mbDisableThreadFunc\n");
            else
                bank->rtsDoWork();
            continue;
        }
        bank->doHandleStreamBroken();
        LONG found = InterlockedCompareExchange(&bank->mStreamBrokenState, 0, 1);
        if (found != 1) {
            DbgPrint("cmpxValue is %d after pBank->doHandleStreamBroken\n", found);
            bank->mStreamBrokenState = 0;
        }
    }
    DbgPrint("exit KernelThreadBank::Thread::loop()\n");
}

void KernelThreadBank::rtsDoWork()
{
    KxDevice* device = mpDevice;
    if (!device)
        return;
    RtsServiceFunc function = mRtsFunc;
    if (function)
        function(device);
    drain(mCountKeepAlive, device, &KxDevice::initNextTransactionKeepAlive);
    drain(mCountFeedback, device, &KxDevice::initNextTransactionFeedback);
    drain(mCountNextIn, device, &KxDevice::initNextTransactionIn);
    drain(mCountNextOut, device, &KxDevice::initNextTransactionOut);
    drain(mCountBulkIn, device, &KxDevice::bulkAudioIn);
    drain(mCountBulkOut, device, &KxDevice::bulkAudioOut);
}

void KernelThreadBank::doHandleStreamBroken()
{
    DbgPrint("KernelThreadBank::doHandleStreamBroken - processing\n");
    KxKernelDevice* kernelDevice = mpDevice ? mpDevice->kernelDevice() : nullptr;
    if (!kernelDevice)
        return;
    KeDispatchLock lock;
    lock.lock(kernelDevice, "KernelThreadBank::threadedHandleStreamBroken");
    DbgPrint("KernelThreadBank::doHandleStreamBroken - ...locked\n");
    DbgPrint("******************** ENTER m_cKernelDevice.dispatchHandleStreamBroken()\n");
    kernelDevice->dispatchHandleStreamBroken();
    DbgPrint("******************** EXIT m_cKernelDevice.dispatchHandleStreamBroken()\n");
    mpDevice->stcNotify(KXNOTIFY_STREAM_BROKEN, 0);
    lock.unlock();
}
