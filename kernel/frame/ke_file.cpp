// The kernel's record of one open handle: its view of the shared block, its channels and its
// notification word.
#include "kernel/frame/ke_file.h"

namespace {

ULONG bitsOf(LONG64 word)
{
    return static_cast<ULONG>(static_cast<ULONG64>(word) & 0xFFFFFFFFu);
}

ULONG valueOf(LONG64 word)
{
    return static_cast<ULONG>(static_cast<ULONG64>(word) >> 32);
}

LONG64 takeNotification(volatile LONG64* word)
{
    return InterlockedExchange64(word, 0);
}

} // namespace

void KeFile::init()
{
    mbInUse = FALSE;
    mbGeneric = FALSE;
    mLevelInfoCount = 0;
    mpUserMdl = nullptr;
    mpUserAddress = nullptr;
    mpUserProcess = nullptr;
    mBufferSwitch.init();
    mNotify.init();
    mpDeviceFile = nullptr;
    mpControlFile = nullptr;
    mNotification = 0;
    mpNextOpen = nullptr;
}

// PASSIVE_LEVEL: the close of the handle, or the release of the block.
void KeFile::term()
{
    mBufferSwitch.unregister();
    mNotify.unregister();
    unmapUser();
}

// The view belongs to the process that mapped it: from any other context (a close sent by the
// system, the release of the block at removal) the thread attaches to that process first.
void KeFile::unmapUser()
{
    PMDL mdl = mpUserMdl;
    PVOID address = mpUserAddress;
    PEPROCESS process = mpUserProcess;
    mpUserMdl = nullptr;
    mpUserAddress = nullptr;
    mpUserProcess = nullptr;
    if (mdl && address) {
        DbgPrint("..need to unmap memory\n");
        if (process && process != PsGetCurrentProcess()) {
            KAPC_STATE state;
            KeStackAttachProcess(reinterpret_cast<PKPROCESS>(process), &state);
            MmUnmapLockedPages(address, mdl);
            KeUnstackDetachProcess(&state);
        } else {
            MmUnmapLockedPages(address, mdl);
        }
    }
    if (mdl)
        IoFreeMdl(mdl);
    if (process)
        ObDereferenceObject(process);
}

void KeFile::registerBufferSwitchAPC(const KeAPC_Request* request)
{
    mBufferSwitch.registerAPC(request, true);
}

void KeFile::registerNotifyAPC(const KeAPC_Request* request)
{
    mNotify.registerAPC(request, false);
}

// Any level up to DISPATCH_LEVEL. Bits and value change together in one interlocked step, so a
// read between two notifications never loses a bit.
void KeFile::stcNotify(ULONG bits, ULONG value)
{
    LONG64 seen = mNotification;
    for (;;) {
        LONG64 wanted =
            static_cast<LONG64>((static_cast<ULONG64>(value) << 32) | (bitsOf(seen) | bits));
        LONG64 before = InterlockedCompareExchange64(&mNotification, wanted, seen);
        if (before == seen)
            break;
        seen = before;
    }
    triggerNotify();
}

void KeFile::getNotificationCode(TgIOCTL* request)
{
    LONG64 word = takeNotification(&mNotification);
    if (bitsOf(word))
        DbgPrint("KeFile::getNotificationCode returned :%d\n", bitsOf(word));
    request->mResult = static_cast<ULONG64>(word);
}

void KeFile::readNotification(KxNotification* destination)
{
    LONG64 word = takeNotification(&mNotification);
    destination->mBits = bitsOf(word);
    destination->mValue = valueOf(word);
}
