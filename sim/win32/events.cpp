// Events as events of the host process, so that the kernel can set one it was handed.
#include "sim/win32/handles.h"
#include "sim/win32/host_process.h"
#include "sim/win32/kernel_bridge.h"

namespace kxwin {

namespace {

// Outcomes without a case of their own become WAIT_FAILED.
DWORD waitResult(WaitOutcome outcome)
{
    switch (outcome) {
    case WaitOutcome::kSignalled:
        return WAIT_OBJECT_0;
    case WaitOutcome::kTimeout:
        return WAIT_TIMEOUT;
    case WaitOutcome::kUserApc:
        return WAIT_IO_COMPLETION;
    default:
        return WAIT_FAILED;
    }
}

// Ties a handle to the kernel's event object, so that waits and signals from user mode act on the
// same event that a driver may set.
class EventObject : public Win32Object {
public:
    explicit EventObject(void* event) : mEvent(event) {}

    DWORD wait(DWORD timeoutMs) override
    {
        // The last argument decides whether user APCs may end the wait. Only the alertable form
        // below passes true.
        return waitResult(kernelWaitObject(mEvent, timeoutMs, false));
    }
    DWORD waitAlertable(DWORD timeoutMs) override
    {
        return waitResult(kernelWaitObject(mEvent, timeoutMs, true));
    }
    // Reached through CloseHandle, after the table entry is gone. The handle must also be closed
    // in the host process, which owns the event.
    void closed(HANDLE handle) override { host().close(handle); }

    void* event() const { return mEvent; }

private:
    void* mEvent; // the process's event, alive while its handle is
};

// The raw pointer lives only as long as keep, which the caller must hold while using it. The cast
// yields null both for an unknown handle and for one of another type, so both end as
// ERROR_INVALID_HANDLE.
EventObject* eventOf(HANDLE handle, std::shared_ptr<Win32Object>& keep)
{
    keep = lookupHandle(handle);
    auto* event = dynamic_cast<EventObject*>(keep.get());
    if (!event)
        SetLastError(ERROR_INVALID_HANDLE);
    return event;
}

} // namespace

} // namespace kxwin

using namespace kxwin;

// Named events are not needed by anything here and are refused.
extern "C" HANDLE WINAPI CreateEventA(LPSECURITY_ATTRIBUTES, BOOL manualReset, BOOL initialState,
                                      LPCSTR name)
{
    if (name) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    HANDLE handle = host().createEvent(manualReset != FALSE, initialState != FALSE);
    // Filed under the value that the host process gave, so a driver that receives this handle in a
    // request can resolve it.
    insertProcessHandle(handle, std::make_shared<EventObject>(host().eventObject(handle)));
    return handle;
}

extern "C" BOOL WINAPI SetEvent(HANDLE event)
{
    std::shared_ptr<Win32Object> keep;
    EventObject* target = eventOf(event, keep);
    if (!target)
        return FALSE;
    kernelSetEventObject(target->event());
    return TRUE;
}

extern "C" BOOL WINAPI ResetEvent(HANDLE event)
{
    std::shared_ptr<Win32Object> keep;
    EventObject* target = eventOf(event, keep);
    if (!target)
        return FALSE;
    kernelResetEventObject(target->event());
    return TRUE;
}
