// Byte queues between exactly one producer and one consumer, without a lock: the count is the
// only word both sides change (interlocked), each index belongs to one side, and each side reads
// the count before it touches the data.
#pragma once

#include "platform/kernel.h"

template <ULONG Capacity, typename Index>
class ByteFifo {
public:
    void init()
    {
        reset();
        RtlZeroMemory(mData, sizeof(mData));
    }

    // Only while neither side is working.
    void reset()
    {
        mCount = 0;
        mWrite = 0;
        mRead = 0;
    }

    // Producer. Answers how many bytes there was room for.
    ULONG write(const void* source, ULONG count)
    {
        const auto* bytes = static_cast<const UCHAR*>(source);
        ULONG written = 0;
        while (bytes && written < count) {
            ULONG room = Capacity - static_cast<ULONG>(mCount);
            if (room == 0)
                break;
            ULONG chunk = smaller(smaller(room, Capacity - mWrite), count - written);
            RtlCopyMemory(mData + mWrite, bytes + written, chunk);
            mWrite = static_cast<Index>((mWrite + chunk) % Capacity);
            InterlockedExchangeAdd(&mCount, static_cast<LONG>(chunk));
            written += chunk;
        }
        return written;
    }

    // Consumer. Answers how many bytes it took, in the order they were written.
    ULONG read(void* destination, ULONG count)
    {
        auto* bytes = static_cast<UCHAR*>(destination);
        ULONG taken = 0;
        while (bytes && taken < count && mCount > 0) {
            ULONG held = static_cast<ULONG>(mCount);
            ULONG chunk = smaller(smaller(held, Capacity - mRead), count - taken);
            RtlCopyMemory(bytes + taken, mData + mRead, chunk);
            mRead = static_cast<Index>((mRead + chunk) % Capacity);
            InterlockedExchangeAdd(&mCount, -static_cast<LONG>(chunk));
            taken += chunk;
        }
        return taken;
    }

    LONG count() const { return mCount; }
    ULONG writeIndex() const { return mWrite; }
    ULONG readIndex() const { return mRead; }

private:
    static ULONG smaller(ULONG a, ULONG b) { return a < b ? a : b; }

    volatile LONG mCount;
    UCHAR mData[Capacity];
    Index mWrite;
    Index mRead;
};

using ByteFifo256 = ByteFifo<256, UCHAR>;
using ByteFifo2048 = ByteFifo<2048, ULONG>;
