// The request blocks of the small families' MIDI and control pipes. The busy count is the only
// synchronisation: a sender on the MIDI driver's thread and a completion at DISPATCH_LEVEL may
// race for a slot, and a slot disposed while in flight is destroyed by its last release.
#include "kernel/streaming/bulk_rb.h"

#include "shared/kernel/ke_wait.h"

namespace {
constexpr ULONG kOutTransferFlags = 0;
constexpr ULONG kInTransferFlags = USBD_TRANSFER_DIRECTION_IN | USBD_SHORT_TRANSFER_OK;
constexpr LONG kUncancellableSleepMs = 10;
} // namespace

static_assert(sizeof(_URB_BULK_OR_INTERRUPT_TRANSFER) <= kBulkRBUrbBytes);

BulkRB::BulkRB(Wz* owner, USHORT maxPacketSize, CCHAR stackSize)
    : mpOwner(owner), mpData(nullptr), mBusyCount(0),
      mAllocationSize(ULONG(maxPacketSize) + kBulkRBUrbBytes), mpIrp(nullptr), mpBlock(nullptr),
      mbAutoDelete(FALSE), mMaxPacketSize(maxPacketSize)
{
    DbgPrint("BulkRB::BulkRB(void* pOwner,maxPaketSize:%d,char stackSize)\n", maxPacketSize);
    mpIrp = IoAllocateIrp(stackSize, FALSE);
    mpBlock = static_cast<UCHAR*>(kxAllocZeroed(mAllocationSize));
    if (mpBlock)
        mpData = mpBlock + kBulkRBUrbBytes;
}

BulkRB::~BulkRB()
{
    if (mpIrp)
        IoFreeIrp(mpIrp);
    if (mpBlock)
        kxFree(mpBlock, mAllocationSize);
}

// A compare-exchange from idle, so that a failed attempt never leaves a count that a release or
// a dispose could misread.
bool BulkRB::tryAcquire()
{
    return InterlockedCompareExchange(&mBusyCount, 1, 0) == 0;
}

void BulkRB::release()
{
    if (mBusyCount <= 0)
        return;
    if (InterlockedDecrement(&mBusyCount) == 0 && mbAutoDelete)
        destroy();
}

// The mark is stored before the slot is claimed (the claim is a full barrier): either the claim
// succeeds (the slot was idle and nobody can take it any more) or its holder's release sees the
// mark.
void BulkRB::dispose(bool autoDelete)
{
    mbAutoDelete = autoDelete ? TRUE : FALSE;
    if (InterlockedCompareExchange(&mBusyCount, 1, 0) == 0)
        destroy();
}

void BulkRB::cancel()
{
    if (mBusyCount <= 0 || !isValid())
        return;
    if (!IoCancelIrp(mpIrp))
        KeSleep(kUncancellableSleepMs);
}

PIRP BulkRB::buildOut(ULONG length, USBD_PIPE_HANDLE pipe)
{
    if (!isValid() || !mpData)
        return nullptr;
    return build(length, pipe, kOutTransferFlags);
}

PIRP BulkRB::buildIn(ULONG length, USBD_PIPE_HANDLE pipe)
{
    if (!isValid() || !mpData)
        return nullptr;
    return build(length < mMaxPacketSize ? length : mMaxPacketSize, pipe, kInTransferFlags);
}

PIRP BulkRB::build(ULONG length, USBD_PIPE_HANDLE pipe, ULONG flags)
{
    IoReuseIrp(mpIrp, STATUS_SUCCESS);
    RtlZeroMemory(mpBlock, kBulkRBUrbBytes);
    auto& transfer = urb()->UrbBulkOrInterruptTransfer;
    transfer.Hdr.Length = kBulkRBUrbBytes;
    transfer.Hdr.Function = URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER;
    transfer.PipeHandle = pipe;
    transfer.TransferFlags = flags;
    transfer.TransferBufferLength = length;
    transfer.TransferBuffer = mpData;
    transfer.TransferBufferMDL = nullptr;
    transfer.UrbLink = nullptr;
    PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(mpIrp);
    next->MajorFunction = IRP_MJ_INTERNAL_DEVICE_CONTROL;
    next->Parameters.DeviceIoControl.IoControlCode = IOCTL_INTERNAL_USB_SUBMIT_URB;
    next->Parameters.Others.Argument1 = urb();
    return mpIrp;
}
