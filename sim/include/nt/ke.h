// Scheduler services: interrupt levels, dispatcher objects, spin locks, timers, DPCs, APCs,
// threads and time.
#pragma once

#include "../ntstatus.h"

// The levels are ordered, and code at one level is not preempted by work at the same or a lower
// one. A thread may block only below DISPATCH_LEVEL; at that level a wait must have a zero
// timeout.
#define PASSIVE_LEVEL 0
#define LOW_LEVEL 0
#define APC_LEVEL 1
#define DISPATCH_LEVEL 2
#define HIGH_LEVEL 15

// Thread priorities run from 0 to 31, and those from 16 up are the real-time range.
// MAXIMUM_PRIORITY is the number of levels, one past the highest valid value.
#define LOW_PRIORITY 0
#define LOW_REALTIME_PRIORITY 16
#define HIGH_PRIORITY 31
#define MAXIMUM_PRIORITY 32

// Boosts for the Increment argument of KeSetEvent and the PriorityBoost of IoCompleteRequest: they
// are added to the priority of the thread that is woken, and are not priorities themselves.
#define IO_NO_INCREMENT 0
#define IO_SOUND_INCREMENT 8
#define EVENT_INCREMENT 1
#define MUTANT_INCREMENT 1

// KernelMode is 0, so a plain truth test on a mode such as RequestorMode means "from user mode".
// MaximumMode is only the bound.
typedef enum _MODE { KernelMode, UserMode, MaximumMode } MODE;

// A notification event stays signalled and releases every waiter until it is reset. A
// synchronization event releases one waiter and resets itself as that wait is satisfied.
typedef enum _EVENT_TYPE { NotificationEvent, SynchronizationEvent } EVENT_TYPE;
// The same distinction for timers: a notification timer stays signalled after it expires, a
// synchronization timer is reset by the wait it satisfies.
typedef enum _TIMER_TYPE { NotificationTimer, SynchronizationTimer } TIMER_TYPE;
// WaitAll is 0 and WaitAny is 1, so a boolean "wait for all" can't be passed in its place. A
// satisfied WaitAny reports the index of the object as an offset from STATUS_WAIT_0.
typedef enum _WAIT_TYPE { WaitAll, WaitAny } WAIT_TYPE;

// Each Wr name is its plain counterpart plus 7: Executive is 0 and WrExecutive 7, UserRequest 6
// and WrUserRequest 13. A name inserted in the first group would shift the values after it.
typedef enum _KWAIT_REASON {
    Executive,
    FreePage,
    PageIn,
    PoolAllocation,
    DelayExecution,
    Suspended,
    UserRequest,
    WrExecutive,
    WrFreePage,
    WrPageIn,
    WrPoolAllocation,
    WrDelayExecution,
    WrSuspended,
    WrUserRequest,
    // Set explicitly, so it doesn't follow from the list: the names above end at 13.
    MaximumWaitReason = 37
} KWAIT_REASON;

// The thread and process structures are only declared, so drivers can hold and pass these pointers
// but can't reach into them or take their size.
typedef struct _KTHREAD *PKTHREAD, *PRKTHREAD;
typedef struct _ETHREAD* PETHREAD;
typedef struct _KPROCESS *PKPROCESS, *PRKPROCESS;
typedef struct _EPROCESS* PEPROCESS;

// What an attach to another process saves; the detach gives it back.
typedef struct _KAPC_STATE {
    // The caller supplies this storage, usually on its stack, and it must stay valid and unchanged
    // until KeUnstackDetachProcess gets the same block.
    PKPROCESS Process;
    PVOID Saved;
} KAPC_STATE, *PKAPC_STATE, *PRKAPC_STATE;

