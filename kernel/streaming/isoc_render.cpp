// The output side of the isochronous streams: the packets of submitted OUT requests are filled
// shortly before their frames are due, with the clients' mix or with silence. Real-time thread,
// or the OUT completion in the pure and callback-based modes; only frames still ahead are written.
#include "kernel/device/kx_device.h"
#include "kernel/frame/kx_kernel_device.h"

namespace {

constexpr UsbId kMatrixProduct{0x0644, 0x8041};
constexpr ULONG kMaxGroupsPerPass = 15;

ULONG groupSize(const KxIsocRB& slot)
{
    return slot.mbHighSpeed ? kMicroframesPerFrame : 1;
}

ULONG packetsOf(const KxIsocRB& slot)
{
    ULONG frames = slot.mFrames < kIsocFramesPerRequest ? slot.mFrames : kIsocFramesPerRequest;
    ULONG packets = frames * groupSize(slot);
    ULONG built = slot.urb()->UrbIsochronousTransfer.NumberOfPackets;
    return packets < built ? packets : built;
}

} // namespace

ULONG KxDevice::renderFrames(UCHAR* destination, ULONG frames, ULONG bytes, bool haveClients)
{
    if (!haveClients) {
        RtlZeroMemory(destination, bytes);
        return frames;
    }
    if (usbId() == kMatrixProduct)
        return rtsRenderIsocOutMatrix(destination, frames);
    return rtsRenderIsocOut(destination, frames);
}

ULONG KxDevice::rtsProcessIsocOut(ULONG* framesRendered)
{
    *framesRendered = 0;
    ULONG groups = 0;
    for (;;) {
        KxIsocRB* slot = mOutPool.oldestPending();
        if (!slot || !slot->urb())
            return groups;
        renderOutSlot(*slot, groups, framesRendered);
        if (groups == 0 || groups >= kMaxGroupsPerPass || !slot->mbDone)
            return groups;
    }
}

// Renders the due groups of one slot, and beyond the horizon as many as every client has data
// for, up to the pass's limit of groups.
void KxDevice::renderOutSlot(KxIsocRB& slot, ULONG& groups, ULONG* framesRendered)
{
    LONG smallest = 0;
    ULONG readyClients = 0;
    rtsSmallestAvailable(mRtsOutFramePos, &smallest, &readyClients);
    ULONG group = groupSize(slot);
    ULONG packets = packetsOf(slot);
    ULONG frame = slot.mStartFrame + slot.mNextPacket / group;
    LONG horizon = static_cast<LONG>(static_cast<ULONG>(mRtsCurrentFrame) + mFramesAhead - frame);
    ULONG bytesPerFrame = mDevIOOut.mBytesPerFrame;
    const USBD_ISO_PACKET_DESCRIPTOR* packet = slot.urb()->UrbIsochronousTransfer.IsoPacket;
    while (!slot.mbDone && (groups < kMaxGroupsPerPass || horizon > 0)) {
        ULONG offset = packet[slot.mNextPacket].Offset;
        ULONG length = 0;
        for (ULONG i = 0; i < group && slot.mNextPacket + i < packets; ++i)
            length += packet[slot.mNextPacket + i].Length;
        if (offset > slot.mBufferSize || length > slot.mBufferSize - offset)
            length = 0;
        ULONG frames = bytesPerFrame ? length / bytesPerFrame : 0;
        if (!bytesPerFrame)
            DbgPrint("KxDevice::rtsProcessIsocOut numSamples is 0\n");
        if (horizon < 1 && smallest < static_cast<LONG>(frames))
            return;
        *framesRendered += frames;
        renderFrames(slot.buffer() + offset, frames, length, readyClients > 0);
        smallest -= static_cast<LONG>(frames);
        mRtsOutFramePos += frames;
        slot.mNextPacket += group;
        if (slot.mNextPacket >= packets)
            slot.markProcessed();
        --horizon;
        ++groups;
    }
}

void KxDevice::rtsProcessIsocOutDirect(KxIsocRB* slot, ULONG* framesRendered, ULONG bytes)
{
    ULONG bytesPerFrame = mDevIOOut.mBytesPerFrame;
    ULONG frames = bytesPerFrame ? bytes / bytesPerFrame : 0;
    if (!bytesPerFrame)
        DbgPrint("KxDevice::rtsProcessIsocOutDirect numAudioFramesProcessed is 0\n");
    LONG smallest = 0;
    ULONG readyClients = 0;
    rtsSmallestAvailable(mRtsOutFramePos, &smallest, &readyClients);
    if (slot && slot->buffer()) {
        if (bytes > slot->mBufferSize)
            bytes = frames = 0;
        renderFrames(slot->buffer(), frames, bytes, readyClients > 0);
    }
    mRtsOutFramePos += frames;
    *framesRendered = frames;
}
