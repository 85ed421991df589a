// The input side of the isochronous streams, on the real-time thread (or in the IN completion in
// the callback-based mode). Only packets whose frames have passed are read: the host controller
// may still be writing the rest of the request.
#include "kernel/device/kx_device.h"
#include "kernel/frame/ke_work_thread.h"
#include "kernel/frame/kx_driver_sm.h"
#include "kernel/frame/kx_kernel_device.h"

namespace {

constexpr UsbId kResetOnErrorsProduct{0x0A4A, 0x6A02};
constexpr UsbId kAlwaysResetOnErrorsProduct{0x0A4A, 0xF1A0};
constexpr ULONG kFirmwareWithoutReset = 0x01050100; // 1.5.1
constexpr LONG kInputErrorLimit = 40;
constexpr LONG kLenientInputErrorLimit = 320;
constexpr NTSTATUS kInputDataError = static_cast<NTSTATUS>(0xC000009CL);
constexpr ULONG kConversionSamples = kInputConversionBytes / sizeof(int32_t);

ULONG groupSize(const KxIsocRB& slot)
{
    return slot.mbHighSpeed ? kMicroframesPerFrame : 1;
}

ULONG packetsOf(const KxIsocRB& slot)
{
    ULONG packets = slot.urb()->UrbIsochronousTransfer.NumberOfPackets;
    return packets < slot.mPacketCapacity ? packets : slot.mPacketCapacity;
}

} // namespace

ULONG KxDevice::rtsProcessIsocIn(AudioSM* inputRing, ULONG* framesDelivered)
{
    ULONG groups = 0;
    *framesDelivered = 0;
    for (;;) {
        KxIsocRB* slot = mInPool.oldestPending();
        if (!slot) {
            DbgPrint("KxDevice::rtsProcessIsocIn: no isoc to process\n");
            return groups;
        }
        if (!slot->urb()) {
            DbgPrint("KxDevice::rtsProcessIsocIn: pUrb is NULL\n");
            return groups;
        }
        groups += takePassedInPackets(inputRing, *slot, framesDelivered);
        if (slot->mNextPacket < packetsOf(*slot))
            return groups;
        slot->markProcessed();
    }
}

// The packet groups of one slot whose frames have passed; answers how many were taken.
ULONG KxDevice::takePassedInPackets(AudioSM* inputRing, KxIsocRB& slot, ULONG* framesDelivered)
{
    ULONG group = groupSize(slot);
    ULONG packets = packetsOf(slot);
    ULONG frame = slot.mStartFrame + slot.mNextPacket / group;
    bool inFlight = slot.isInUse();
    LONG possible = static_cast<LONG>(static_cast<ULONG>(mRtsCurrentFrame) - frame);
    if (inFlight) {
        --possible;
    } else if (possible == 0) {
        DbgPrint("rtsProcessIsocIn iPossibleFrames is 0 while completed cur:%d start:%d proc:%d "
                 "fullf:%d\n",
                 mRtsCurrentFrame, slot.mStartFrame, slot.mNextPacket, slot.mFrames);
    }
    KxIsocPacket list[kIsocPacketsHighSpeed];
    ULONG listed = 0;
    ULONG groups = 0;
    const USBD_ISO_PACKET_DESCRIPTOR* source = slot.urb()->UrbIsochronousTransfer.IsoPacket;
    while (slot.mNextPacket < packets && possible > 0) {
        for (ULONG i = 0; i < group && slot.mNextPacket + i < packets; ++i) {
            const USBD_ISO_PACKET_DESCRIPTOR& packet = source[slot.mNextPacket + i];
            list[listed++] = {packet.Offset, packet.Length, packet.Status};
        }
        slot.mNextPacket += group;
        ++groups;
        --possible;
    }
    if (listed > 0)
        *framesDelivered += rtsIsocInput(inputRing, list, listed, slot.buffer());
    return groups;
}

