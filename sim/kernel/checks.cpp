// The end of a run: what is still allocated or held, the checks, and the teardown.
#include "machine.h"

#include <cstdlib>
#include <sys/mman.h>

namespace kxsim::detail {

std::string describePool(void* block, const PoolBlock& info);
void removeAllDevices();
void unloadDriver(LoadedDriver* driver);
void runEndHooks();

namespace {

// A null module matches every owner, which is how one set of loops in leftBy serves both the
// report for one driver and the one for the whole machine.
bool byModule(const void* owner, const void* module)
{
    return !module || owner == module;
}

bool liveThread(const SimThread& thread)
{
    return !thread.isTest && !thread.isDpc && thread.state != ThreadState::Finished;
}

} // namespace

// What is left, optionally only what the given module made.
std::vector<std::string> leftBy(const void* module)
{
    Machine& machine = Machine::get();
    std::vector<std::string> lines;
    for (auto& [block, info] : machine.pool)
        if (byModule(info.module, module))
            lines.push_back(describePool(block, info));
    for (auto& [irp, info] : machine.irps)
        if (byModule(info.module, module))
            lines.push_back("request " + describe(irp) + " (request " +
                            std::to_string(info.number) +
                            (info.state == IrpState::InFlight ? ", in flight)" : ")"));
    for (auto& [mdl, info] : machine.mdls)
        if (byModule(info.module, module))
            lines.push_back("MDL " + describe(mdl) + (info.locked ? " with its pages locked" : ""));
    for (auto& [address, block] : machine.contiguous)
        if (byModule(block.module, module))
            lines.push_back("contiguous memory " + describe(reinterpret_cast<void*>(address)) +
                            " of " + std::to_string(block.size) + " bytes");
    // Timers are attributed through the module of their DPC routine. One without a DPC belongs to
    // no module and shows up in the full report alone.
    for (KTIMER* timer : machine.timers)
        if (!timer->Header.Reserved1 &&
            (!module || (timer->Dpc && moduleOf((void*)timer->Dpc->DeferredRoutine) == module)))
            lines.push_back("timer " + describe(timer) + " still set");
    // User threads are left out here; finish marks the unfinished ones as killed and teardown
    // waits for them.
    for (auto& thread : machine.threads)
        if (liveThread(*thread) && !thread->userThread && byModule(thread->module, module))
            lines.push_back("thread '" + thread->name + "' still running");
    // Objects and kernel handles are not matched to a module here, so they appear in the full
    // report alone.
    if (module)
        return lines;
    for (auto& [object, entry] : machine.objects)
        // A process holds its own reference for the whole run; only a driver's is left over.
        if (entry.type != ObType::Process || entry.references > 1)
            lines.push_back(std::string(obTypeName(entry.type)) + " object " + describe(object) +
                            " with " + std::to_string(entry.references) + " references");
    for (auto& [handle, entry] : machine.kernelHandles)
        lines.push_back("kernel handle " + describe(reinterpret_cast<void*>(handle)) + " to a " +
                        obTypeName(entry.type));
    return lines;
}

std::vector<std::string> Machine::outstanding() const
{
    return leftBy(nullptr);
}

// Ends every thread but the test's own, DPC threads included. Waiting threads are woken with
// STATUS_UNSUCCESSFUL so that they can run to their end; the others see the killed flag when they
// next get a turn.
void killThreads(Machine& machine)
{
    for (auto& thread : machine.threads) {
        if (thread->isTest || thread->state == ThreadState::Finished)
            continue;
        thread->killed = true;
        if (thread->state == ThreadState::Waiting)
            machine.makeReady(thread.get(), STATUS_UNSUCCESSFUL);
    }
    SimThread* me = machine.current;
    auto anyAlive = [&] {
        for (auto& thread : machine.threads)
            if (!thread->isTest && thread->state != ThreadState::Finished)
                return true;
        return false;
    };
    // The calling thread hands over its turn until no other thread is alive. Its own wait is
    // marked idleOnly with a deadline that has already come, so it depends on no object being
    // signalled to continue.
    while (anyAlive()) {
        me->wait = WaitState{};
        me->wait.idleOnly = true;
        me->wait.deadline = machine.now;
        me->state = ThreadState::Waiting;
        machine.switchTo(machine.pickNext());
    }
    // Joined after the loop, because a simulated thread needs turns to finish and a join would
    // hold up the caller that gives them.
    for (auto& thread : machine.threads)
        if (thread->os.joinable())
            thread->os.join();
}

// The machine shuts down: processes exit, devices go, drivers unload, then nothing may be left.
void Machine::finish()
{
    for (auto& process : processes) {
        Process view(process.get());
        // The first handle is looked up afresh each time because closing it changes the table. The
        // loop relies on close removing the entry.
        while (!process->handles.empty())
            view.close(HANDLE(process->handles.begin()->first));
    }
    for (auto& thread : threads)
        if (thread->userThread && thread->state != ThreadState::Finished)
            thread->killed = true;
    // Devices go before the drivers are unloaded, since their removal still has to run driver
    // code.
    removeAllDevices();
    for (auto& driver : drivers)
        unloadDriver(driver.get());
    // The machine's list holds pointers to timers inside the tick entries. They must leave the
    // list before ticks.clear() destroys them, and this also keeps them out of the report below.
    for (auto& [id, tick] : ticks)
        timers.erase(std::remove(timers.begin(), timers.end(), &tick->timer), timers.end());
    ticks.clear();
    auto left = outstanding();
    if (left.empty())
        return;
    std::string message = "left at the end of the run:";
    for (auto& line : left)
        message += " " + line + ";";
    // Each line was added with a semicolon after it; this drops the last one.
    message.pop_back();
    fault(message);
}

// Releases the memory itself without going through the kernel calls, so leftovers raise no further
// faults. The order matters: timers and DPCs are dropped first so that none fires while the
// threads wind down, and the threads end before the memory they may still use is freed.
void Machine::teardown()
{
    timers.clear();
    dpcs.clear();
    killThreads(*this);
    for (auto& [block, info] : pool)
        std::free(block);
    pool.clear();
    for (auto& [irp, info] : irps)
        std::free(irp);
    for (auto& [mdl, info] : mdls)
        std::free(mdl);
    for (auto& [address, block] : contiguous)
        std::free(reinterpret_cast<void*>(address));
    // Blocks with a mapping are passed over here. For the rest the size is rounded up to whole
    // pages: with 4096-byte pages, 5000 bytes unmap as 8192.
    for (auto& [address, block] : userMemory)
        if (!block.mapping)
            munmap(reinterpret_cast<void*>(address),
                   (block.size + PAGE_SIZE - 1) & ~size_t(PAGE_SIZE - 1));
    for (auto& [object, entry] : objects)
        if (entry.destroy)
            entry.destroy();
    objects.clear();
}

} // namespace kxsim::detail
