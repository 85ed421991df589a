// Interrupt levels, spin locks and interlocked operations.
#include "machine.h"

#include <algorithm>

namespace kxsim::detail {

// Gives each simulated thread its own interrupt level, makes spin locks wait in the scheduler, and
// turns misuse of either into a fault. The exported kernel routines are thin wrappers over the
// helpers, which act on Machine's current thread. A lock word holds the address of the SimThread
// that owns it, or zero when free, and that thread's spinLocks list mirrors it. The routines also
// pass through Machine::yield, so other threads can run between a driver's steps.
const char* irqlName(KIRQL irql)
{
    switch (irql) {
    case PASSIVE_LEVEL:
        return "PASSIVE_LEVEL";
    case APC_LEVEL:
        return "APC_LEVEL";
    case DISPATCH_LEVEL:
        return "DISPATCH_LEVEL";
    default:
        return "an IRQL above DISPATCH_LEVEL";
    }
}

// Equality passes: with level DISPATCH_LEVEL a thread at DISPATCH_LEVEL goes on, and one above it
// faults. `what` names the operation in the message.
void requireIrqlAtMost(KIRQL level, const char* what)
{
    KIRQL irql = Machine::get().current->irql;
    if (irql > level)
        fault(std::string(what) + " at " + irqlName(irql));
}

namespace {

// A free lock answers null, which never equals the running thread, so release also rejects a lock
// nobody holds.
SimThread* owner(const KSPIN_LOCK* lock)
{
    return reinterpret_cast<SimThread*>(*lock);
}

// Spinning is a wait here: the thread runs again when the holder releases the lock.
void acquire(Machine& machine, PKSPIN_LOCK lock, const char* what)
{
    // The switch comes before the lock word is read, so another thread may take the lock first and
    // the tests below see the result.
    machine.yield();
    SimThread* me = machine.current;
    // Must precede the loop: a thread waiting for a lock it holds itself could never release it.
    if (owner(lock) == me)
        fault(std::string(what) + ": spin lock " + describe(lock) +
              " acquired twice by the same thread");
    // A loop, because release readies every waiter and the first to run takes the lock; the others
    // find it nonzero and wait again.
    while (*lock != 0) {
        // A fresh WaitState drops the objects and deadline of an earlier wait; release finds the
        // thread by spinLock alone.
        me->wait = WaitState{};
        me->wait.spinLock = lock;
        me->state = ThreadState::Waiting;
        machine.block();
    }
    *lock = reinterpret_cast<KSPIN_LOCK>(me);
    me->spinLocks.push_back(lock);
}

// Ownership is not handed over: the word is cleared and the waiters compete for it. The interrupt
// level and the switch point are left to the callers.
void release(Machine& machine, PKSPIN_LOCK lock, const char* what)
{
    SimThread* me = machine.current;
    if (owner(lock) != me)
        fault(std::string(what) + ": spin lock " + describe(lock) +
              " released by a thread that does not hold it");
    *lock = 0;
    auto& held = me->spinLocks;
    // erase needs a real element; the owner check vouches for it, since acquire sets the word and
    // the list entry together.
    held.erase(std::find(held.begin(), held.end(), lock));
    for (auto& thread : machine.threads)
        if (thread->state == ThreadState::Waiting && thread->wait.spinLock == lock)
            machine.makeReady(thread.get(), STATUS_SUCCESS);
}

// Answers the previous level for the caller to restore later. Raising to the current level is
// allowed.
KIRQL raise(KIRQL level, const char* what)
{
    SimThread* me = Machine::get().current;
    KIRQL old = me->irql;
    if (level < old)
        fault(std::string(what) + " to a level below the current one");
    me->irql = level;
    return old;
}

// The level changes before the yield, so the switch happens at the new level.
void lowerTo(KIRQL level, const char* what)
{
    Machine& machine = Machine::get();
    SimThread* me = machine.current;
    if (level > me->irql)
        fault(std::string(what) + " to a level above the current one");
    if (me->isDpc && level < DISPATCH_LEVEL)
        fault(std::string(what) + " below DISPATCH_LEVEL in a DPC");
    me->irql = level;
    machine.yield();
}

// Every interlocked operation is a switch point before it acts; outside a machine (a test without
// a world) it only acts.
void interlockedSwitchPoint()
{
    if (Machine* machine = Machine::maybe())
        machine->yield();
}

// Answers the new value: 5 with -1 added gives 4.
template <typename T>
T addFetch(volatile T* target, T value)
{
    interlockedSwitchPoint();
    return __atomic_add_fetch(target, value, __ATOMIC_SEQ_CST);
}

// Answers the old value: 5 with 3 added leaves 8 and gives 5.
template <typename T>
T fetchAdd(volatile T* target, T value)
{
    interlockedSwitchPoint();
    return __atomic_fetch_add(target, value, __ATOMIC_SEQ_CST);
}

template <typename T>
T exchange(volatile T* target, T value)
{
    interlockedSwitchPoint();
    return __atomic_exchange_n(target, value, __ATOMIC_SEQ_CST);
}

// Answers the value found, whether or not it was replaced.
template <typename T>
T compareExchange(volatile T* target, T exchange, T comperand)
{
    interlockedSwitchPoint();
    // On a mismatch the builtin writes the value found into comperand; on a match it already
    // equals it. With 7 stored and 5 expected, 7 stays and is returned. The strong form (false)
    // matters, as a spurious failure would look like success to the caller.
    __atomic_compare_exchange_n(target, &comperand, exchange, false, __ATOMIC_SEQ_CST,
                                __ATOMIC_SEQ_CST);
    return comperand;
}

} // namespace
} // namespace kxsim::detail