// The common head of every object that a thread can wait for.
typedef struct _DISPATCHER_HEADER {
    UCHAR Type;
    UCHAR Signalling;
    UCHAR Size;
    UCHAR Reserved1;
    // Above zero means signalled. For a mutex 1 means free, and each acquisition by the owner
    // lowers it by one, so a recursive owner must release as often as it acquired.
    LONG SignalState;
    // Heads the wait blocks of the threads waiting on this object. The object's memory must not be
    // freed or initialized again while the list is in use.
    LIST_ENTRY WaitListHead;
} DISPATCHER_HEADER, *PDISPATCHER_HEADER;

// The header comes first here, as in the mutex and the timer, so the address of the object is also
// that of its header. That is what lets the wait functions take a plain PVOID.
typedef struct _KEVENT {
    DISPATCHER_HEADER Header;
} KEVENT, *PKEVENT, *PRKEVENT;

typedef struct _KMUTANT {
    DISPATCHER_HEADER Header;
    LIST_ENTRY MutantListEntry;
    // Ownership belongs to a thread: the one that acquired the mutex must release it, unlike an
    // event, which any thread may set.
    struct _KTHREAD* OwnerThread;
    BOOLEAN Abandoned;
    UCHAR ApcDisable;
} KMUTANT, *PKMUTANT, *PRKMUTANT, KMUTEX, *PKMUTEX, *PRKMUTEX;

// Links one waiting thread to one object, so a wait on several objects needs one block for each.
typedef struct _KWAIT_BLOCK {
    LIST_ENTRY WaitListEntry;
    struct _KTHREAD* Thread;
    PVOID Object;
    USHORT WaitKey;
    UCHAR WaitType;
} KWAIT_BLOCK, *PKWAIT_BLOCK, *PRKWAIT_BLOCK;

// Up to this many objects, KeWaitForMultipleObjects can use the thread's built-in blocks and
// WaitBlockArray may be null. A wait on 4 to 64 objects needs an array with one block per object,
// which must stay in place until the wait ends.
#define THREAD_WAIT_OBJECTS 3
#define MAXIMUM_WAIT_OBJECTS 64

struct _KDPC;
// Runs at DISPATCH_LEVEL in whatever thread context is current, so it must not block, touch
// pageable memory or rely on the current process.
typedef VOID(NTAPI KDEFERRED_ROUTINE)(struct _KDPC* Dpc, PVOID DeferredContext,
                                      PVOID SystemArgument1, PVOID SystemArgument2);
typedef KDEFERRED_ROUTINE* PKDEFERRED_ROUTINE;

// One object is one queue entry. Inserting it while it is still queued returns FALSE and leaves
// the earlier system arguments in place, so several requests can end in a single run. The memory
// must outlive the queued or running routine.
typedef struct _KDPC {
    UCHAR Type;
    UCHAR Importance;
    volatile USHORT Number;
    LIST_ENTRY DpcListEntry;
    PKDEFERRED_ROUTINE DeferredRoutine;
    PVOID DeferredContext;
    PVOID SystemArgument1;
    PVOID SystemArgument2;
    volatile PVOID DpcData;
} KDPC, *PKDPC, *PRKDPC;

typedef enum _KDPC_IMPORTANCE { LowImportance, MediumImportance, HighImportance } KDPC_IMPORTANCE;

// In KeSetTimerEx a negative DueTime is relative in 100 ns units, while Period is in milliseconds:
// -10000000 with a Period of 1000 fires after one second and then every second. A Period of 0
// fires once. Setting a timer that is already queued replaces its earlier due time.
typedef struct _KTIMER {
    DISPATCHER_HEADER Header;
    ULARGE_INTEGER DueTime;
    LIST_ENTRY TimerListEntry;
    // Optional: a timer without a DPC just becomes signalled. Cancelling the timer doesn't
    // withdraw a DPC that it has already queued.
    struct _KDPC* Dpc;
    LONG Period;
} KTIMER, *PKTIMER, *PRKTIMER;

struct _KAPC;
typedef VOID(NTAPI* PKNORMAL_ROUTINE)(PVOID NormalContext, PVOID SystemArgument1,
                                      PVOID SystemArgument2);
