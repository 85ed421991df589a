// A bounded reader over bytes that it does not own, for walking USB descriptors.
#pragma once

#include "platform/kernel.h"

class KeByteReader {
public:
    KeByteReader() = default;
    KeByteReader(const void* data, ULONG size) { attach(data, size); }

    void attach(const void* data, ULONG size);

    ULONG remaining() const { return mSize - mPosition; }
    ULONG getSize() const { return mSize; }
    const UCHAR* getData() const { return mData; }

    // The byte at position + offset, or 0 past the end; the position stays.
    UCHAR peek(ULONG offset) const;
    // Stops at the end.
    void skip(ULONG count);

    // Copies what is available of count bytes; bytes past the end are not written, so the
    // destination keeps what the caller put there.
    void read(void* destination, ULONG count);
    void readU8(UCHAR* destination) { read(destination, 1); }
    // Little-endian; a byte past the end counts as 0.
    void readU16(USHORT* destination);

private:
    const UCHAR* mData = nullptr;
    ULONG mSize = 0;
    ULONG mPosition = 0;
};
