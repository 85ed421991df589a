// MIDI bytes in the bulk audio OUT stream of the bulk-streaming devices that have no MIDI pipe.
// The device's position in the OUT stream is estimated from the last completion; bytes go into
// the packets from 4 ms after that estimate, at least 5 ms and, while bytes keep coming, up to
// 8 ms of packets. Real-time thread only: it is the port-1 queue's single reader here.
#include "kernel/device/kx_device.h"

namespace {

constexpr LONGLONG kMidiLeadFrames = 4;
constexpr LONGLONG kMidiMinimumMs = 5;
constexpr LONGLONG kMidiOptionalMs = 8;
constexpr LONGLONG kMsPerSecond = 1000;
constexpr LONG kPackets = kBulkPacketsPerTransfer;

} // namespace

AudioBulkIRP* KxDevice::bulkSlotWithMidiSequence(LONG sequence)
{
    for (ULONG i = kBulkSlotsPerDirection; i < kBulkSlots; ++i) {
        if (mBulkIRPs[i].mMidiSequence == sequence && sequence != 0) {
            return &mBulkIRPs[i];
        }
    }
    return nullptr;
}

// Writes byte 480 of the slot's packets from position on; answers the position reached.
LONG KxDevice::placeBulkMidi(AudioBulkIRP& slot, LONG position, LONG minimum, LONG optional,
                             bool& carrying)
{
    while (position < minimum || (position < optional && carrying)) {
        UCHAR* byte = slot.packet(static_cast<ULONG>(position)) + kBulkOutMidiByte;
        UCHAR midi = kBulkNoMidi;
        if (mWz.nextBulkMidiSlot() != 0) {
            carrying = mWz.takeBulkMidiByte(midi);
            if (!carrying) {
                midi = kBulkNoMidi;
            }
        }
        *byte = midi;
        if (++position == kPackets) {
            slot.mMidiSequence = 0;
            break;
        }
    }
    return position;
}

void KxDevice::rtsProcessBulkOutMIDI()
{
    if (mLastBulkOutSequence == 0) {
        return;
    }
    // Frame numbers wrap at 32 bits; the difference is taken in that width.
    LONG ahead = static_cast<LONG>(static_cast<ULONG>(mRtsCurrentFrame) - mLastBulkOutFrame);
    if (ahead < 0) {
        DbgPrint("rtsProcessBulkOutMIDI iUSBFramesAhead < 0 (%d)\n", ahead);
        ahead = 0;
    }
    const LONGLONG perSecond = mBulkOutBlocksPerSecond;
    const LONGLONG consumed = perSecond * (ahead + kMidiLeadFrames) / kMsPerSecond;
    LONGLONG sequence = LONGLONG(mLastBulkOutSequence) + 1 + consumed / kPackets;
    LONG first = static_cast<LONG>(consumed % kPackets);
    LONGLONG minimum = first + perSecond * kMidiMinimumMs / kMsPerSecond;
    LONGLONG optional = first + perSecond * kMidiOptionalMs / kMsPerSecond;
    bool carrying = false;
    // Each round moves to the next transfer; there are only so many in flight.
    for (ULONG round = 0; round < kBulkSlotsPerDirection; ++round) {
        if (sequence > MAXLONG) {
            return;
        }
        AudioBulkIRP* slot = bulkSlotWithMidiSequence(static_cast<LONG>(sequence));
        if (!slot) {
            return;
        }
        LONG position = slot->mMidiBlock > first ? slot->mMidiBlock : first;
        LONG end = static_cast<LONG>(minimum < kPackets ? minimum : kPackets);
        LONG optionalEnd = static_cast<LONG>(optional < kPackets ? optional : kPackets);
        position = placeBulkMidi(*slot, position, end, optionalEnd, carrying);
        slot->mMidiBlock = position;
        if (position >= minimum) {
            return;
        }
        if (minimum < kPackets) {
            DbgPrint("ASSERT processedBlock:%d blockMin:%d\n", position,
                     static_cast<LONG>(minimum));
            return;
        }
        minimum -= kPackets;
        optional -= kPackets;
        sequence += 1;
        first = 0;
    }
}
