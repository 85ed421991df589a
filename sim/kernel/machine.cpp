// The World, faults and the scopes that expect them.
#include "machine.h"
#include "registry.h"

#include <cstdio>
#include <cstdlib>

namespace kxsim {
namespace detail {
namespace {

// Keeps the one World and Machine of the process and decides what a fault does. If an ExpectFault
// scope matches the message, fault records it there and throws; otherwise it prints the message
// and ends the process. Machine's constructor publishes itself and creates the test and DPC
// threads. World owns the Machine, runs the end hooks and final checks in finish, and tears the
// machine down in its destructor.
Machine* theMachine = nullptr;
World* theWorld = nullptr;
// The innermost scope; the enclosing ones are reached through outer_.
ExpectFault* expected = nullptr;
// Kept for the whole process, so a hook registered once runs for each World that finishes.
std::vector<void (*)()> endHooks;

} // namespace

struct FaultAccess {
    // Searches from the innermost scope outwards for one whose text occurs anywhere in the
    // message, so an inner scope that does not match lets an outer one answer.
    static ExpectFault* expecting(const std::string& message)
    {
        for (ExpectFault* scope = expected; scope; scope = scope->outer_)
            if (message.find(scope->text_) != std::string::npos)
                return scope;
        return nullptr;
    }
    static void record(ExpectFault* scope, const std::string& message)
    {
        scope->message_ = message;
    }
};

Machine* Machine::maybe()
{
    return theMachine;
}

// Exits directly, as there is no machine whose state a fault could record.
Machine& Machine::get()
{
    if (!theMachine) {
        std::fputs("kxsim: a kernel service was called with no kxsim::World\n", stderr);
        std::_Exit(70);
    }
    return *theMachine;
}

void fault(const std::string& text)
{
    Machine* machine = theMachine;
    std::string message = "kxsim: " + text;
    if (machine)
        message += " (seed " + std::to_string(machine->seed) + ")";
    ExpectFault* scope = FaultAccess::expecting(message);
    SimThread* thread = machine ? machine->current : nullptr;
    // A thread already unwinding may fault again in a destructor, where a second throw would end
    // in std::terminate, so this case exits even when a scope matches.
    if (!scope || (thread && thread->unwinding)) {
        std::fprintf(stderr, "%s\n", message.c_str());
        std::fflush(stderr);
        std::_Exit(70);
    }
    FaultAccess::record(scope, message);
    // Makes World::finish skip the machine's final checks.
    if (machine)
        machine->faulted = true;
    // An exception cannot cross threads, so for any thread but the test's the message is also left
    // in the machine.
    if (thread && !thread->isTest)
        machine->pendingFault = message;
    if (thread && !thread->isTest)
        thread->unwinding = true;
    throw Fault(message);
}

void atWorldEnd(void (*hook)())
{
    endHooks.push_back(hook);
}

void runEndHooks()
{
    for (auto hook : endHooks)
        hook();
}

// Only one simulated thread runs at a time, so they all share one processor: handing the baton
// over is then a switch on that processor instead of a wake-up on another one, which costs
// several times as much. The order of the threads is the scheduler's either way.
Machine::Machine(uint64_t seedValue) : seed(seedValue), random(seedValue)
{
    // If this fails, processor stays -1 and both holdToProcessor and the destructor leave affinity
    // alone.
    if (pthread_getaffinity_np(pthread_self(), sizeof testProcessors, &testProcessors) == 0)
        processor = sched_getcpu();
    holdToProcessor(pthread_self());
    registry = std::make_unique<RegistryStore>();
    // The test thread is the caller's own thread, already running, so its record is filled in by
    // hand and not by createThread.
    auto test = std::make_unique<SimThread>();
    test->name = "test";
    test->isTest = true;
    test->state = ThreadState::Running;
    test->object.Tcb.Header.Type = kThread;
    test->object.Tcb.sim = test.get();
    test->id = 1;
    testThread = current = test.get();
    threads.push_back(std::move(test));
    // Published before createThread, so Machine::get already works for whatever is called from
    // there.
    theMachine = this;
    dpcThread = createThread(
        "dpc", [this] { dpcLoop(); }, 31);
    // lowerTo relies on this flag to keep the thread from going below DISPATCH_LEVEL.
    dpcThread->isDpc = true;
    dpcThread->irql = DISPATCH_LEVEL;
}

Machine::~Machine()
{
    if (processor >= 0)
        pthread_setaffinity_np(pthread_self(), sizeof testProcessors, &testProcessors);
    theMachine = nullptr;
}

void Machine::holdToProcessor(pthread_t thread) const
{
    if (processor < 0)
        return;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(processor, &one);
    pthread_setaffinity_np(thread, sizeof one, &one);
}

// Text may arrive in pieces: "a" followed by "b\nc" logs "ab" and keeps "c" in partialLine.
void Machine::print(const std::string& text)
{
    // Read once, at the first print; later changes to the variable have no effect.
    static const bool echo = std::getenv("KX_LOG") != nullptr;
    partialLine += text;
    size_t end;
    while ((end = partialLine.find('\n')) != std::string::npos) {
        log.push_back(partialLine.substr(0, end));
        // Virtual time counts 100 ns units, so 25000 prints as 2.500 ms.
        if (echo)
            std::fprintf(stderr, "[%10.3f ms] %s\n", now / 1e4, log.back().c_str());
        partialLine.erase(0, end + 1);
    }
}

std::string describe(const void* pointer)
{
    char text[32];
    std::snprintf(text, sizeof text, "%p", pointer);
    return text;
}

std::string narrow(PCWSTR string)
{
    std::string out;
    for (; string && *string; ++string)
        out += *string < 0x80 ? char(*string) : '?';
    return out;
}

std::string narrow(const UNICODE_STRING* string)
{
    std::string out;
    if (!string || !string->Buffer)
        return out;
    // Length counts bytes, two per character, so 8 reads four characters; no terminator is needed.
    for (USHORT i = 0; i < string->Length / 2; ++i)
        out += string->Buffer[i] < 0x80 ? char(string->Buffer[i]) : '?';
    return out;
}

// Widens byte by byte without decoding UTF-8, so it suits ASCII text.
std::u16string wide(std::string_view text)
{
    return std::u16string(text.begin(), text.end());
}

std::string lower(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return out;
}

} // namespace detail

using detail::Machine;

// outer_ takes the old head before the body replaces it. The destructor puts it back, so scopes
// must end in reverse order of their creation.
ExpectFault::ExpectFault(std::string text) : text_(std::move(text)), outer_(detail::expected)
{
    detail::expected = this;
}

ExpectFault::~ExpectFault()
{
    detail::expected = outer_;
}

World::World(uint64_t seed)
{
    // Checked first, because a second Machine would overwrite theMachine.
    if (detail::theMachine)
        detail::fault("a second kxsim::World while one exists");
    machine_ = std::make_unique<Machine>(seed);
    detail::theWorld = this;
}

World::~World()
{
    try {
        finish();
    } catch (const Fault&) {
        // Recorded by the ExpectFault scope that asked for it.
    }
    // Runs even after finish has faulted; theWorld is cleared afterwards, so World::current still
    // answers during teardown.
    machine_->teardown();
    detail::theWorld = nullptr;
}

World& World::current()
{
    if (!detail::theWorld)
        detail::fault("no kxsim::World");
    return *detail::theWorld;
}

uint64_t World::seed() const
{
    return machine_->seed;
}

int64_t World::now() const
{
    return machine_->now;
}

// Works on a copy and adds the unfinished last line, so logContains also sees text with no newline
// yet.
std::vector<std::string> World::log() const
{
    auto lines = machine_->log;
    if (!machine_->partialLine.empty())
        lines.push_back(machine_->partialLine);
    return lines;
}

bool World::logContains(std::string_view text) const
{
    for (const auto& line : log())
        if (line.find(text) != std::string::npos)
            return true;
    return false;
}

void World::clearLog()
{
    machine_->log.clear();
    machine_->partialLine.clear();
}

void World::failAllocation(unsigned n)
{
    // Counts from now: after 10 allocations, n = 3 sets failAt to 13. Zero switches the failure
    // off.
    machine_->failAt = n ? machine_->poolNumber + n : 0;
}

uint64_t World::allocationsSoFar() const
{
    return machine_->poolNumber;
}

std::vector<std::string> World::outstanding() const
{
    return machine_->outstanding();
}

void World::finish()
{
    if (machine_->finished)
        return;
    // Set before the hooks and checks, so if one of them faults the destructor's call does not run
    // them again.
    machine_->finished = true;
    detail::runEndHooks();
    // Read after the hooks, so a fault in one of them counts too.
    if (machine_->faulted)
        return;
    machine_->finish();
}

} // namespace kxsim
