// A named Win32 mutex that lets the thread holding it in again.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>

// Re-entry has no depth: the holder's second lock takes nothing from the system, so one unlock
// releases the mutex however often its holder locked it. The name makes it one mutex for every
// process that loads the driver.
class Mutex {
public:
    enum LockResult : uint32_t { kTaken = 0, kError = 1, kTimeout = 2 };

    Mutex() = default;
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;
    virtual ~Mutex() { close(); }

    // Creates or opens the mutex `name`; refused while this object has one. With `failIfExists`
    // an existing mutex of that name is refused too.
    bool create(const char* name, bool initialOwner, bool failIfExists);
    void close();
    LockResult lock(uint32_t timeoutMs);
    // Ignored unless the calling thread holds the mutex through this object.
    void unlock();

    bool isOpen() const { return mHandle != nullptr; }

private:
    HANDLE mHandle = nullptr;
    // Written only by the thread that holds the mutex: set after its wait, cleared before its
    // release. Other threads read it and never find their own id there.
    std::atomic<DWORD> mOwner{0};
};

// Holds a mutex for one scope, waiting as long as it takes; the holder may lock it again inside.
class MutexLock {
public:
    explicit MutexLock(Mutex& mutex) : mMutex(mutex) { mMutex.lock(INFINITE); }
    ~MutexLock() { mMutex.unlock(); }
    MutexLock(const MutexLock&) = delete;
    MutexLock& operator=(const MutexLock&) = delete;

private:
    Mutex& mMutex;
};
