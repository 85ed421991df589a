// Asynchronous procedure calls: user APCs run in an alertable wait of their user thread, kernel
// APCs at the thread's next switch point at PASSIVE_LEVEL.
#include "machine.h"

#include <algorithm>

namespace kxsim::detail {
namespace {

// Runs one APC that the caller has already taken off its queue; user and kernel delivery share it.
// The normal routine and its arguments are copied to locals because the kernel routine may free or
// requeue the block, so apc must not be touched after that call. The kernel routine gets pointers
// to the copies: it can change them, or null the normal routine to suppress it.
void runApc(SimThread* thread, KAPC* apc, KIRQL normalLevel)
{
    PKNORMAL_ROUTINE normal = apc->NormalRoutine;
    PVOID context = apc->NormalContext;
    PVOID argument1 = apc->SystemArgument1;
    PVOID argument2 = apc->SystemArgument2;
    // Cleared before the kernel routine runs so that the routine can queue the same block again;
    // KeInsertQueueApc refuses one that is still marked.
    apc->Inserted = FALSE;
    // At APC_LEVEL the loop in deliverKernelApcs does not start, so no other kernel APC nests
    // inside the kernel routine.
    thread->irql = APC_LEVEL;
    apc->KernelRoutine(apc, &normal, &context, &argument1, &argument2);
    thread->irql = normalLevel;
    if (normal)
        normal(context, argument1, argument2);
}

} // namespace

// Machine::wait calls this before it looks at its objects and again after a wake with
// STATUS_USER_APC. The loop also picks up APCs queued by the ones it runs; the result tells
// whether at least one ran.
bool Machine::deliverUserApcs(SimThread* thread)
{
    if (thread->userApcs.empty())
        return false;
    while (!thread->userApcs.empty()) {
        KAPC* apc = thread->userApcs.front();
        thread->userApcs.pop_front();
        runApc(thread, apc, PASSIVE_LEVEL);
    }
    return true;
}

void Machine::deliverKernelApcs(SimThread* thread)
{
    while (!thread->kernelApcs.empty() && thread->irql == PASSIVE_LEVEL) {
        KAPC* apc = thread->kernelApcs.front();
        thread->kernelApcs.pop_front();
        runApc(thread, apc, PASSIVE_LEVEL);
    }
}

// APCs that never ran: the rundown routine, or the pool block is freed as Windows does.
void Machine::rundownApcs(SimThread* thread)
{
    for (auto* queue : {&thread->userApcs, &thread->kernelApcs}) {
        while (!queue->empty()) {
            KAPC* apc = queue->front();
            // Unlinked first, because the rundown routine or ExFreePool may release the block.
            queue->pop_front();
            apc->Inserted = FALSE;
            if (apc->RundownRoutine)
                apc->RundownRoutine(apc);
            else
                ExFreePool(apc);
        }
    }
}

} // namespace kxsim::detail

using namespace kxsim::detail;

extern "C" {

VOID NTAPI KeInitializeApc(PRKAPC Apc, PRKTHREAD Thread, KAPC_ENVIRONMENT,
                           PKKERNEL_ROUTINE KernelRoutine, PKRUNDOWN_ROUTINE RundownRoutine,
                           PKNORMAL_ROUTINE NormalRoutine, KPROCESSOR_MODE ApcMode,
                           PVOID NormalContext)
{
    Machine::get().yield();
    Apc->Type = 0x12;
    Apc->Size = sizeof(KAPC);
    Apc->Thread = Thread;
    Apc->KernelRoutine = KernelRoutine;
    Apc->RundownRoutine = RundownRoutine;
    Apc->NormalRoutine = NormalRoutine;
    // Without a normal routine there is nothing to run in user mode, so the context is dropped and
    // the mode becomes KernelMode whatever the caller passed.
    Apc->NormalContext = NormalRoutine ? NormalContext : nullptr;
    Apc->ApcMode = NormalRoutine ? ApcMode : KPROCESSOR_MODE(KernelMode);
    Apc->Inserted = FALSE;
}

BOOLEAN NTAPI KeInsertQueueApc(PRKAPC Apc, PVOID SystemArgument1, PVOID SystemArgument2, KPRIORITY)
{
    Machine& machine = Machine::get();
    machine.yield();
    requireIrqlAtMost(DISPATCH_LEVEL, "KeInsertQueueApc");
    if (Apc->Type != 0x12)
        fault("KeInsertQueueApc of " + describe(Apc) + ", which is not initialized");
    SimThread* thread = Apc->Thread->sim;
    // A refusal comes before anything is written, so the block and its earlier arguments stay as
    // they were.
    if (Apc->Inserted || thread->state == ThreadState::Finished || thread->unwinding)
        return FALSE;
    if (Apc->ApcMode == UserMode && !thread->userThread)
        fault("KeInsertQueueApc of a user APC to a thread without user mode");
    Apc->SystemArgument1 = SystemArgument1;
    Apc->SystemArgument2 = SystemArgument2;
    Apc->Inserted = TRUE;
    if (Apc->ApcMode == UserMode) {
        thread->userApcs.push_back(Apc);
        // An alertable user-mode wait is cut short, and Machine::wait then runs the APC on the
        // target thread itself. Otherwise the APC stays queued until that thread's next such wait.
        if (thread->state == ThreadState::Waiting && thread->wait.alertable &&
            thread->wait.userMode)
            machine.makeReady(thread, STATUS_USER_APC);
    } else {
        thread->kernelApcs.push_back(Apc);
    }
    return TRUE;
}

} // extern "C"

namespace kxsim {

NTSTATUS sleepAlertable(int64_t milliseconds)
{
    LARGE_INTEGER interval;
    // Negative means relative, in units of 100 ns: 5 ms becomes -50000. Zero makes the wait a poll
    // that still runs queued APCs, and a negative argument passes no interval, so the sleep has no
    // deadline.
    interval.QuadPart = -milliseconds * 10000;
    return KeDelayExecutionThread(UserMode, TRUE, milliseconds < 0 ? nullptr : &interval);
}

} // namespace kxsim
