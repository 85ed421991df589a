// The MIDI throttle: slot counts per USB frame, and which bulk audio packets may carry a MIDI
// byte. Owned by the small families' pipe object; the frame table is read by the MIDI senders,
// the bulk pattern only by the real-time thread.
#include "kernel/streaming/usb_midi_pattern.h"

namespace {

constexpr LONG kFrameSlotsDefault = 3;
constexpr LONG kFrameSlotsEveryEighth = 4;
constexpr ULONG kLastFourSlotFrame = 248;
constexpr ULONG kBulkDefaultRate = 44100;
constexpr ULONG kBulkDefaultFramesPerBlock = 8;
constexpr ULONG kBulkFramesPerBlockMin = 2;
constexpr ULONG kBulkFramesPerBlockMax = 32;
// A credit of 1000 per block against twice the blocks per second: about 500 bytes per second.
constexpr LONG kBulkCredit = 1000;
constexpr ULONG kBulkEveryBlockLength = 256;
constexpr ULONG kMidiWireBytesPerSecond = 3125;

} // namespace

USBMidiPattern::USBMidiPattern()
    : mFrameTable{}, mBulkPattern{}, mFrameIndex(0), mBulkIndex(0), mBulkLength(0)
{
    loadFrameTable(false);
    initForBulk(kBulkDefaultRate, kBulkDefaultFramesPerBlock);
}

// Four slots in every eighth frame below 248, three elsewhere: 799 bytes in 256 ms, just under
// the wire's rate. Full and high speed use the same table.
void USBMidiPattern::loadFrameTable(bool)
{
    mFrameIndex = 0;
    for (ULONG i = 0; i < kMidiFrameTableEntries; ++i) {
        bool four = i % 8 == 0 && i < kLastFourSlotFrame;
        mFrameTable[i] = four ? kFrameSlotsEveryEighth : kFrameSlotsDefault;
    }
}

void USBMidiPattern::loadWideFrameTable()
{
    mFrameIndex = 0;
    for (LONG& slots : mFrameTable) {
        slots = kMidiWideFrameSlots;
    }
}

LONG USBMidiPattern::nextFrameSlot()
{
    LONG slots = mFrameTable[mFrameIndex];
    mFrameIndex = static_cast<UCHAR>(mFrameIndex + 1);
    return slots;
}

LONG USBMidiPattern::nextSlot()
{
    if (mBulkIndex >= mBulkLength || mBulkIndex >= kMidiBulkPatternEntries) {
        mBulkIndex = 0;
    }
    LONG slot = mBulkPattern[mBulkIndex];
    ++mBulkIndex;
    return slot;
}

void USBMidiPattern::initForBulk(ULONG sampleRate, ULONG framesPerBlock)
{
    // Both texts go out without a line end.
    DbgPrint("***** USBMidiPattern::initForBulk sr:%d rtsBulkOutFramesPerBlock:%d", sampleRate,
             framesPerBlock);
    if (framesPerBlock < kBulkFramesPerBlockMin || framesPerBlock > kBulkFramesPerBlockMax) {
        framesPerBlock = kBulkDefaultFramesPerBlock;
    }
    LONG step = static_cast<LONG>(sampleRate / framesPerBlock * 1000 / 500);
    mBulkLength = 0;
    mBulkIndex = 0;
    for (LONG& entry : mBulkPattern) {
        entry = 0;
    }
    if (step < kBulkCredit) {
        mBulkLength = kBulkEveryBlockLength;
        for (ULONG i = 0; i < mBulkLength; ++i) {
            mBulkPattern[i] = 1;
        }
    } else {
        LONG credit = kBulkCredit;
        do {
            bool carries = credit >= 1;
            mBulkPattern[mBulkLength] = carries ? 1 : 0;
            if (carries) {
                credit -= step;
            }
            credit += kBulkCredit;
            ++mBulkLength;
        } while (credit != 0 && mBulkLength < kMidiBulkPatternEntries);
        if (mBulkLength < kMidiBulkPatternEntries) {
            mBulkPattern[mBulkLength++] = 0;
        }
    }
    DbgPrint("***************** USBMidiPattern::initForBulk sr:%d iCalc:%d", sampleRate,
             bulkSlotsPerSecond(sampleRate, framesPerBlock));
}

ULONG USBMidiPattern::bulkSlotsPerSecond(ULONG sampleRate, ULONG framesPerBlock)
{
    mBulkIndex = 0;
    ULONG sum = 0;
    for (ULONG i = 0; i < mBulkLength; ++i) {
        sum += static_cast<ULONG>(nextSlot());
    }
    mBulkIndex = 0;
    ULONG divisor = framesPerBlock * mBulkLength;
    if (divisor == 0) {
        return kMidiWireBytesPerSecond;
    }
    return static_cast<ULONG>(static_cast<ULONGLONG>(sampleRate) * sum / divisor);
}
