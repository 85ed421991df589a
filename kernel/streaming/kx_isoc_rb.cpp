// One isochronous transfer slot: its request, URB and contiguous buffer, and the interlocked
// reservation that the real-time thread and the completion routines share.
#include "kernel/streaming/kx_isoc_rb.h"

#include "kernel/device/usb_descriptors.h"

namespace {
// Sets up a transfer slot, hands it to one owner at a time and fills its URB for IN or OUT
// packets. A successful reservation leaves the busy count at 1 and the sequence non-zero; release
// undoes the first and markProcessed the second, in either order, and reserve refuses the slot
// until both are 0. The submit routines rebuild the URB in the same memory for each request, so
// nothing is allocated while streaming. Allocating, resetting and freeing ignore the reservation
// state and need a slot with no request in flight.
constexpr ULONGLONG kBelow4G = 0xFFFFFFFFull;
} // namespace

KxIsocRB::KxIsocRB()
    : mpUser(nullptr), mPacketCapacity(0), mStartFrame(0), mNextPacket(0), mBusyCount(0),
      mSequence(0), mpIrp(nullptr), mpUrb(nullptr), mUrbSize(0), mpBuffer(nullptr),
      mBufferSize(0), mBufferMemory{}, mbDone(TRUE), mbHighSpeed(FALSE), mFrames(0), mStackSize(0)
{}

// A repeated Plug and Play start keeps a slot that already fits the bus.
bool KxIsocRB::allocate(bool highSpeedBus, CCHAR stackSize)
{
    ULONG capacity = highSpeedBus ? kIsocPacketsHighSpeed : kIsocPacketsFullSpeed;
    // An IRP with more stack locations than needed still serves, so only a deeper device stack
    // forces a new allocation.
    if (isValid() && capacity == mPacketCapacity && stackSize <= mStackSize) {
        reset();
        return true;
    }
    // Must run before the sizes below change, because free passes the old mUrbSize to kxFree.
    free();
    mpUser = nullptr;
    mBusyCount = 0;
    mSequence = 0;
    mbHighSpeed = FALSE;
    mPacketCapacity = capacity;
    mStackSize = stackSize;
    // For 40 packets this is 152 + 12 * 40 = 632 bytes. The header size already covers one packet
    // entry, so one entry stays spare.
    mUrbSize = kIsocUrbHeaderBytes + kIsocUrbPacketBytes * capacity;
    mBufferSize = kIsocPacketBytes * capacity;
    mpIrp = IoAllocateIrp(stackSize, FALSE);
    mpUrb = static_cast<PURB>(kxAllocZeroed(mUrbSize));
    mpBuffer = static_cast<UCHAR*>(mBufferMemory.allocate(kBelow4G, mBufferSize));
    return isValid();
}

bool KxIsocRB::initForStream(USHORT maxPacketSize, bool highSpeedStream)
{
    (void)maxPacketSize; // the submit routines check each request against the buffer
    mbHighSpeed = highSpeedStream;
    if (!isValid()) {
        DbgPrint("KxIsocRB::initForStream -  not initialized\n");
        return false;
    }
    mBusyCount = 0;
    mSequence = 0;
    mFrames = 0;
    return true;
}

bool KxIsocRB::isValid() const
{
    return mpIrp && mpUrb && mpBuffer && mPacketCapacity != 0;
}

bool KxIsocRB::reserve(ULONG sequence, ULONG startFrame, ULONG frames)
{
    // Only the caller that raises the count from 0 to 1 can win; a loser takes back just its own
    // increment. The sequence test also refuses a slot that the stack returned but the real-time
    // side has not processed.
    if (InterlockedIncrement(&mBusyCount) != 1 || !isValid() || mSequence != 0) {
        InterlockedDecrement(&mBusyCount);
        return false;
    }
    mbDone = TRUE;
    mStartFrame = startFrame;
    mNextPacket = 0;
    mSequence = sequence;
    mFrames = frames;
    return true;
}

bool KxIsocRB::reserveIn(ULONG sequence, ULONG startFrame, ULONG packets, USBEndpoint* pipe,
                         ULONG frames)
{
    if (!reserve(sequence, startFrame, frames))
        return false;
    // Without a pipe the reservation still succeeds, but the URB keeps its old content.
    if (pipe)
        buildInUrb(startFrame, packets, pipe);
    return true;
}

ULONG KxIsocRB::inPacketBytes(const USBEndpoint* pipe)
{
    // A transaction count of 0 is taken as 1.
    USHORT transactions = pipe->mTransactionsPerMicroframe ? pipe->mTransactionsPerMicroframe : 1;
    return static_cast<ULONG>(pipe->mMaxPacketSize) * transactions;
}

