// The two scoped guards of the dispatch routines.
#include "kernel/frame/dispatch_guards.h"

#include "kernel/frame/kx_kernel_device.h"

namespace {

NTSTATUS pollMutex(PKMUTEX mutex)
{
    LARGE_INTEGER now{};
    return KeWaitForSingleObject(mutex, Executive, KernelMode, FALSE, &now);
}

NTSTATUS waitForMutex(PKMUTEX mutex)
{
    return KeWaitForSingleObject(mutex, Executive, KernelMode, FALSE, nullptr);
}

} // namespace

// Above PASSIVE_LEVEL (a completion or the real-time thread at raised level) no mutex can be
// waited for: the guard then holds only the reference.
void KeDispatchLock::lock(KxKernelDevice* device, const char* caller)
{
    if (!device) {
        DbgPrint("KeDispatchLock::lock - pKDEV is NULL\n");
        return;
    }
    if (mpDevice || mpMutex) {
        DbgPrint("KeDispatchLock::lock - already locked\n");
        return;
    }
    mpDevice = device;
    KIRQL level = KeGetCurrentIrql();
    if (level > PASSIVE_LEVEL)
        DbgPrint("KeDispatchLock::lock - IRQ Level is %d - no Mutex %s\n", level, caller);
    device->ioIncrement();
    if (level > PASSIVE_LEVEL)
        return;

    PKMUTEX mutex = device->deviceMutex();
    NTSTATUS status = pollMutex(mutex);
    if (status == STATUS_TIMEOUT) {
        DbgPrint("KeDispatchLock::lock(%s) - Mutex appears to be locked i'm waiting...\n", caller);
        status = waitForMutex(mutex);
        DbgPrint("KeDispatchLock::lock(%s) - done waiting\n", caller);
    }
    if (status == STATUS_SUCCESS)
        mpMutex = mutex;
    else
        DbgPrint("KeDispatchLock::lock - KeWaitForMutexObject failed with status 0x%08X", status);
}

void KeDispatchLock::unlock()
{
    if (mpMutex)
        KeReleaseMutex(mpMutex, FALSE);
    if (mpDevice)
        mpDevice->ioDecrement();
    mpMutex = nullptr;
    mpDevice = nullptr;
}

void KeDispatchIOIncDec::lock(KxKernelDevice* device, const char*)
{
    if (!device) {
        DbgPrint("KeDispatchIOIncDec::lock - pKDEV is NULL\n");
        return;
    }
    if (mpDevice) {
        DbgPrint("KeDispatchIOIncDec::lock - already locked\n");
        return;
    }
    mpDevice = device;
    device->ioIncrement();
}

void KeDispatchIOIncDec::unlock()
{
    if (mpDevice)
        mpDevice->ioDecrement();
    mpDevice = nullptr;
}
