#include "shared/kernel/ke_locked_user_buffer.h"

#include "platform/guard.h"
#include "shared/kernel/ke_wait.h"

namespace {
constexpr LONG kReleaseWaitId = 17;

struct ProbeStep {
    PMDL mdl;
    KPROCESSOR_MODE mode;
};

void probeAndLock(void* context)
{
    auto* step = static_cast<ProbeStep*>(context);
    MmProbeAndLockPages(step->mdl, step->mode, IoModifyAccess);
}

// A bad range raises instead of answering.
bool lockPages(PMDL mdl, KPROCESSOR_MODE mode)
{
    ProbeStep step{mdl, mode};
    return kxGuard(probeAndLock, &step);
}
} // namespace

void KeLockedUserBuffer::init()
{
    mpSystemAddress = nullptr;
    mUseCount = 0;
    mpMdl = nullptr;
    KeInitializeEvent(&mReleased, NotificationEvent, FALSE);
}

void* KeLockedUserBuffer::map(void* address, ULONG length, KPROCESSOR_MODE mode)
{
    if (!address || mpMdl)
        return nullptr;
    PMDL mdl = IoAllocateMdl(address, length, FALSE, FALSE, nullptr);
    if (!mdl)
        return nullptr;
    if (!lockPages(mdl, mode)) {
        IoFreeMdl(mdl);
        return nullptr;
    }
    void* system = MmGetSystemAddressForMdlSafe(mdl, HighPagePriority);
    if (!system) {
        MmUnlockPages(mdl);
        IoFreeMdl(mdl);
        return nullptr;
    }
    // The event of an earlier unmap is still set; cleared here, the next unmap waits again.
    KeClearEvent(&mReleased);
    mpMdl = mdl;
    InterlockedExchange(&mUseCount, 1);
    mpSystemAddress = system;
    return system;
}

void* KeLockedUserBuffer::acquire()
{
    LONG uses = InterlockedIncrement(&mUseCount);
    void* system = mpSystemAddress;
    if (system && uses > 1)
        return system;
    release();
    return nullptr;
}

void KeLockedUserBuffer::release()
{
    if (!mpSystemAddress)
        return;
    if (InterlockedDecrement(&mUseCount) > 0)
        return;
    mpSystemAddress = nullptr;
    KeSetEvent(&mReleased, IO_NO_INCREMENT, FALSE);
}

void KeLockedUserBuffer::unmap()
{
    if (!mpMdl)
        return;
    release();
    KeWaitForEvent(&mReleased, -1, kReleaseWaitId);
    mpSystemAddress = nullptr;
    MmUnlockPages(mpMdl);
    IoFreeMdl(mpMdl);
    mpMdl = nullptr;
}
