// The wake-up channels to user threads: one kernel APC object per channel, or an event of the
// client for the threaded form.
#include "kernel/frame/ke_file.h"

namespace {

// States of an APC object. The client's context travels untouched as the normal context, so the
// state is a word of its own.
constexpr LONG kApcFree = 0;
constexpr LONG kApcInFlight = 1;
// Still in flight when its channel was released: whoever ends the flight frees it.
constexpr LONG kApcAbandoned = 2;

constexpr ULONG kTermWaitSteps = 100;
constexpr LONG kTermWaitStepMs = 10;
constexpr KPRIORITY kBufferSwitchPriority = 31;

void sleepMs(LONG milliseconds)
{
    LARGE_INTEGER interval;
    interval.QuadPart = -10000LL * milliseconds;
    KeDelayExecutionThread(KernelMode, FALSE, &interval);
}

} // namespace

// The KAPC comes first: the block is the APC's own pool allocation.
struct KeAPCData::ApcBlock : KxPoolObject {
    KAPC mApc;
    volatile LONG mState;
};

bool KeAPCData::create(PKTHREAD thread, PKNORMAL_ROUTINE userRoutine)
{
    if (mpApc) {
        DbgPrint("KeAPCData::create - already created\n");
        return false;
    }
    if (!thread || !userRoutine) {
        DbgPrint("KeAPCData::create - !Thread || !pFunction\n");
        return false;
    }
    auto* block = new ApcBlock;
    if (!block) {
        DbgPrint("KeAPCData::create - out of memory\n");
        return false;
    }
    KeInitializeApc(&block->mApc, thread, OriginalApcEnvironment, kernelRoutine, rundownRoutine,
                    userRoutine, UserMode, nullptr);
    block->mState = kApcFree;
    mpApc = block;
    DbgPrint("KeAPCData::create - success\n");
    return true;
}

bool KeAPCData::queue(ULONGLONG context)
{
    ApcBlock* block = mpApc;
    if (!block || InterlockedCompareExchange(&block->mState, kApcInFlight, kApcFree) != kApcFree)
        return false;
    block->mApc.NormalContext = reinterpret_cast<PVOID>(context);
    if (KeInsertQueueApc(&block->mApc, reinterpret_cast<PVOID>(1), reinterpret_cast<PVOID>(2),
                         IO_NO_INCREMENT))
        return true;
    InterlockedExchange(&block->mState, kApcFree);
    return false;
}

void KeAPCData::term()
{
    auto* block = static_cast<ApcBlock*>(
        InterlockedExchangePointer(reinterpret_cast<PVOID volatile*>(&mpApc), nullptr));
    if (!block)
        return;
    for (ULONG step = 0; step < kTermWaitSteps && block->mState != kApcFree; ++step) {
        DbgPrint("pKAPC2Term->NormalContext != (PVOID)-1\n");
        sleepMs(kTermWaitStepMs);
    }
    // Either it is free now and ours to free, or its kernel or rundown routine frees it later.
    if (InterlockedCompareExchange(&block->mState, kApcAbandoned, kApcInFlight) != kApcInFlight)
        delete block;
}

// On the target thread at APC_LEVEL, before the client's routine runs with (context, 1, 2).
VOID NTAPI KeAPCData::kernelRoutine(PKAPC apc, PKNORMAL_ROUTINE*, PVOID*, PVOID*, PVOID*)
{
    auto* block = CONTAINING_RECORD(apc, ApcBlock, mApc);
    if (InterlockedExchange(&block->mState, kApcFree) == kApcAbandoned)
        delete block;
}

// The thread ended with the APC queued: the client's routine never runs.
VOID NTAPI KeAPCData::rundownRoutine(PKAPC apc)
{
    auto* block = CONTAINING_RECORD(apc, ApcBlock, mApc);
    if (InterlockedExchange(&block->mState, kApcFree) == kApcAbandoned)
        delete block;
}

void KeAPC_Info::init()
{
    mContext = 0;
    mThread = nullptr;
    mAPC = KeAPCData();
    mWow64Event = nullptr;
    mbRaised = FALSE;
    KeInitializeSpinLock(&mLock);
}

