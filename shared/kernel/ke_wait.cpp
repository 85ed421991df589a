#include "shared/kernel/ke_wait.h"

namespace {
constexpr LONGLONG kIntervalsPerMs = 10000;
constexpr LONG kSleepWaitId = 16;
} // namespace

NTSTATUS KeWaitForEvent(PVOID object, LONG timeoutMs, LONG id)
{
    KIRQL irql = KeGetCurrentIrql();
    if (irql > PASSIVE_LEVEL && (timeoutMs != 0 || irql > DISPATCH_LEVEL)) {
        DbgPrint("KeWaitForEvent - invalid IRQ Level %d / timeout %d /ID %d", irql, timeoutMs, id);
        return STATUS_SUCCESS;
    }
    LARGE_INTEGER interval;
    interval.QuadPart = -kIntervalsPerMs * timeoutMs;
    return KeWaitForSingleObject(object, Executive, KernelMode, FALSE,
                                 timeoutMs < 0 ? nullptr : &interval);
}

void KeSleep(LONG milliseconds)
{
    // Nobody sets this event, so a wait without limit would never end.
    KEVENT never;
    KeInitializeEvent(&never, NotificationEvent, FALSE);
    KeWaitForEvent(&never, milliseconds < 0 ? 0 : milliseconds, kSleepWaitId);
}