// Called in place of the other routines when the thread ends with the APC still queued, so it has
// to release what they would have released.
typedef VOID(NTAPI* PKRUNDOWN_ROUTINE)(struct _KAPC* Apc);
// Runs at APC_LEVEL before the normal routine. It gets pointers to the routine and its arguments
// so that it can change them; storing NULL in *NormalRoutine suppresses the normal call.
typedef VOID(NTAPI* PKKERNEL_ROUTINE)(struct _KAPC* Apc, PKNORMAL_ROUTINE* NormalRoutine,
                                      PVOID* NormalContext, PVOID* SystemArgument1,
                                      PVOID* SystemArgument2);

// The caller provides the memory, which must be resident and stay valid until the kernel or
// rundown routine gets it; that is the usual place to free it. It can be queued only once at a
// time.
typedef struct _KAPC {
    UCHAR Type;
    UCHAR SpareByte0;
    UCHAR Size;
    UCHAR SpareByte1;
    ULONG SpareLong0;
    struct _KTHREAD* Thread;
    LIST_ENTRY ApcListEntry;
    PKKERNEL_ROUTINE KernelRoutine;
    PKRUNDOWN_ROUTINE RundownRoutine;
    PKNORMAL_ROUTINE NormalRoutine;
    PVOID NormalContext;
    PVOID SystemArgument1;
    PVOID SystemArgument2;
    CCHAR ApcStateIndex;
    // Selects where NormalRoutine runs. A UserMode APC waits until its thread makes an alertable
    // wait in user mode, so it may stay queued for an unlimited time.
    KPROCESSOR_MODE ApcMode;
    BOOLEAN Inserted;
} KAPC, *PKAPC, *PRKAPC;

// Chooses the address space an APC is tied to when its thread may be attached to another process:
// the thread's own process, the attached one, or whichever is current at initialization or at
// insertion.
typedef enum _KAPC_ENVIRONMENT {
    OriginalApcEnvironment,
    AttachedApcEnvironment,
    CurrentApcEnvironment,
    InsertApcEnvironment
} KAPC_ENVIRONMENT;

// The body of a system thread. StartContext must stay valid until the new thread has read it,
// which may be after PsCreateSystemThread has returned.
typedef VOID(NTAPI KSTART_ROUTINE)(PVOID StartContext);
typedef KSTART_ROUTINE* PKSTART_ROUTINE;

