// Timers, deferred procedure calls, periodic ticks and the clocks.
#include "machine.h"

#include <algorithm>

namespace kxsim::detail {

const char* irqlName(KIRQL irql);

// Called by advanceTime() once the clock has moved. It signals each due timer and queues its DPC;
// the DPC routine itself runs later, in dpcLoop().
void Machine::fireTimers()
{
    // Due timers are gathered first because the second loop erases from and appends to the timers
    // list, which would upset a walk over it.
    std::vector<KTIMER*> due;
    for (KTIMER* timer : timers)
        if (int64_t(timer->DueTime.QuadPart) <= now)
            due.push_back(timer);
    for (KTIMER* timer : due) {
        timers.erase(std::find(timers.begin(), timers.end(), timer));
        // A nonzero Reserved1 marks a timer made by World::every(). The cast needs the KTIMER to
        // lie at the very start of its Tick. A Tick's period is already in 100 ns units, while a
        // kernel timer's is in milliseconds, hence the factor 10000.
        int64_t period = timer->Header.Reserved1 ? reinterpret_cast<Tick*>(timer)->period
                                                 : int64_t(timer->Period) * 10000;
        if (period > 0) {
            // The next due time counts from the last due time, not from now, so the period does
            // not drift: due at 100 with period 30 gives 130.
            timer->DueTime.QuadPart += ULONGLONG(period);
            timers.push_back(timer);
        }
        timer->Header.SignalState = 1;
        signalled(&timer->Header);
        if (timer->Dpc) {
            LARGE_INTEGER time;
            // The DPC gets the system time, boot time included, split into a low and a high half.
            time.QuadPart = kBootTime + now;
            queueDpc(timer->Dpc, PVOID(uintptr_t(time.LowPart)), PVOID(intptr_t(time.HighPart)));
        }
    }
}

// Appends to the queue and wakes the DPC thread if it is idle. A non-null DpcData means "queued";
// KeInsertQueueDpc relies on it.
void Machine::queueDpc(KDPC* dpc, PVOID argument1, PVOID argument2)
{
    dpc->SystemArgument1 = argument1;
    dpc->SystemArgument2 = argument2;
    dpc->DpcData = dpc;
    dpcs.push_back(dpc);
    // If the DPC thread is running or waits for something else, nothing is needed: its loop finds
    // the new entry when it looks at the queue again.
    if (dpcThread->state == ThreadState::Waiting && dpcThread->wait.dpcIdle)
        makeReady(dpcThread, STATUS_SUCCESS);
}

// The DPC context: runs queued DPCs at DISPATCH_LEVEL before any thread runs again.
void Machine::dpcLoop()
{
    SimThread* me = dpcThread;
    for (;;) {
        while (!dpcs.empty()) {
            KDPC* dpc = dpcs.front();
            dpcs.pop_front();
            // Cleared before the call, so that the routine can queue its own DPC again. The loop
            // does not touch dpc after the routine returns.
            dpc->DpcData = nullptr;
            try {
                dpc->DeferredRoutine(dpc, dpc->DeferredContext, dpc->SystemArgument1,
                                     dpc->SystemArgument2);
                if (me->irql != DISPATCH_LEVEL)
                    fault(std::string("DPC routine returned at ") + irqlName(me->irql));
                if (!me->spinLocks.empty())
                    fault("DPC routine returned holding a spin lock");
            } catch (const Fault&) {
                // A fault ends this one routine, not the DPC thread. The next DPC must start at
                // DISPATCH_LEVEL with no locks held, so the locks the failed routine kept are
                // released here.
                me->unwinding = false;
                me->irql = DISPATCH_LEVEL;
                for (KSPIN_LOCK* lock : me->spinLocks)
                    *lock = 0;
                me->spinLocks.clear();
            }
        }
        me->wait = WaitState{};
        // Tells queueDpc() that it may wake this thread, and deadlock() that this wait is no sign
        // of trouble.
        me->wait.dpcIdle = true;
        me->state = ThreadState::Waiting;
        block();
    }
}

} // namespace kxsim::detail

using kxsim::detail::fault;
using kxsim::detail::Machine;

