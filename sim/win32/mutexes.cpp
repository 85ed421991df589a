// Named mutexes: owned by one thread at a time, re-entered by their owner with a count.
#include "sim/win32/handles.h"
#include "sim/win32/kernel_bridge.h"

#include <map>
#include <string>

namespace kxwin {

namespace {

// The event is signalled while nobody owns the mutex; a wait that takes it clears it.
class MutexObject : public Win32Object {
public:
    MutexObject() : mFree(kernelCreateEvent(false, true)) {}
    ~MutexObject() override { kernelDeleteEvent(mFree); }

    bool valid() const { return mFree != nullptr; }

    DWORD wait(DWORD timeoutMs) override
    {
        uint32_t self = kernelCurrentThreadId();
        if (mOwner == self) {
            ++mDepth;
            return WAIT_OBJECT_0;
        }
        switch (kernelWait(mFree, timeoutMs)) {
        case WaitOutcome::kSignalled:
            mOwner = self;
            mDepth = 1;
            return WAIT_OBJECT_0;
        case WaitOutcome::kTimeout:
            return WAIT_TIMEOUT;
        default:
            return WAIT_FAILED;
        }
    }

    bool release()
    {
        if (mOwner != kernelCurrentThreadId())
            return false;
        if (--mDepth == 0) {
            mOwner = 0;
            kernelSetEvent(mFree);
        }
        return true;
    }

private:
    KernelEvent* mFree;
    uint32_t mOwner = 0;
    uint32_t mDepth = 0;
};

// Names stay listed while a handle holds their mutex.
std::map<std::string, std::weak_ptr<MutexObject>>& namedMutexes()
{
    static std::map<std::string, std::weak_ptr<MutexObject>> names;
    return names;
}

std::shared_ptr<MutexObject> existingMutex(LPCSTR name)
{
    if (!name)
        return nullptr;
    auto found = namedMutexes().find(name);
    return found == namedMutexes().end() ? nullptr : found->second.lock();
}

} // namespace

} // namespace kxwin

using namespace kxwin;

extern "C" HANDLE WINAPI CreateMutexA(LPSECURITY_ATTRIBUTES, BOOL initialOwner, LPCSTR name)
{
    if (std::shared_ptr<MutexObject> existing = existingMutex(name)) {
        HANDLE handle = insertHandle(existing);
        SetLastError(ERROR_ALREADY_EXISTS);
        return handle;
    }
    auto mutex = std::make_shared<MutexObject>();
    if (!mutex->valid()) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    if (initialOwner)
        mutex->wait(0);
    if (name)
        namedMutexes()[name] = mutex;
    HANDLE handle = insertHandle(mutex);
    SetLastError(ERROR_SUCCESS);
    return handle;
}

extern "C" BOOL WINAPI ReleaseMutex(HANDLE handle)
{
    auto mutex = std::dynamic_pointer_cast<MutexObject>(lookupHandle(handle));
    if (!mutex) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!mutex->release()) {
        SetLastError(ERROR_NOT_OWNER);
        return FALSE;
    }
    return TRUE;
}
