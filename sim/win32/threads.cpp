// User threads as threads of the host process, so that they can wait alertably and run user
// APCs; a thread's handle is a handle of that process and is signalled when the thread ends.
#include "sim/win32/handles.h"
#include "sim/win32/host_process.h"
#include "sim/win32/kernel_bridge.h"

namespace kxwin {

namespace {

class ThreadObject : public Win32Object {
public:
    ThreadObject() : mEnded(kernelCreateEvent(true, false)) {}
    ~ThreadObject() override { kernelDeleteEvent(mEnded); }

    bool valid() const { return mEnded != nullptr; }
    void end() { kernelSetEvent(mEnded); }
    void closed(HANDLE handle) override { host().close(handle); }

    DWORD wait(DWORD timeoutMs) override
    {
        switch (kernelWait(mEnded, timeoutMs)) {
        case WaitOutcome::kSignalled:
            return WAIT_OBJECT_0;
        case WaitOutcome::kTimeout:
            return WAIT_TIMEOUT;
        default:
            return WAIT_FAILED;
        }
    }

private:
    KernelEvent* mEnded;
};

// Keeps the thread's object alive until it has run, whoever closed its handle meanwhile.
struct ThreadStart {
    std::shared_ptr<ThreadObject> thread;
    LPTHREAD_START_ROUTINE routine;
    LPVOID parameter;
};

void runThread(void* context)
{
    auto* start = static_cast<ThreadStart*>(context);
    start->routine(start->parameter);
    start->thread->end();
    delete start;
}

} // namespace

} // namespace kxwin

using namespace kxwin;

extern "C" HANDLE WINAPI CreateThread(LPSECURITY_ATTRIBUTES, size_t, LPTHREAD_START_ROUTINE start,
                                      LPVOID parameter, DWORD, LPDWORD threadId)
{
    auto thread = std::make_shared<ThreadObject>();
    if (!start || !thread->valid()) {
        SetLastError(start ? ERROR_NOT_ENOUGH_MEMORY : ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto* context = new ThreadStart{thread, start, parameter};
    PKTHREAD kernelThread = host().startThread([context] { runThread(context); });
    HANDLE handle = host().openThread(kernelThread);
    if (threadId)
        *threadId = kxsim::threadIdOf(kernelThread);
    insertProcessHandle(handle, thread);
    return handle;
}

extern "C" DWORD WINAPI GetCurrentThreadId(void)
{
    return kernelCurrentThreadId();
}

extern "C" void WINAPI Sleep(DWORD milliseconds)
{
    kernelSleep(milliseconds);
}