using kxsim::detail::Machine;
using namespace kxsim::detail;

extern "C" {

KIRQL NTAPI KeGetCurrentIrql(VOID)
{
    Machine& machine = Machine::get();
    machine.yield();
    return machine.current->irql;
}

KIRQL FASTCALL KfRaiseIrql(KIRQL NewIrql)
{
    Machine::get().yield();
    return raise(NewIrql, "KeRaiseIrql");
}

VOID FASTCALL KfLowerIrql(KIRQL NewIrql)
{
    lowerTo(NewIrql, "KeLowerIrql");
}

KIRQL NTAPI KeRaiseIrqlToDpcLevel(VOID)
{
    Machine::get().yield();
    return raise(DISPATCH_LEVEL, "KeRaiseIrqlToDpcLevel");
}

// The level rises only once the lock is held, so a contended caller waits at its old level, which
// is also the level returned.
KIRQL NTAPI KeAcquireSpinLockRaiseToDpc(PKSPIN_LOCK SpinLock)
{
    Machine& machine = Machine::get();
    requireIrqlAtMost(DISPATCH_LEVEL, "KeAcquireSpinLock");
    acquire(machine, SpinLock, "KeAcquireSpinLock");
    return raise(DISPATCH_LEVEL, "KeAcquireSpinLock");
}

// NewIrql is normally what the acquire returned. The lock is already free when lowerTo yields, so
// a waiter can take it there.
VOID NTAPI KeReleaseSpinLock(PKSPIN_LOCK SpinLock, KIRQL NewIrql)
{
    Machine& machine = Machine::get();
    release(machine, SpinLock, "KeReleaseSpinLock");
    lowerTo(NewIrql, "KeReleaseSpinLock");
}

// Leaves the level alone, so there is no old level to return.
VOID NTAPI KeAcquireSpinLockAtDpcLevel(PKSPIN_LOCK SpinLock)
{
    Machine& machine = Machine::get();
    if (machine.current->irql < DISPATCH_LEVEL)
        fault("KeAcquireSpinLockAtDpcLevel below DISPATCH_LEVEL");
    acquire(machine, SpinLock, "KeAcquireSpinLockAtDpcLevel");
}

VOID NTAPI KeReleaseSpinLockFromDpcLevel(PKSPIN_LOCK SpinLock)
{
    Machine& machine = Machine::get();
    release(machine, SpinLock, "KeReleaseSpinLockFromDpcLevel");
    // No level change follows to bring a switch point, so the yield is made here.
    machine.yield();
}

VOID NTAPI IoAcquireCancelSpinLock(PKIRQL Irql)
{
    *Irql = KeAcquireSpinLockRaiseToDpc(&Machine::get().cancelLock);
}

VOID NTAPI IoReleaseCancelSpinLock(KIRQL Irql)
{
    KeReleaseSpinLock(&Machine::get().cancelLock, Irql);
}

LONG NTAPI InterlockedIncrement(LONG volatile* Addend)
{
    return addFetch(Addend, LONG(1));
}

// Answers the new count, so of two threads dropping a count of 2 just one sees 0.
LONG NTAPI InterlockedDecrement(LONG volatile* Addend)
{
    return addFetch(Addend, LONG(-1));
}

LONG NTAPI InterlockedExchange(LONG volatile* Target, LONG Value)
{
    return exchange(Target, Value);
}

LONG NTAPI InterlockedExchangeAdd(LONG volatile* Addend, LONG Value)
{
    return fetchAdd(Addend, Value);
}

// The new value comes before the expected one in the argument list.
LONG NTAPI InterlockedCompareExchange(LONG volatile* Destination, LONG ExChange, LONG Comperand)
{
    return compareExchange(Destination, ExChange, Comperand);
}

LONG64 NTAPI InterlockedIncrement64(LONG64 volatile* Addend)
{
    return addFetch(Addend, LONG64(1));
}

LONG64 NTAPI InterlockedExchange64(LONG64 volatile* Target, LONG64 Value)
{
    return exchange(Target, Value);
}

LONG64 NTAPI InterlockedCompareExchange64(LONG64 volatile* Destination, LONG64 ExChange,
                                          LONG64 Comperand)
{
    return compareExchange(Destination, ExChange, Comperand);
}

PVOID NTAPI InterlockedExchangePointer(PVOID volatile* Target, PVOID Value)
{
    return exchange(Target, Value);
}

PVOID NTAPI InterlockedCompareExchangePointer(PVOID volatile* Destination, PVOID ExChange,
                                              PVOID Comperand)
{
    return compareExchange(Destination, ExChange, Comperand);
}

} // extern "C"