EXTERN_C
{

    // Interrupt level.
    NTHALAPI KIRQL NTAPI KeGetCurrentIrql(VOID);
    NTHALAPI KIRQL FASTCALL KfRaiseIrql(KIRQL NewIrql);
    NTHALAPI VOID FASTCALL KfLowerIrql(KIRQL NewIrql);
    NTKERNELAPI KIRQL NTAPI KeRaiseIrqlToDpcLevel(VOID);
#define KeRaiseIrql(a, b) *(b) = KfRaiseIrql(a)
#define KeLowerIrql(a) KfLowerIrql(a)

    // Spin locks. Acquiring raises to DISPATCH_LEVEL.
    inline VOID KeInitializeSpinLock(PKSPIN_LOCK SpinLock)
    {
        *SpinLock = 0;
    }
    NTKERNELAPI KIRQL NTAPI KeAcquireSpinLockRaiseToDpc(PKSPIN_LOCK SpinLock);
    NTKERNELAPI VOID NTAPI KeReleaseSpinLock(PKSPIN_LOCK SpinLock, KIRQL NewIrql);
    NTKERNELAPI VOID NTAPI KeAcquireSpinLockAtDpcLevel(PKSPIN_LOCK SpinLock);
    NTKERNELAPI VOID NTAPI KeReleaseSpinLockFromDpcLevel(PKSPIN_LOCK SpinLock);
#define KeAcquireSpinLock(SpinLock, OldIrql) *(OldIrql) = KeAcquireSpinLockRaiseToDpc(SpinLock)

    // Events, mutexes and waits.
    NTKERNELAPI VOID NTAPI KeInitializeEvent(PRKEVENT Event, EVENT_TYPE Type, BOOLEAN State);
    NTKERNELAPI LONG NTAPI KeSetEvent(PRKEVENT Event, KPRIORITY Increment, BOOLEAN Wait);
    NTKERNELAPI VOID NTAPI KeClearEvent(PRKEVENT Event);
    NTKERNELAPI LONG NTAPI KeResetEvent(PRKEVENT Event);
    NTKERNELAPI LONG NTAPI KeReadStateEvent(PRKEVENT Event);
    NTKERNELAPI VOID NTAPI KeInitializeMutex(PRKMUTEX Mutex, ULONG Level);
    NTKERNELAPI LONG NTAPI KeReleaseMutex(PRKMUTEX Mutex, BOOLEAN Wait);
    NTKERNELAPI NTSTATUS NTAPI KeWaitForSingleObject(PVOID Object, KWAIT_REASON WaitReason,
                                                     KPROCESSOR_MODE WaitMode, BOOLEAN Alertable,
                                                     PLARGE_INTEGER Timeout);
    NTKERNELAPI NTSTATUS NTAPI KeWaitForMultipleObjects(
        ULONG Count, PVOID Object[], WAIT_TYPE WaitType, KWAIT_REASON WaitReason,
        KPROCESSOR_MODE WaitMode, BOOLEAN Alertable, PLARGE_INTEGER Timeout,
        PKWAIT_BLOCK WaitBlockArray);
#define KeWaitForMutexObject KeWaitForSingleObject
    NTKERNELAPI NTSTATUS NTAPI KeDelayExecutionThread(KPROCESSOR_MODE WaitMode, BOOLEAN Alertable,
                                                      PLARGE_INTEGER Interval);

    // Timers and deferred procedure calls.
    NTKERNELAPI VOID NTAPI KeInitializeTimer(PKTIMER Timer);
    NTKERNELAPI VOID NTAPI KeInitializeTimerEx(PKTIMER Timer, TIMER_TYPE Type);
    NTKERNELAPI BOOLEAN NTAPI KeSetTimer(PKTIMER Timer, LARGE_INTEGER DueTime, PKDPC Dpc);
    NTKERNELAPI BOOLEAN NTAPI KeSetTimerEx(PKTIMER Timer, LARGE_INTEGER DueTime, LONG Period,
                                           PKDPC Dpc);
    NTKERNELAPI BOOLEAN NTAPI KeCancelTimer(PKTIMER Timer);
    NTKERNELAPI VOID NTAPI KeInitializeDpc(PRKDPC Dpc, PKDEFERRED_ROUTINE DeferredRoutine,
                                           PVOID DeferredContext);
    NTKERNELAPI BOOLEAN NTAPI KeInsertQueueDpc(PRKDPC Dpc, PVOID SystemArgument1,
                                               PVOID SystemArgument2);
    NTKERNELAPI BOOLEAN NTAPI KeRemoveQueueDpc(PRKDPC Dpc);
    NTKERNELAPI VOID NTAPI KeFlushQueuedDpcs(VOID);

    // Asynchronous procedure calls.
    NTKERNELAPI VOID NTAPI KeInitializeApc(
        PRKAPC Apc, PRKTHREAD Thread, KAPC_ENVIRONMENT Environment, PKKERNEL_ROUTINE KernelRoutine,
        PKRUNDOWN_ROUTINE RundownRoutine, PKNORMAL_ROUTINE NormalRoutine, KPROCESSOR_MODE ApcMode,
        PVOID NormalContext);
    NTKERNELAPI BOOLEAN NTAPI KeInsertQueueApc(PRKAPC Apc, PVOID SystemArgument1,
                                               PVOID SystemArgument2, KPRIORITY Increment);
    NTKERNELAPI VOID NTAPI KeEnterCriticalRegion(VOID);
    NTKERNELAPI VOID NTAPI KeLeaveCriticalRegion(VOID);

    // Threads and processes.
    NTKERNELAPI PKTHREAD NTAPI KeGetCurrentThread(VOID);
    NTKERNELAPI PETHREAD NTAPI PsGetCurrentThread(VOID);
    NTKERNELAPI PEPROCESS NTAPI PsGetCurrentProcess(VOID);
    NTKERNELAPI PEPROCESS NTAPI IoGetCurrentProcess(VOID);
    NTKERNELAPI HANDLE NTAPI PsGetCurrentProcessId(VOID);
    // Runs the current thread in another process's address space until the detach.
    NTKERNELAPI VOID NTAPI KeStackAttachProcess(PKPROCESS Process, PKAPC_STATE ApcState);
    NTKERNELAPI VOID NTAPI KeUnstackDetachProcess(PKAPC_STATE ApcState);
    NTKERNELAPI HANDLE NTAPI PsGetCurrentThreadId(VOID);
    NTKERNELAPI KPRIORITY NTAPI KeSetPriorityThread(PKTHREAD Thread, KPRIORITY Priority);
    NTKERNELAPI KPRIORITY NTAPI KeQueryPriorityThread(PKTHREAD Thread);
    NTKERNELAPI NTSTATUS NTAPI PsCreateSystemThread(
        PHANDLE ThreadHandle, ULONG DesiredAccess, POBJECT_ATTRIBUTES ObjectAttributes,
        HANDLE ProcessHandle, PCLIENT_ID ClientId, PKSTART_ROUTINE StartRoutine,
        PVOID StartContext);
    NTKERNELAPI NTSTATUS NTAPI PsTerminateSystemThread(NTSTATUS ExitStatus);

    // Time: the interrupt time in 100 ns units since the simulated boot, and the performance
    // counter.
    NTKERNELAPI ULONG NTAPI KeQueryTimeIncrement(VOID);
    NTKERNELAPI ULONGLONG NTAPI KeQueryInterruptTime(VOID);
    NTHALAPI LARGE_INTEGER NTAPI KeQueryPerformanceCounter(PLARGE_INTEGER PerformanceFrequency);

    // Interlocked operations. Each one is a point where the simulated scheduler may switch threads.
    NTKERNELAPI LONG NTAPI InterlockedIncrement(LONG volatile * Addend);
    NTKERNELAPI LONG NTAPI InterlockedDecrement(LONG volatile * Addend);
    NTKERNELAPI LONG NTAPI InterlockedExchange(LONG volatile * Target, LONG Value);
    NTKERNELAPI LONG NTAPI InterlockedExchangeAdd(LONG volatile * Addend, LONG Value);
    NTKERNELAPI LONG NTAPI InterlockedCompareExchange(LONG volatile * Destination, LONG ExChange,
                                                      LONG Comperand);
    NTKERNELAPI LONG64 NTAPI InterlockedIncrement64(LONG64 volatile * Addend);
    NTKERNELAPI LONG64 NTAPI InterlockedExchange64(LONG64 volatile * Target, LONG64 Value);
    NTKERNELAPI LONG64 NTAPI InterlockedCompareExchange64(LONG64 volatile * Destination,
                                                          LONG64 ExChange, LONG64 Comperand);
    NTKERNELAPI PVOID NTAPI InterlockedExchangePointer(PVOID volatile * Target, PVOID Value);
    NTKERNELAPI PVOID NTAPI InterlockedCompareExchangePointer(PVOID volatile * Destination,
                                                              PVOID ExChange, PVOID Comperand);
#define InterlockedAdd(a, v) (InterlockedExchangeAdd((a), (v)) + (v))
#define KeMemoryBarrier() __atomic_thread_fence(__ATOMIC_SEQ_CST)
#define MemoryBarrier() __atomic_thread_fence(__ATOMIC_SEQ_CST)

} // extern "C"
