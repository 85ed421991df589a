// Dispatcher objects (events, mutexes, threads) and the waits for them.
#include "machine.h"

#include <algorithm>

namespace kxsim::detail {
namespace {

// Relies on the type constants from kNotificationEvent to kThread forming one range. It reads the
// header, so a non-null pointer must be readable.
bool isDispatcherObject(const DISPATCHER_HEADER* header)
{
    return header && header->Type >= kNotificationEvent && header->Type <= kThread;
}

// A mutex also counts as signalled for the thread that owns it, which is what allows recursive
// acquisition.
bool isSignalled(const DISPATCHER_HEADER* header, const SimThread* thread)
{
    if (header->Type == kMutex)
        return header->SignalState > 0 ||
               reinterpret_cast<const KMUTEX*>(header)->OwnerThread == &thread->object.Tcb;
    return header->SignalState > 0;
}

// Applies the side effect of a satisfied wait, and must follow a successful isSignalled for the
// same thread. Synchronization objects reset, while notification events and threads stay signalled
// for the next waiter. A mutex counts down: 1 is free, 0 is held once, -1 is held twice.
void consume(DISPATCHER_HEADER* header, SimThread* thread)
{
    switch (header->Type) {
    case kSynchronizationEvent:
    case kSynchronizationTimer:
        header->SignalState = 0;
        break;
    case kMutex:
        reinterpret_cast<KMUTEX*>(header)->OwnerThread = &thread->object.Tcb;
        header->SignalState--;
        break;
    default:
        break;
    }
}

KPROCESSOR_MODE userWait(KPROCESSOR_MODE mode)
{
    return mode == UserMode;
}

} // namespace

const char* irqlName(KIRQL irql);

// Tests the thread's wait and, if it is satisfied, consumes the objects and stores the result.
// Both wait and signalled use it, so a thread that finds its object ready and one woken later
// follow the same rules.
bool Machine::trySatisfy(SimThread* thread)
{
    auto& list = thread->wait.objects;
    if (thread->wait.type == WaitAll) {
        // All objects are tested before the first is consumed. Consuming along the way would leave
        // a mutex or event taken although the wait as a whole fails.
        for (auto* object : list)
            if (!isSignalled(object, thread))
                return false;
        for (auto* object : list)
            consume(object, thread);
        thread->wait.result = STATUS_SUCCESS;
        return true;
    }
    // The lowest signalled index wins and is the only one consumed: if objects 1 and 2 are both
    // ready, the result is STATUS_WAIT_0 + 1 and object 2 keeps its state.
    for (size_t i = 0; i < list.size(); ++i) {
        if (isSignalled(list[i], thread)) {
            consume(list[i], thread);
            thread->wait.result = NTSTATUS(STATUS_WAIT_0 + i);
            return true;
        }
    }
    return false;
}

// Wakes the waiters that the object now satisfies, the longest-waiting first.
void Machine::signalled(DISPATCHER_HEADER* object)
{
    std::vector<SimThread*> waiting;
    for (auto& thread : threads)
        if (thread->state == ThreadState::Waiting)
            for (auto* waited : thread->wait.objects)
                if (waited == object)
                    waiting.push_back(thread.get());
    // The threads vector is in no particular wait order, so the sequence number given at the start
    // of each wait decides.
    std::sort(waiting.begin(), waiting.end(),
              [](SimThread* a, SimThread* b) { return a->wait.sequence < b->wait.sequence; });
    // The state is tested again because a thread that waits twice for the same object is listed
    // twice. An earlier waiter may also have consumed the signal, in which case trySatisfy fails
    // and the thread goes on waiting.
    for (SimThread* thread : waiting)
        if (thread->state == ThreadState::Waiting && trySatisfy(thread))
            makeReady(thread, thread->wait.result);
}

// The common path of all waits here: reject misuse, run pending user APCs, try the objects at
// once, and only then block. Whoever makes the thread ready supplies the status that comes back in
// wait.result.
NTSTATUS Machine::wait(std::vector<DISPATCHER_HEADER*> list, WAIT_TYPE type, bool userMode,
                       bool alertable, const LARGE_INTEGER* timeout, const char* what)
{
    yield();
    SimThread* me = current;
    // A killed thread that is already unwinding gets an immediate answer, so waits made by its
    // cleanup code cannot block it again.
    if (me->unwinding && me->killed)
        return STATUS_UNSUCCESSFUL;
    // A zero timeout never blocks, which is why it is the one wait accepted at DISPATCH_LEVEL.
    bool poll = timeout && timeout->QuadPart == 0;
    if (me->irql > DISPATCH_LEVEL || (me->irql == DISPATCH_LEVEL && !poll))
        fault(std::string(what) + " at " + irqlName(me->irql) + " with a timeout other than 0");
    for (auto* object : list)
        if (!isDispatcherObject(object))
            fault(std::string(what) + " for " + describe(object) +
                  ", which is not an initialized dispatcher object");
    // Pending user APCs come before the objects: the wait ends with STATUS_USER_APC and a
    // signalled object is left unconsumed.
    if (alertable && userMode && deliverUserApcs(me))
        return STATUS_USER_APC;
    // Starts from a fresh state so that no deadline or alertable flag from the previous wait
    // carries over.
    me->wait = WaitState{};
    me->wait.objects = std::move(list);
    me->wait.type = type;
    me->wait.sequence = ++sequence;
    if (trySatisfy(me))
        return me->wait.result;
    if (poll)
        return STATUS_TIMEOUT;
    // Negative is relative and positive is absolute, both in 100 ns units. With now at 1000, a
    // timeout of -500 gives the deadline 1500. Absolute times are moved to the machine's clock,
    // which starts at kBootTime, and one in the past becomes now.
    if (timeout)
        me->wait.deadline = timeout->QuadPart < 0 ? now - timeout->QuadPart
                                                  : std::max(now, timeout->QuadPart - kBootTime);
    me->wait.alertable = alertable;
    me->wait.userMode = userMode;
    me->state = ThreadState::Waiting;
    block();
    NTSTATUS result = me->wait.result;
    // KeInsertQueueApc woke the thread but ran nothing; the APCs run here, on the thread they were
    // queued to.
    if (result == STATUS_USER_APC)
        deliverUserApcs(me);
    return result;
}

} // namespace kxsim::detail

