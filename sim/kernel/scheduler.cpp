// The scheduler: real threads that hand one baton around, a seeded choice at every switch point,
// and virtual time that moves only when no thread can run.
#include "machine.h"

#include <algorithm>
#include <climits>

namespace kxsim::detail {

// Marks next Running, publishes it as current under the baton mutex, then parks the calling thread
// until a later switch names it again. The caller sets its own state first: yield() leaves it
// Ready, runFor() Waiting, finishThread() Finished. Nothing here does that for it.
void Machine::switchTo(SimThread* next)
{
    SimThread* me = current;
    next->state = ThreadState::Running;
    // A thread may be handed back to itself, for instance when block() moves time forward and the
    // caller's own deadline is the one that expires. No OS thread has to be woken then.
    if (next == me)
        return;
    std::unique_lock<std::mutex> lock(baton);
    current = next;
    // Woken with the lock free, the next thread need not wait for it once more.
    lock.unlock();
    next->wake.notify_one();
    // A finished thread gives the baton away for good. Waiting here would hang its OS thread,
    // since pickNext() looks only at Ready threads.
    if (me->state == ThreadState::Finished)
        return;
    lock.lock();
    // The condition is the value of current, not the notification, so a wake-up sent before this
    // wait begins, or a spurious one, does no harm.
    me->wake.wait(lock, [&] { return current == me; });
}

// Runs in a thread that has just got the baton back from yield() or block(). It acts on what
// others left for it meanwhile: a kill, a fault for the test, or kernel APCs, in that order.
void Machine::afterResume()
{
    SimThread* me = current;
    // unwinding is set before the throw, so destructors that reach a switch point while the stack
    // unwinds do not throw ThreadExit a second time.
    if (me->killed && !me->unwinding) {
        me->unwinding = true;
        throw ThreadExit{};
    }
    // The swap empties pendingFault, so one stored fault is thrown once, and only in the test's
    // thread.
    if (me->isTest && !pendingFault.empty()) {
        std::string message;
        message.swap(pendingFault);
        throw Fault(message);
    }
    if (me->irql == PASSIVE_LEVEL && !me->kernelApcs.empty())
        deliverKernelApcs(me);
}

// A switch point. Queued DPCs run first; otherwise the seeded generator may pick another thread.
void Machine::yield()
{
    SimThread* me = current;
    // A killed thread on its way out keeps the baton through its cleanup.
    if (me->unwinding && me->killed)
        return;
    SimThread* next = nullptr;
    if (dpcThread->state == ThreadState::Ready && me != dpcThread) {
        next = dpcThread;
    } else if (random() % 4 == 0) {
        // The caller is in the list too, so it may win the draw. With three others ready, a switch
        // follows in about 1/4 * 3/4 = 3/16 of the calls. Held threads and an idleOnly thread are
        // left out.
        std::vector<SimThread*> ready{me};
        for (auto& thread : threads)
            if (thread->state == ThreadState::Ready && !thread->wait.idleOnly &&
                thread->heldUntil <= now)
                ready.push_back(thread.get());
        next = ready[random() % ready.size()];
    }
    if (!next || next == me)
        return;
    me->state = ThreadState::Ready;
    switchTo(next);
    afterResume();
}

// The caller must already have left the Running state and filled in its wait, or pickNext() could
// not find it again.
void Machine::block()
{
    switchTo(pickNext());
    afterResume();
}

// Order of choice: the DPC thread, a random ready thread, the idleOnly thread, and last a step of
// virtual time. The loop starts over after such a step because it may have readied a thread or
// queued a DPC.
SimThread* Machine::pickNext()
{
    for (;;) {
        if (dpcThread->state == ThreadState::Ready)
            return dpcThread;
        std::vector<SimThread*> ready;
        SimThread* idle = nullptr;
        for (auto& thread : threads) {
            if (thread->state != ThreadState::Ready || thread->heldUntil > now)
                continue;
            if (thread->wait.idleOnly)
                idle = thread.get();
            else
                ready.push_back(thread.get());
        }
        if (!ready.empty())
            return ready[random() % ready.size()];
        if (idle)
            return idle;
        if (!advanceTime())
            deadlock();
    }
}

// Jumps to the earliest timer, wait deadline or end of a hold, and returns false if there is none.
// With now at 0, a timer at 50000 and a deadline at 20000, now becomes 20000 and only the wait
// ends.
bool Machine::advanceTime()
{
    int64_t next = INT64_MAX;
    for (KTIMER* timer : timers)
        next = std::min(next, int64_t(timer->DueTime.QuadPart));
    // A negative deadline means a wait without time limit; 0 is a real deadline.
    for (auto& thread : threads)
        if (thread->state == ThreadState::Waiting && thread->wait.deadline >= 0)
            next = std::min(next, thread->wait.deadline);
    for (auto& thread : threads)
        if (thread->state == ThreadState::Ready && thread->heldUntil > now)
            next = std::min(next, thread->heldUntil);
    if (next == INT64_MAX)
        return false;
    // max() keeps the clock from going back: with now at 500 and a deadline of 300, the time stays
    // 500 and the wait expires at once.
    now = std::max(now, next);
    // Timers fire before time-outs are given out, so the loop below sees only the threads that are
    // still Waiting after that.
    fireTimers();
    for (auto& thread : threads)
        if (thread->state == ThreadState::Waiting && thread->wait.deadline >= 0 &&
            thread->wait.deadline <= now)
            makeReady(thread.get(), STATUS_TIMEOUT);
    return true;
}

// Ends a wait without switching; the thread runs once it is picked. idleOnly is left as it was, so
// a thread in runFor() remains the last choice until it has really run.
void Machine::makeReady(SimThread* thread, NTSTATUS result)
{
    thread->wait.result = result;
    thread->wait.objects.clear();
    thread->wait.spinLock = nullptr;
    thread->wait.deadline = -1;
    thread->state = ThreadState::Ready;
}

void Machine::deadlock()
{
    std::string message = "deadlock: every thread waits and no timer is due;";
    for (auto& thread : threads) {
        // The DPC thread waiting for work is idle, not stuck, so the report leaves it out.
        if (thread->state != ThreadState::Waiting || thread->wait.dpcIdle)
            continue;
        message += " thread '" + thread->name + "' waits for";
        if (thread->wait.spinLock)
            message += " spin lock " + describe(thread->wait.spinLock);
        for (auto* object : thread->wait.objects)
            message += " object " + describe(object);
        message += ";";
    }
    message.pop_back();
    SimThread* me = current;
    // This thread still holds the baton and raises the fault itself, so it becomes Running with an
    // empty wait.
    me->state = ThreadState::Running;
    me->wait = WaitState{};
    if (me != testThread && testThread->state == ThreadState::Waiting)
        makeReady(testThread, STATUS_UNSUCCESSFUL);
    fault(message);
}

// The OS thread starts at once but parks in threadMain() until the scheduler picks it, so the
// host's timing does not decide when the body runs.
SimThread* Machine::createThread(std::string name, std::function<void()> body, KPRIORITY priority)
{
    auto thread = std::make_unique<SimThread>();
    SimThread* raw = thread.get();
    raw->id = threads.size() + 1;
    raw->name = std::move(name);
    raw->body = std::move(body);
    raw->priority = priority;
    raw->object.Tcb.Header.Type = kThread;
    raw->object.Tcb.sim = raw;
    raw->state = ThreadState::Ready;
    // The vector owns the SimThread through a unique_ptr, so raw stays valid when the vector
    // grows.
    threads.push_back(std::move(thread));
    raw->os = std::thread([this, raw] { threadMain(raw); });
    holdToProcessor(raw->os.native_handle());
    return raw;
}

void Machine::threadMain(SimThread* thread)
{
    {
        std::unique_lock<std::mutex> lock(baton);
        thread->wake.wait(lock, [&] { return current == thread; });
    }
    try {
        // A thread killed before its first turn skips its body but still goes through
        // finishThread().
        if (!thread->killed) {
            thread->body();
            if (thread->irql != PASSIVE_LEVEL && !thread->isDpc)
                fault("thread '" + thread->name + "' ended above PASSIVE_LEVEL");
            if (!thread->spinLocks.empty())
                fault("thread '" + thread->name + "' ended holding a spin lock");
        }
    } catch (const ThreadExit&) {
    } catch (const Fault&) {
    }
    // Reached after a normal end, a ThreadExit and a Fault alike, so waiters on the thread are
    // signalled in each case.
    finishThread(thread);
}

void Machine::finishThread(SimThread* thread)
{
    thread->unwinding = true;
    rundownApcs(thread);
    thread->state = ThreadState::Finished;
    thread->object.Tcb.Header.SignalState = 1;
    signalled(&thread->object.Tcb.Header);
    if (objects.count(&thread->object))
        dereference(&thread->object, "the end of a thread");
    switchTo(pickNext());
}

} // namespace kxsim::detail

