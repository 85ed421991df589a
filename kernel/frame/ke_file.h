// The kernel's record of one open handle (KeFile) and its two wake-up channels to user threads
// (KeAPC_Info with its KeAPCData): a user-mode APC, or for a 32-bit client under emulation an
// event of the client that the kernel sets.
#pragma once

#include "platform/kernel.h"
#include "shared/control_interface.h"
#include "shared/kernel/ke_object.h"
#include "shared/notifications.h"

class KxDeviceFile;
struct KxControlFile;

// One pool-allocated kernel APC object for one client thread. At most one APC is in flight: the
// in-flight mark is set by queue and cleared by the kernel or rundown routine on the target
// thread, so a client context of any value cannot make a queued APC look free.
class KeAPCData {
public:
    // Passive level. False when one exists, without thread or routine, or without memory.
    bool create(PKTHREAD thread, PKNORMAL_ROUTINE userRoutine);
    // Up to DISPATCH_LEVEL, under the channel's spin lock. False while one is in flight; a
    // failed insert leaves the APC free.
    bool queue(ULONGLONG context);
    // Passive level. Waits (10 ms steps, at most 100) for an APC in flight to be delivered or run
    // down, then frees it; one still in flight after that is left to its routines.
    void term();
    bool exists() const { return mpApc != nullptr; }

    static VOID NTAPI kernelRoutine(PKAPC apc, PKNORMAL_ROUTINE* normalRoutine,
                                    PVOID* normalContext, PVOID* systemArgument1,
                                    PVOID* systemArgument2);
    // The thread ended with the APC still queued.
    static VOID NTAPI rundownRoutine(PKAPC apc);

private:
    struct ApcBlock; // the KAPC with its in-flight mark, freed by whoever finishes last
    ApcBlock* volatile mpApc = nullptr;
};

// One channel. Registration and unregistration run at PASSIVE_LEVEL under the device mutex; the
// trigger runs from the real-time thread and completion routines at up to DISPATCH_LEVEL. The
// spin lock serialises them, so a trigger never meets an APC or event being released.
struct KeAPC_Info {
    ULONGLONG mContext; // the client's NormalContext; 0 for the threaded form
    PKTHREAD mThread;   // referenced
    KeAPCData mAPC;
    PKEVENT mWow64Event; // referenced, threaded form only
    BOOLEAN mbRaised;    // the registration raised the thread's priority
    KSPIN_LOCK mLock;

    void init();
    // Null, or a record of neither form, unregisters. A registered channel refuses with a log.
    void registerAPC(const KeAPC_Request* request, bool raisePriority);
    void unregister();
    // Allocation-free; drops the wake-up while one is in flight.
    void trigger();
};

// A slot of the shared block for a generic open, a pool allocation for the named kinds.
struct KeFile : KxPoolObject {
    BOOLEAN mbInUse;   // slots only
    BOOLEAN mbGeneric; // a generic open
    LONG mLevelInfoCount;
    // The shared view mapped for this handle, and the process it is mapped into.
    PMDL mpUserMdl;
    PVOID mpUserAddress;
    PEPROCESS mpUserProcess; // referenced while mapped
    KeAPC_Info mBufferSwitch;
    KeAPC_Info mNotify;
    KxDeviceFile* mpDeviceFile;   // "\IO_ASIO" and "\IO_SINGLE_INSTANCE"
    KxControlFile* mpControlFile; // "\CONTROL"
    // Bits in the low word, value in the high word: OR-ed, replaced and read-and-cleared as one
    // interlocked 64-bit word from any level up to DISPATCH_LEVEL.
    volatile LONG64 mNotification;
    // A named open's place in its kernel device's list (the device mutex guards it).
    KeFile* mpNextOpen;

    void init();
    // Ends both channels and unmaps the view. Safe to run twice.
    void term();
    // Passive level; attaches to the owning process when called from another.
    void unmapUser();

    void registerBufferSwitchAPC(const KeAPC_Request* request);
    void registerNotifyAPC(const KeAPC_Request* request);

    void triggerBufferSwitch() { mBufferSwitch.trigger(); }
    void triggerNotify() { mNotify.trigger(); }
    void stcNotify(ULONG bits, ULONG value);

    // Both take the bits and value and clear them.
    void getNotificationCode(TgIOCTL* request);
    void readNotification(KxNotification* destination);
};
