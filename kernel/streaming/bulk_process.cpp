// The real-time side of the bulk streams: IN packets are decoded as they arrive inside running
// transfers, OUT packets are rendered as far as every client has written, and MIDI bytes are
// placed a few milliseconds ahead of the device's estimated position in the OUT stream.
//
// Real-time thread only. The host controller writes IN packets and reads OUT packets of the same
// buffers meanwhile: the IN markers and the OUT position estimate keep the two apart.
#include "kernel/convert/fpu_scope.h"
#include "kernel/device/kx_device.h"
#include "kernel/streaming/rts_file_list.h"

namespace {

constexpr ULONG kPacketsPerDelivery = 8;
constexpr ULONG kDefaultOutFramesPerBlock = 10;
constexpr ULONG kInputBufferSamples = kInputConversionBytes / sizeof(int32_t);

ULONG loadMarker(const UCHAR* packet, ULONG offset)
{
    ULONG value = 0;
    RtlCopyMemory(&value, packet + offset, sizeof(value));
    return value;
}

bool hasArrived(const UCHAR* packet)
{
    return loadMarker(packet, kBulkInMarkerOffset1) != kBulkInMarker1 ||
           loadMarker(packet, kBulkInMarkerOffset2) != kBulkInMarker2;
}

} // namespace

// The slot of a direction with the smallest sequence that is not yet fully processed.
AudioBulkIRP* KxDevice::oldestBulkSlot(bool out)
{
    AudioBulkIRP* oldest = nullptr;
    ULONG first = out ? kBulkSlotsPerDirection : 0;
    for (ULONG i = first; i < first + kBulkSlotsPerDirection; ++i) {
        LONG sequence = mBulkIRPs[i].mSequence;
        if (sequence != 0 && (!oldest || sequence < oldest->mSequence)) {
            oldest = &mBulkIRPs[i];
        }
    }
    return oldest;
}

// Packets below the answer have arrived. A transfer with no new packet keeps what it processed
// (answering 0 there would process its first packets a second time).
LONG KxDevice::arrivedBulkPackets(const AudioBulkIRP& slot)
{
    if (slot.mbCompleted) {
        return kBulkPacketsPerTransfer;
    }
    for (LONG i = kBulkPacketsPerTransfer - 1; i >= slot.mProcessedBlockA; --i) {
        if (hasArrived(slot.packet(static_cast<ULONG>(i)))) {
            return i + 1;
        }
    }
    return slot.mProcessedBlockA;
}

ULONG KxDevice::rtsProcessBulkIn(AudioSM* inputRing)
{
    FpuScope fpu;
    ULONG processed = 0;
    for (;;) {
        AudioBulkIRP* slot = oldestBulkSlot(false);
        if (!slot) {
            DbgPrint("KxDevice::rtsProcessBulkIn() pAudioBulkIRP is NULL\n");
            return processed;
        }
        LONG until = arrivedBulkPackets(*slot);
        if (until == LONG(kBulkPacketsPerTransfer) && slot->mProcessedBlockA == 0) {
            DbgPrint("*************** rtsProcessBulkIn iProcessBlockUntil == BULK_AUDIO_PACKETS "
                     "&& pAudioBulkIRP->mProcessedBlockA == 0\n");
        }
        if (until > slot->mProcessedBlockA) {
            fpu.enter();
            decodeBulkPackets(inputRing, *slot, until);
            processed += static_cast<ULONG>(until - slot->mProcessedBlockA);
        }
        slot->mProcessedBlockA = until;
        if (until < LONG(kBulkPacketsPerTransfer)) {
            return processed;
        }
        slot->mSequence = 0;
    }
}

