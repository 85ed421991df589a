#include "asio/driver/named_mutex.h"

// A mutex that existed already is opened without ownership, whatever was asked: only a creator
// can be its initial owner.
bool Mutex::create(const char* name, bool initialOwner, bool failIfExists)
{
    if (mHandle)
        return false;
    mOwner = 0;
    HANDLE handle = CreateMutexA(nullptr, initialOwner, name);
    bool existed = handle && GetLastError() == ERROR_ALREADY_EXISTS;
    if (!handle)
        return false;
    if (failIfExists && existed) {
        CloseHandle(handle);
        return false;
    }
    mHandle = handle;
    if (initialOwner && !existed)
        mOwner = GetCurrentThreadId();
    return true;
}

void Mutex::close()
{
    if (mHandle)
        CloseHandle(mHandle);
    mHandle = nullptr;
    mOwner = 0;
}

Mutex::LockResult Mutex::lock(uint32_t timeoutMs)
{
    if (!mHandle)
        return kError;
    DWORD self = GetCurrentThreadId();
    if (mOwner == self)
        return kTaken;
    switch (WaitForSingleObject(mHandle, timeoutMs)) {
    case WAIT_OBJECT_0:
    case WAIT_ABANDONED:
        mOwner = self;
        return kTaken;
    case WAIT_TIMEOUT:
        return kTimeout;
    default:
        return kError;
    }
}

void Mutex::unlock()
{
    if (!mHandle || mOwner != GetCurrentThreadId())
        return;
    mOwner = 0;
    ReleaseMutex(mHandle);
}