namespace {

bool isApcForm(const KeAPC_Request& r)
{
    return r.mContext && r.mThreadHandle && r.mRoutineOrEvent;
}

bool isThreadedForm(const KeAPC_Request& r)
{
    return !r.mContext && r.mThreadHandle && r.mRoutineOrEvent;
}

// The handle must be an object of the type in the requesting process, with its access checks.
// Null on failure; `status` tells why.
PVOID referenceUserHandle(ULONGLONG handle, ACCESS_MASK access, POBJECT_TYPE type, NTSTATUS& status)
{
    PVOID object = nullptr;
    status = ObReferenceObjectByHandle(reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(handle)),
                                       access, type, UserMode, &object, nullptr);
    return NT_SUCCESS(status) ? object : nullptr;
}

} // namespace

// PASSIVE_LEVEL, under the device mutex. A registration that cannot be completed (not a thread
// or not an event of the caller, no memory for the APC) leaves the channel unregistered.
void KeAPC_Info::registerAPC(const KeAPC_Request* request, bool raisePriority)
{
    if (!request || (!isApcForm(*request) && !isThreadedForm(*request))) {
        unregister();
        return;
    }
    bool threaded = isThreadedForm(*request);
    if (threaded)
        DbgPrint("KeAPC_Info::registerAPC -use threaded method\n");
    DbgPrint("KeAPC_Info::registerAPC init\n");
    if (mThread) {
        DbgPrint("KeAPC_Info::registerAPC already registered - exit\n");
        return;
    }
    NTSTATUS status = STATUS_SUCCESS;
    auto* thread = static_cast<PKTHREAD>(
        referenceUserHandle(request->mThreadHandle, SYNCHRONIZE, *PsThreadType, status));
    DbgPrint("ntStatus:%08X mThread:%p\n", status, thread);
    if (!thread)
        return;
    PKEVENT event = nullptr;
    bool ready = false;
    if (threaded) {
        event = static_cast<PKEVENT>(referenceUserHandle(
            request->mRoutineOrEvent, EVENT_MODIFY_STATE, *ExEventObjectType, status));
        DbgPrint("mWow64Event : %p\n", event);
        ready = event != nullptr;
    } else {
        auto routine =
            reinterpret_cast<PKNORMAL_ROUTINE>(static_cast<ULONG_PTR>(request->mRoutineOrEvent));
        ready = mAPC.create(thread, routine);
        if (ready)
            DbgPrint("mAPC.create success APC:%p\n", &mAPC);
    }
    if (!ready) {
        ObDereferenceObject(thread);
        return;
    }
    if (raisePriority)
        KeSetPriorityThread(thread, kBufferSwitchPriority);
    KIRQL irql;
    KeAcquireSpinLock(&mLock, &irql);
    mbRaised = raisePriority;
    mWow64Event = event;
    mContext = request->mContext;
    mThread = thread;
    KeReleaseSpinLock(&mLock, irql);
}

// PASSIVE_LEVEL. The trigger sees the channel either whole or empty.
void KeAPC_Info::unregister()
{
    KIRQL irql;
    KeAcquireSpinLock(&mLock, &irql);
    PKTHREAD thread = mThread;
    PKEVENT event = mWow64Event;
    mThread = nullptr;
    mWow64Event = nullptr;
    mContext = 0;
    mbRaised = FALSE;
    KeReleaseSpinLock(&mLock, irql);
    mAPC.term();
    if (event)
        ObDereferenceObject(event);
    if (thread)
        ObDereferenceObject(thread);
}

// Up to DISPATCH_LEVEL; allocation-free. A wake-up while one is in flight is dropped.
void KeAPC_Info::trigger()
{
    KIRQL irql;
    KeAcquireSpinLock(&mLock, &irql);
    if (mThread) {
        if (mWow64Event)
            KeSetEvent(mWow64Event, IO_NO_INCREMENT, FALSE);
        else
            mAPC.queue(mContext);
    }
    KeReleaseSpinLock(&mLock, irql);
}
