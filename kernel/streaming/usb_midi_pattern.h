// Which USB frames, or which bulk audio packets, may carry MIDI bytes, so that MIDI out never
// runs faster than the 3,125 bytes per second of the MIDI wire.
#pragma once

#include "platform/kernel.h"

inline constexpr ULONG kMidiFrameTableEntries = 256;
inline constexpr ULONG kMidiBulkPatternEntries = 882;
inline constexpr LONG kMidiWideFrameSlots = 39;

struct USBMidiPattern {
    LONG mFrameTable[kMidiFrameTableEntries];   // slot counts per 1 ms frame
    LONG mBulkPattern[kMidiBulkPatternEntries]; // 1: the packet may carry a MIDI byte
    UCHAR mFrameIndex;                          // wraps at 256
    ULONG mBulkIndex;
    ULONG mBulkLength;

    USBMidiPattern();
    void loadFrameTable(bool highSpeed);
    void loadWideFrameTable();
    LONG nextFrameSlot();
    LONG nextSlot();
    void initForBulk(ULONG sampleRate, ULONG framesPerBlock);
    ULONG bulkSlotsPerSecond(ULONG sampleRate, ULONG framesPerBlock);
};