ULONG KxDevice::rtsIsocInput(AudioSM* inputRing, KxIsocPacket* packets, ULONG count, UCHAR* buffer)
{
    // The URB lays the packets out one packet size apart, so that size is each packet's room.
    ULONG room = m_pcInPipeIsoc ? KxIsocRB::inPacketBytes(m_pcInPipeIsoc) : 0;
    mIsocErrorCounts[0] =
        mFramePattern.isocReadComplete(packets, count, buffer, room, mIsocErrorCounts[0]);
    ULONG delivered = decodeInput(inputRing, packets, count, buffer);
    applyInputErrorPolicy();
    return delivered;
}

// Decodes into the conversion buffer and delivers; input that would overflow the buffer is
// delivered in parts.
ULONG KxDevice::decodeInput(AudioSM* inputRing, const KxIsocPacket* packets, ULONG count,
                            const UCHAR* buffer)
{
    IsoConverterFunc decoder = mIsoInDecoder;
    if (!decoder || !mpDMAAudioInBuffer || !buffer)
        return 0;
    ULONG channels = mpDriverSM ? mpDriverSM->inputShape().channels : 0;
    channels = channels ? channels : 2;
    ULONG used = 0;
    ULONG delivered = 0;
    for (ULONG i = 0; i < count; ++i) {
        IsoConverterArgs probe{nullptr, buffer + packets[i].mOffset, packets[i].mLength};
        ULONG needed = decoder(&probe);
        if (needed > kConversionSamples)
            continue;
        if (used + needed > kConversionSamples) {
            delivered += deliverDecoded(inputRing, used, channels);
            used = 0;
        }
        IsoConverterArgs args{mpDMAAudioInBuffer + used, buffer + packets[i].mOffset,
                              packets[i].mLength};
        used += decoder(&args);
    }
    return delivered + deliverDecoded(inputRing, used, channels);
}

ULONG KxDevice::deliverDecoded(AudioSM* inputRing, ULONG samples, ULONG channels)
{
    ULONG frames = samples / channels;
    if (frames > 0)
        rtsDeliverInput(inputRing, mpDMAAudioInBuffer, frames);
    return frames;
}

// Only some products stop on input errors; the others stream on whatever arrives.
void KxDevice::applyInputErrorPolicy()
{
    UsbId id = usbId();
    bool policed = isVendorProtocolDevice() || id == kResetOnErrorsProduct ||
                   id == kAlwaysResetOnErrorsProduct;
    LONG errors = mIsocErrorCounts[0];
    if (!policed || errors <= kInputErrorLimit)
        return;
    if (isLenientStreamDevice() && errors <= kLenientInputErrorLimit)
        return;
    stopStreaming(false);
    bool oldFirmware = (mFirmwareVersion & ~0xFFu) < kFirmwareWithoutReset;
    if ((id == kResetOnErrorsProduct && oldFirmware) || id == kAlwaysResetOnErrorsProduct) {
        onHardwareDeviceFailure(kInputDataError);
        m_cKernelDevice->postWork(WORK_RESET_REQUEST);
    } else {
        irqlOnStreamBroken("KxDevice::rtsIsocInput");
    }
}

// The callback-based mode: the whole completed request, with the lengths the stack reported.
void KxDevice::rtsProcessIsocInWithRB(AudioSM* inputRing, KxIsocRB* slot)
{
    if (!slot->urb()) {
        DbgPrint("KxDevice::rtsProcessIsocInWithRB: pUrb is NULL\n");
        return;
    }
    KxIsocPacket list[kIsocPacketsHighSpeed];
    ULONG packets = packetsOf(*slot);
    const USBD_ISO_PACKET_DESCRIPTOR* source = slot->urb()->UrbIsochronousTransfer.IsoPacket;
    for (ULONG i = 0; i < packets; ++i)
        list[i] = {source[i].Offset, source[i].Length, source[i].Status};
    if (packets > 0)
        rtsIsocInput(inputRing, list, packets, slot->buffer());
    slot->markProcessed();
}