using kxsim::detail::fault;
using kxsim::detail::Machine;

namespace {

void initHeader(DISPATCHER_HEADER* header, UCHAR type, LONG state)
{
    header->Type = type;
    header->SignalState = state;
    header->WaitListHead.Flink = header->WaitListHead.Blink = &header->WaitListHead;
}

// Accepts either of two types. For an object of a single type, such as a mutex, pass the same
// value twice.
void requireObject(const DISPATCHER_HEADER* header, UCHAR a, UCHAR b, const char* what)
{
    if (!header || (header->Type != a && header->Type != b))
        fault(std::string(what) + " of " + kxsim::detail::describe(header) +
              ", which is not initialized");
}

} // namespace

extern "C" {

VOID NTAPI KeInitializeEvent(PRKEVENT Event, EVENT_TYPE Type, BOOLEAN State)
{
    Machine::get().yield();
    UCHAR kind = Type == NotificationEvent ? kxsim::detail::kNotificationEvent
                                           : kxsim::detail::kSynchronizationEvent;
    initHeader(&Event->Header, kind, State ? 1 : 0);
}

LONG NTAPI KeSetEvent(PRKEVENT Event, KPRIORITY, BOOLEAN)
{
    Machine& machine = Machine::get();
    machine.yield();
    kxsim::detail::requireIrqlAtMost(DISPATCH_LEVEL, "KeSetEvent");
    requireObject(&Event->Header, kxsim::detail::kNotificationEvent,
                  kxsim::detail::kSynchronizationEvent, "KeSetEvent");
    // Read before the event is set, because signalled may let a waiter reset a synchronization
    // event to 0 straight away.
    LONG previous = Event->Header.SignalState;
    Event->Header.SignalState = 1;
    machine.signalled(&Event->Header);
    return previous;
}

VOID NTAPI KeClearEvent(PRKEVENT Event)
{
    KeResetEvent(Event);
}

LONG NTAPI KeResetEvent(PRKEVENT Event)
{
    Machine::get().yield();
    requireObject(&Event->Header, kxsim::detail::kNotificationEvent,
                  kxsim::detail::kSynchronizationEvent, "KeResetEvent");
    LONG previous = Event->Header.SignalState;
    Event->Header.SignalState = 0;
    return previous;
}

LONG NTAPI KeReadStateEvent(PRKEVENT Event)
{
    Machine::get().yield();
    return Event->Header.SignalState;
}

VOID NTAPI KeInitializeMutex(PRKMUTEX Mutex, ULONG)
{
    Machine::get().yield();
    initHeader(&Mutex->Header, kxsim::detail::kMutex, 1);
    Mutex->OwnerThread = nullptr;
    Mutex->Abandoned = FALSE;
}

LONG NTAPI KeReleaseMutex(PRKMUTEX Mutex, BOOLEAN)
{
    Machine& machine = Machine::get();
    machine.yield();
    requireObject(&Mutex->Header, kxsim::detail::kMutex, kxsim::detail::kMutex, "KeReleaseMutex");
    if (Mutex->OwnerThread != &machine.current->object.Tcb)
        fault("KeReleaseMutex of mutex " + kxsim::detail::describe(Mutex) +
              " by a thread that does not own it");
    LONG previous = Mutex->Header.SignalState;
    // The mutex becomes free when the count is back at 1. After two acquisitions it stands at -1:
    // the first release makes it 0 and wakes nobody, the second makes it 1. The owner is cleared
    // before signalled, which may hand the mutex to a waiter at once.
    if (++Mutex->Header.SignalState == 1) {
        Mutex->OwnerThread = nullptr;
        machine.signalled(&Mutex->Header);
    }
    return previous;
}

NTSTATUS NTAPI KeWaitForSingleObject(PVOID Object, KWAIT_REASON, KPROCESSOR_MODE WaitMode,
                                     BOOLEAN Alertable, PLARGE_INTEGER Timeout)
{
    return Machine::get().wait({static_cast<DISPATCHER_HEADER*>(Object)}, WaitAny,
                               kxsim::detail::userWait(WaitMode), Alertable, Timeout,
                               "KeWaitForSingleObject");
}

NTSTATUS NTAPI KeWaitForMultipleObjects(ULONG Count, PVOID Object[], WAIT_TYPE WaitType,
                                        KWAIT_REASON, KPROCESSOR_MODE WaitMode, BOOLEAN Alertable,
                                        PLARGE_INTEGER Timeout, PKWAIT_BLOCK WaitBlockArray)
{
    // Without an array from the caller, the wait blocks built into the thread limit the count to
    // THREAD_WAIT_OBJECTS.
    if (Count > (WaitBlockArray ? MAXIMUM_WAIT_OBJECTS : THREAD_WAIT_OBJECTS))
        fault("KeWaitForMultipleObjects with more objects than wait blocks");
    std::vector<DISPATCHER_HEADER*> objects;
    for (ULONG i = 0; i < Count; ++i)
        objects.push_back(static_cast<DISPATCHER_HEADER*>(Object[i]));
    return Machine::get().wait(std::move(objects), WaitType, kxsim::detail::userWait(WaitMode),
                               Alertable, Timeout, "KeWaitForMultipleObjects");
}

NTSTATUS NTAPI KeDelayExecutionThread(KPROCESSOR_MODE WaitMode, BOOLEAN Alertable,
                                      PLARGE_INTEGER Interval)
{
    // With no objects, WaitAny can never be satisfied, so just the deadline, an APC or a kill ends
    // the wait. WaitAll would succeed at once on an empty list.
    NTSTATUS status = Machine::get().wait({}, WaitAny, kxsim::detail::userWait(WaitMode), Alertable,
                                          Interval, "KeDelayExecutionThread");
    // Running out of time is the normal end of a delay and is reported as success. STATUS_USER_APC
    // passes through.
    return status == STATUS_TIMEOUT ? STATUS_SUCCESS : status;
}

} // extern "C"