namespace {

// Recognizes a timer by its header type alone. A null pointer counts as type 0 and faults like a
// timer that was not initialized.
void requireTimer(const KTIMER* timer, const char* what)
{
    UCHAR type = timer ? timer->Header.Type : 0;
    if (type != kxsim::detail::kNotificationTimer && type != kxsim::detail::kSynchronizationTimer)
        fault(std::string(what) + " of " + kxsim::detail::describe(timer) +
              ", which is not an initialized timer");
}

// Bridges the kernel's DPC signature to the std::function of a Tick, whose address every() passes
// as the context.
void tickRoutine(PKDPC, PVOID context, PVOID, PVOID)
{
    static_cast<kxsim::detail::Tick*>(context)->callback();
}

} // namespace

extern "C" {

VOID NTAPI KeInitializeTimer(PKTIMER Timer)
{
    KeInitializeTimerEx(Timer, NotificationTimer);
}

VOID NTAPI KeInitializeTimerEx(PKTIMER Timer, TIMER_TYPE Type)
{
    Machine::get().yield();
    Timer->Header.Type = Type == NotificationTimer ? kxsim::detail::kNotificationTimer
                                                   : kxsim::detail::kSynchronizationTimer;
    Timer->Header.SignalState = 0;
    // Zero marks an ordinary kernel timer, so fireTimers() reads its period from Period.
    Timer->Header.Reserved1 = 0;
    Timer->DueTime.QuadPart = 0;
    Timer->Dpc = nullptr;
    Timer->Period = 0;
}

BOOLEAN NTAPI KeSetTimer(PKTIMER Timer, LARGE_INTEGER DueTime, PKDPC Dpc)
{
    return KeSetTimerEx(Timer, DueTime, 0, Dpc);
}

// Setting a pending timer again replaces its due time, period and DPC; the result tells whether it
// was pending.
BOOLEAN NTAPI KeSetTimerEx(PKTIMER Timer, LARGE_INTEGER DueTime, LONG Period, PKDPC Dpc)
{
    Machine& machine = Machine::get();
    machine.yield();
    kxsim::detail::requireIrqlAtMost(DISPATCH_LEVEL, "KeSetTimer");
    requireTimer(Timer, "KeSetTimer");
    auto& timers = machine.timers;
    auto found = std::find(timers.begin(), timers.end(), Timer);
    bool wasSet = found != timers.end();
    if (wasSet)
        timers.erase(found);
    // Negative times are relative: with now at 1000, -500 gives 1500. Others are absolute system
    // times, so the boot time is taken off to get virtual time.
    int64_t due = DueTime.QuadPart < 0 ? machine.now - DueTime.QuadPart
                                       : DueTime.QuadPart - kxsim::detail::kBootTime;
    // A time already past is raised to now. The timer still does not fire here but at the next
    // advanceTime(), when no thread is ready to run.
    Timer->DueTime.QuadPart = ULONGLONG(std::max(due, machine.now));
    Timer->Period = Period;
    Timer->Dpc = Dpc;
    Timer->Header.SignalState = 0;
    timers.push_back(Timer);
    return wasSet;
}

// Takes back only the timer; a DPC it has already queued stays queued. The result is FALSE for a
// one-shot timer that has fired, while a periodic one is still in the list.
BOOLEAN NTAPI KeCancelTimer(PKTIMER Timer)
{
    Machine& machine = Machine::get();
    machine.yield();
    requireTimer(Timer, "KeCancelTimer");
    auto found = std::find(machine.timers.begin(), machine.timers.end(), Timer);
    if (found == machine.timers.end())
        return FALSE;
    machine.timers.erase(found);
    return TRUE;
}

VOID NTAPI KeInitializeDpc(PRKDPC Dpc, PKDEFERRED_ROUTINE DeferredRoutine, PVOID DeferredContext)
{
    Machine::get().yield();
    // The same value is tested by KeInsertQueueDpc to detect a DPC that was not initialized.
    Dpc->Type = 0x13;
    Dpc->DeferredRoutine = DeferredRoutine;
    Dpc->DeferredContext = DeferredContext;
    Dpc->DpcData = nullptr;
}

BOOLEAN NTAPI KeInsertQueueDpc(PRKDPC Dpc, PVOID SystemArgument1, PVOID SystemArgument2)
{
    Machine& machine = Machine::get();
    machine.yield();
    if (Dpc->Type != 0x13)
        fault("KeInsertQueueDpc of " + kxsim::detail::describe(Dpc) + ", which is not initialized");
    // Already queued: the entry keeps its place and its first arguments, and the new ones are
    // dropped.
    if (Dpc->DpcData)
        return FALSE;
    machine.queueDpc(Dpc, SystemArgument1, SystemArgument2);
    return TRUE;
}

BOOLEAN NTAPI KeRemoveQueueDpc(PRKDPC Dpc)
{
    Machine& machine = Machine::get();
    machine.yield();
    auto found = std::find(machine.dpcs.begin(), machine.dpcs.end(), Dpc);
    if (found == machine.dpcs.end())
        return FALSE;
    machine.dpcs.erase(found);
    Dpc->DpcData = nullptr;
    return TRUE;
}

VOID NTAPI KeFlushQueuedDpcs(VOID)
{
    Machine& machine = Machine::get();
    kxsim::detail::requireIrqlAtMost(PASSIVE_LEVEL, "KeFlushQueuedDpcs");
    // yield() prefers a ready DPC thread. A DPC routine can itself lose the baton at a switch
    // point with entries still queued, hence the loop.
    while (!machine.dpcs.empty())
        machine.yield();
}

ULONG NTAPI KeQueryTimeIncrement(VOID)
{
    // In units of 100 ns, so 15.625 ms. The virtual clock does not move in such steps; it jumps to
    // the next event.
    return 156250;
}

ULONGLONG NTAPI KeQueryInterruptTime(VOID)
{
    Machine& machine = Machine::get();
    machine.yield();
    return ULONGLONG(machine.now);
}

LARGE_INTEGER NTAPI KeQueryPerformanceCounter(PLARGE_INTEGER PerformanceFrequency)
{
    Machine& machine = Machine::get();
    machine.yield();
    // Ten million counts per second match the 100 ns unit of now, so 1 ms is 10000 counts.
    if (PerformanceFrequency)
        PerformanceFrequency->QuadPart = 10000000;
    LARGE_INTEGER counter;
    counter.QuadPart = machine.now;
    return counter;
}

} // extern "C"