// Groups of eight packets go to the input ring at once; the decoder's fixed answer is checked
// against the conversion buffer before each packet.
void KxDevice::decodeBulkPackets(AudioSM* inputRing, AudioBulkIRP& slot, LONG until)
{
    if (!mDmaDecoder || !mpDMAAudioInBuffer) {
        return;
    }
    const ULONG samplesPerPacket = mDmaDecoder(nullptr);
    ULONG held = 0;
    ULONG packets = 0;
    for (LONG i = slot.mProcessedBlockA; i < until; ++i) {
        if (held + samplesPerPacket > kInputBufferSamples || packets == kPacketsPerDelivery) {
            rtsDeliverInput(inputRing, mpDMAAudioInBuffer, packets * mRtsBulkInFramesPerPacket);
            held = 0;
            packets = 0;
        }
        uint32_t carried = 0;
        DMAConverterArgs args{
            slot.packet(static_cast<ULONG>(i)), mpDMAAudioInBuffer + held, &carried, {}};
        held += mDmaDecoder(&args);
        ++packets;
    }
    if (packets) {
        rtsDeliverInput(inputRing, mpDMAAudioInBuffer, packets * mRtsBulkInFramesPerPacket);
    }
}

ULONG KxDevice::rtsProcessBulkOut()
{
    ULONG framesPerBlock = mRtsBulkOutFramesPerBlock;
    if (framesPerBlock == 0) {
        DbgPrint("ALERT mRtsBulkOutFramesPerBlock==0\n");
        framesPerBlock = kDefaultOutFramesPerBlock;
    }
    if (!mWz.hasMidiOutPipe()) {
        rtsProcessBulkOutMIDI();
    }
    FpuScope fpu;
    ULONG encoded = 0;
    for (;;) {
        AudioBulkIRP* slot = oldestBulkSlot(true);
        if (!slot) {
            DbgPrint("KxDevice::rtsProcessBulkOut() pAudioBulkIRP is NULL\n");
            return encoded;
        }
        LONG until = renderableBulkBlocks(*slot, framesPerBlock);
        if (until == LONG(kBulkPacketsPerTransfer) && slot->mProcessedBlockA == 0) {
            DbgPrint("*************** rtsProcessBulkOut: iProcessBlockUntil == BULK_AUDIO_PACKETS "
                     "&& pAudioBulkIRP->mProcessedBlockA == 0\n");
        }
        if (until > slot->mProcessedBlockA) {
            fpu.enter();
            encodeBulkBlocks(*slot, until, framesPerBlock);
            encoded += static_cast<ULONG>(until - slot->mProcessedBlockA);
        }
        slot->mProcessedBlockA = until;
        if (until < LONG(kBulkPacketsPerTransfer)) {
            return encoded;
        }
        slot->mSequence = 0;
    }
}

// A running transfer is rendered only as far as every ready client has written; a completed one
// is finished whatever the clients hold, so the output position keeps in step with the device.
LONG KxDevice::renderableBulkBlocks(const AudioBulkIRP& slot, ULONG framesPerBlock)
{
    if (slot.mbCompleted) {
        return kBulkPacketsPerTransfer;
    }
    LONG smallest = 0;
    ULONG ready = 0;
    rtsSmallestAvailable(mRtsOutFramePos, &smallest, &ready);
    LONG blocks = smallest > 0 ? smallest / static_cast<LONG>(framesPerBlock) : 0;
    LONG room = LONG(kBulkPacketsPerTransfer) - slot.mProcessedBlockA;
    return slot.mProcessedBlockA + (blocks < room ? blocks : room);
}

void KxDevice::encodeBulkBlocks(AudioBulkIRP& slot, LONG until, ULONG framesPerBlock)
{
    const ULONG channels = mDevIOOut.mSwChannels;
    if (!mDmaEncoder || !mpMixBuffer) {
        mRtsOutFramePos += static_cast<ULONG>(until - slot.mProcessedBlockA) * framesPerBlock;
        return;
    }
    KxRtsFileView view(mRtsFileSnapshot);
    KxDeviceFile* master = mpMasterFile;
    for (LONG i = slot.mProcessedBlockA; i < until; ++i) {
        mixOutFiles(view.files(), mpMixBuffer, mRtsOutFramePos, framesPerBlock, channels, master);
        collectOutputPeaks(mpMixBuffer, framesPerBlock, channels);
        DMAConverterArgs args{
            mpMixBuffer, slot.packet(static_cast<ULONG>(i)), &mDmaEncoderState, {}};
        mDmaEncoder(&args);
        mRtsOutFramePos += framesPerBlock;
    }
}