namespace kxsim {

using detail::Machine;

// Lets the simulation run while the test's thread sleeps. Time is in 100 ns units, so 5 ms become
// 50000. Being idleOnly, the test resumes after the other ready threads have come to rest.
void World::runFor(uint64_t milliseconds)
{
    Machine& machine = *machine_;
    detail::SimThread* me = machine.current;
    if (me != machine.testThread)
        detail::fault("World::runFor called outside the test's thread");
    me->wait = detail::WaitState{};
    me->wait.deadline = machine.now + int64_t(milliseconds) * 10000;
    me->wait.idleOnly = true;
    me->state = detail::ThreadState::Waiting;
    machine.block();
    // makeReady() does not clear this flag; left set, it would keep the test's thread the last
    // choice at later switch points.
    me->wait.idleOnly = false;
}

// Polls in steps of 1 ms of virtual time. The condition is tested before the clock, so it is
// checked once even for 0 ms, and once more when the time is up.
bool World::runUntil(const std::function<bool()>& done, uint64_t milliseconds)
{
    int64_t end = machine_->now + int64_t(milliseconds) * 10000;
    while (!done()) {
        if (machine_->now >= end)
            return false;
        runFor(1);
    }
    return true;
}

PKTHREAD World::startThread(std::function<void()> body, KPRIORITY priority)
{
    auto name = "thread " + std::to_string(machine_->threads.size() + 1);
    return &machine_->createThread(name, std::move(body), priority)->object.Tcb;
}

bool World::finished(PKTHREAD thread) const
{
    return thread->sim->state == detail::ThreadState::Finished;
}

// Takes effect at the next choice of a thread; a running thread goes on until it switches. A hold
// of 0 ms ends an earlier one, since heldUntil then equals now.
void World::holdThread(PKTHREAD thread, uint64_t milliseconds)
{
    thread->sim->heldUntil = machine_->now + static_cast<int64_t>(milliseconds) * 10000;
}

} // namespace kxsim
