// The device types of the driver's device objects and the two scoped guards that every dispatch
// routine holds: the device mutex with an I/O reference, or the I/O reference alone.
#pragma once

#include "platform/kernel.h"

class KxKernelDevice;

// DeviceType of the function device object and of the two children.
inline constexpr DEVICE_TYPE KXDEVICE_TYPE_FDO = 0x8002;
inline constexpr DEVICE_TYPE KXDEVICE_TYPE_MME = 0x8003;
inline constexpr DEVICE_TYPE KXDEVICE_TYPE_MIDI = 0x8004;

// Takes the device mutex (at PASSIVE_LEVEL only; above it, the reference alone) and an I/O
// reference. The mutex is a kernel mutex, so a thread that holds it may lock again: stream-broken
// handling runs under a guard of the real-time thread and takes a second one.
class KeDispatchLock {
public:
    KeDispatchLock() = default;
    ~KeDispatchLock() { unlock(); }
    KeDispatchLock(const KeDispatchLock&) = delete;
    KeDispatchLock& operator=(const KeDispatchLock&) = delete;

    // The caller name only labels the log lines. A second lock logs and changes nothing.
    void lock(KxKernelDevice* device, const char* caller);
    // Releases what is held; may be called early, and then the destructor does nothing.
    void unlock();

    bool holdsMutex() const { return mpMutex != nullptr; }
    KxKernelDevice* device() const { return mpDevice; }

private:
    PKMUTEX mpMutex = nullptr;          // held
    KxKernelDevice* mpDevice = nullptr; // referenced
};

// An I/O reference for the duration of a dispatch routine that must not take the mutex.
class KeDispatchIOIncDec {
public:
    KeDispatchIOIncDec() = default;
    ~KeDispatchIOIncDec() { unlock(); }
    KeDispatchIOIncDec(const KeDispatchIOIncDec&) = delete;
    KeDispatchIOIncDec& operator=(const KeDispatchIOIncDec&) = delete;

    void lock(KxKernelDevice* device, const char* caller);
    void unlock();

private:
    KxKernelDevice* mpDevice = nullptr; // referenced
};