namespace kxsim {

// Calls atDispatch from the DPC thread at DISPATCH_LEVEL, first after one full period and then
// once each period. The timer goes straight into the timers list without KeSetTimerEx.
World::TickId World::every(int64_t period, std::function<void()> atDispatch)
{
    auto tick = std::make_unique<detail::Tick>();
    tick->callback = std::move(atDispatch);
    KeInitializeTimerEx(&tick->timer, SynchronizationTimer);
    KeInitializeDpc(&tick->dpc, tickRoutine, tick.get());
    // The period of a kernel timer is in milliseconds; this one may be finer.
    tick->timer.DueTime.QuadPart = ULONGLONG(machine_->now + period);
    tick->timer.Dpc = &tick->dpc;
    // Has to follow KeInitializeTimerEx, which resets this mark to 0.
    tick->timer.Header.Reserved1 = 1;
    machine_->timers.push_back(&tick->timer);
    TickId id = machine_->nextTick++;
    tick->period = period;
    // Moving the unique_ptr leaves the Tick at its address, so the pointers held by the timers
    // list and by the DPC stay valid. From here on the map owns it.
    machine_->ticks[id] = std::move(tick);
    return id;
}

// An unknown or already cancelled id is ignored. The timer leaves the list first because
// KeRemoveQueueDpc is a switch point: time may pass there, and the tick must not queue its DPC
// anew. Only then is the Tick destroyed.
void World::cancelTick(TickId id)
{
    auto found = machine_->ticks.find(id);
    if (found == machine_->ticks.end())
        return;
    auto& timers = machine_->timers;
    timers.erase(std::remove(timers.begin(), timers.end(), &found->second->timer), timers.end());
    KeRemoveQueueDpc(&found->second->dpc);
    machine_->ticks.erase(found);
}

} // namespace kxsim
