// The byte ring of the MIDI driver: the render out queue of each cable and the capture queue of
// each stream. One writer and one reader may work at once without a lock: the writer advances only
// the write index, the reader only the read index, and the byte count between them is interlocked.
#pragma once

#include "shared/kernel/ke_object.h"

class MidiRing : public KxPoolObject {
public:
    static constexpr ULONG kSize = 32768;

    // Not while a writer or a reader works.
    void clear();

    // Copies as many bytes as fit; answers how many (0 for a null source).
    ULONG put(const UCHAR* bytes, ULONG count);
    // Takes up to `count` bytes that are present; a null destination skips them.
    ULONG get(UCHAR* destination, ULONG count);

    // The bytes present now; a full barrier, so the data the writer put before is visible.
    LONG byteCount() { return InterlockedExchangeAdd(&mByteCount, 0); }
    ULONG freeSpace() { return kSize - static_cast<ULONG>(byteCount()); }

private:
    volatile LONG mByteCount = 0;
    UCHAR mData[kSize] = {};
    ULONG mWrite = 0;
    ULONG mRead = 0;
};
