// A kernel driver that only exercises the exception guard of the Windows build: at load it runs
// steps that fault in ways the system delivers as structured exceptions, and one that does not,
// and prints one line for each with what the guard reported. It unloads at once.
#include "platform/guard.h"
#include "platform/kernel.h"

namespace {

struct StepState {
    volatile int reached;  // set before the fault: what a step did up to it stays done
    volatile int finished; // set after the fault: never when the step faulted
};

// An address in the lowest page, which is never mapped.
volatile int* unmappedAddress()
{
    volatile uintptr_t address = 0x10;
    return reinterpret_cast<volatile int*>(address);
}

void writeThroughNull(void* context)
{
    auto* state = static_cast<StepState*>(context);
    state->reached = 1;
    *unmappedAddress() = 1;
    state->finished = 1;
}

void readThroughNull(void* context)
{
    auto* state = static_cast<StepState*>(context);
    state->reached = 1;
    state->finished = *unmappedAddress() + 1;
}

void divideByZero(void* context)
{
    auto* state = static_cast<StepState*>(context);
    volatile int divisor = 0;
    state->reached = 1;
    state->finished = 1 + 100 / divisor;
}

void runClean(void* context)
{
    auto* state = static_cast<StepState*>(context);
    state->reached = 1;
    state->finished = 1;
}

struct GuardCase {
    const char* name;
    void (*step)(void*);
    bool faults;
};

constexpr GuardCase kCases[] = {
    {"null write", writeThroughNull, true},
    {"null read", readThroughNull, true},
    {"divide by zero", divideByZero, true},
    {"clean step", runClean, false},
};

// One line per case: "ok" when the guard's answer and the step's own record agree with what
// the case expects.
bool runCase(const GuardCase& guardCase)
{
    StepState state{0, 0};
    bool ranToEnd = kxGuard(guardCase.step, &state);
    bool expected = ranToEnd == !guardCase.faults && state.reached == 1 &&
                    (state.finished != 0) == !guardCase.faults;
    DbgPrint("KXGUARD %s: %s (guard reported %s)\n", guardCase.name, expected ? "ok" : "WRONG",
             ranToEnd ? "success" : "failure");
    return expected;
}

VOID NTAPI unloadGuardCheck(PDRIVER_OBJECT)
{
    DbgPrint("KXGUARD unloaded\n");
}

} // namespace

extern "C" NTSTATUS NTAPI DriverEntry(PDRIVER_OBJECT driverObject, PUNICODE_STRING)
{
    driverObject->DriverUnload = unloadGuardCheck;
    int wrong = 0;
    for (const GuardCase& guardCase : kCases)
        wrong += runCase(guardCase) ? 0 : 1;
    DbgPrint("KXGUARD done: %d wrong\n", wrong);
    return STATUS_SUCCESS;
}