bool KxIsocRB::fitsInPackets(ULONG packets, ULONG packetBytes) const
{
    // The product is formed in 64 bits so it cannot wrap. With 3072-byte packets, a 40960-byte
    // buffer takes 13 packets (39936 bytes) and refuses 14.
    return packets != 0 && packets <= mPacketCapacity &&
           static_cast<ULONGLONG>(packets) * packetBytes <= mBufferSize;
}

// Packets that would not fit the slot are not built: the submit routines refuse them.
void KxIsocRB::buildInUrb(ULONG startFrame, ULONG packets, const USBEndpoint* pipe)
{
    ULONG size = inPacketBytes(pipe);
    if (!mpUrb || !fitsInPackets(packets, size))
        return;
    _URB_ISOCH_TRANSFER& urb = mpUrb->UrbIsochronousTransfer;
    RtlZeroMemory(mpUrb, mUrbSize);
    urb.Hdr.Length = static_cast<USHORT>(kIsocUrbHeaderBytes + kIsocUrbPacketBytes * packets);
    urb.Hdr.Function = URB_FUNCTION_ISOCH_TRANSFER;
    urb.PipeHandle = static_cast<USBD_PIPE_HANDLE>(pipe->mPipeHandle);
    // A packet shorter than its room is not an error. Without the ASAP flag, the stack uses
    // StartFrame as given.
    urb.TransferFlags = USBD_TRANSFER_DIRECTION_IN | USBD_SHORT_TRANSFER_OK;
    urb.TransferBuffer = mpBuffer;
    urb.TransferBufferLength = packets * size;
    urb.StartFrame = startFrame;
    urb.NumberOfPackets = packets;
    // Offsets have a fixed stride, so packet i starts at i * size however little the earlier
    // packets received.
    for (ULONG i = 0; i < packets; ++i)
        urb.IsoPacket[i] = {i * size, size, 0};
}

bool KxIsocRB::buildOutUrb(ULONG startFrame, ULONG packets, const LONG* sizes,
                           const USBEndpoint* pipe)
{
    if (!mpUrb || packets == 0 || packets > mPacketCapacity)
        return false;
    _URB_ISOCH_TRANSFER& urb = mpUrb->UrbIsochronousTransfer;
    RtlZeroMemory(mpUrb, mUrbSize);
    ULONG offset = 0;
    for (ULONG i = 0; i < packets; ++i) {
        // Negative sizes become empty packets: 24, -1, 28 gives offsets 0, 24, 24 and a total of
        // 52 bytes.
        ULONG size = sizes[i] > 0 ? static_cast<ULONG>(sizes[i]) : 0;
        // The offset never passes mBufferSize, so this subtraction cannot wrap. A refusal leaves
        // the URB partly built, and it must not be submitted.
        if (size > mBufferSize - offset)
            return false;
        urb.IsoPacket[i] = {offset, size, 0};
        offset += size;
    }
    urb.Hdr.Length = static_cast<USHORT>(kIsocUrbHeaderBytes + kIsocUrbPacketBytes * packets);
    urb.Hdr.Function = URB_FUNCTION_ISOCH_TRANSFER;
    urb.PipeHandle = static_cast<USBD_PIPE_HANDLE>(pipe->mPipeHandle);
    urb.TransferFlags = 0;
    urb.TransferBuffer = mpBuffer;
    urb.TransferBufferLength = offset;
    urb.StartFrame = startFrame;
    urb.NumberOfPackets = packets;
    return true;
}

void KxIsocRB::release()
{
    if (mBusyCount > 0)
        InterlockedDecrement(&mBusyCount);
}

// Real-time side: the slot is reusable once the stack has returned it as well.
void KxIsocRB::markProcessed()
{
    mbDone = TRUE;
    // Cleared last: from here reserve can succeed if the stack is done, and a later write to
    // mbDone would hit the next owner's state.
    mSequence = 0;
}

void KxIsocRB::reset()
{
    mBusyCount = 0;
    mSequence = 0;
    mStartFrame = 0;
    mNextPacket = 0;
    mbDone = TRUE;
    mFrames = 0;
}

void KxIsocRB::free()
{
    if (mpUrb)
        kxFree(mpUrb, mUrbSize);
    if (mpIrp)
        IoFreeIrp(mpIrp);
    mBufferMemory.free();
    mpUrb = nullptr;
    mpIrp = nullptr;
    mpBuffer = nullptr;
    // Zero capacity makes isValid fail, so reserve refuses the slot until allocate runs again.
    mPacketCapacity = 0;
}
