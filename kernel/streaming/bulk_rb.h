// A bulk or interrupt request block of the small device families' MIDI and control pipes: one
// request and one allocation holding the URB and the data area. Reserved by the sender or the IN
// path, released by its completion at DISPATCH_LEVEL.
#pragma once

#include "platform/kernel.h"
#include "platform/usb.h"
#include "shared/kernel/ke_object.h"

class Wz;

inline constexpr ULONG kBulkRBUrbBytes = 128;
inline constexpr ULONG kBulkRBDataBytes = 512;

class BulkRB : public KeObject {
public:
    BulkRB(Wz* owner, USHORT maxPacketSize, CCHAR stackSize);
    ~BulkRB() override;

    bool isValid() const { return mpIrp != nullptr && mpBlock != nullptr; }
    bool tryAcquire();
    // The last release of a disposed slot destroys it.
    void release();
    // An idle slot is destroyed at once; a busy one by its last release when autoDelete is set.
    void dispose(bool autoDelete);
    // PASSIVE_LEVEL for the sleep when the platform refuses.
    void cancel();

    PIRP buildOut(ULONG length, USBD_PIPE_HANDLE pipe);
    PIRP buildIn(ULONG length, USBD_PIPE_HANDLE pipe);

    UCHAR* data() const { return mpData; }
    Wz* owner() const { return mpOwner; }
    PIRP irp() const { return mpIrp; }
    PURB urb() const { return reinterpret_cast<PURB>(mpBlock); }

private:
    PIRP build(ULONG length, USBD_PIPE_HANDLE pipe, ULONG flags);

    Wz* mpOwner;
    UCHAR* mpData; // the block + 128
    volatile LONG mBusyCount;
    ULONG mAllocationSize; // maximum packet size + 128
    PIRP mpIrp;
    UCHAR* mpBlock; // the URB, then the data area
    volatile BOOLEAN mbAutoDelete;
    USHORT mMaxPacketSize;
};
