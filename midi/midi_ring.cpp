#include "midi/midi_ring.h"

#include <algorithm>

void MidiRing::clear()
{
    InterlockedExchange(&mByteCount, 0);
    mWrite = 0;
    mRead = 0;
    RtlZeroMemory(mData, sizeof(mData));
}

// Writer side. The count grows after each piece is copied, so the reader never sees bytes that
// are not there yet.
ULONG MidiRing::put(const UCHAR* bytes, ULONG count)
{
    if (!bytes)
        return 0;
    ULONG stored = 0;
    for (int piece = 0; piece < 2 && stored < count; ++piece) {
        ULONG room = std::min(freeSpace(), kSize - mWrite);
        ULONG n = std::min(count - stored, room);
        if (n == 0)
            break;
        RtlCopyMemory(mData + mWrite, bytes + stored, n);
        mWrite = (mWrite + n) % kSize;
        stored += n;
        InterlockedExchangeAdd(&mByteCount, static_cast<LONG>(n));
    }
    return stored;
}

// Reader side. The count shrinks after each piece is taken, so the writer never overwrites bytes
// that are still being read.
ULONG MidiRing::get(UCHAR* destination, ULONG count)
{
    ULONG taken = 0;
    for (int piece = 0; piece < 2 && taken < count; ++piece) {
        ULONG present = std::min(static_cast<ULONG>(byteCount()), kSize - mRead);
        ULONG n = std::min(count - taken, present);
        if (n == 0)
            break;
        if (destination)
            RtlCopyMemory(destination + taken, mData + mRead, n);
        mRead = (mRead + n) % kSize;
        taken += n;
        InterlockedExchangeAdd(&mByteCount, -static_cast<LONG>(n));
    }
    return taken;
}
