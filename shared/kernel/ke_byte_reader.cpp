#include "shared/kernel/ke_byte_reader.h"

void KeByteReader::attach(const void* data, ULONG size)
{
    mData = static_cast<const UCHAR*>(data);
    mSize = size;
    mPosition = 0;
}

UCHAR KeByteReader::peek(ULONG offset) const
{
    if (!mData || offset >= remaining())
        return 0;
    return mData[mPosition + offset];
}

void KeByteReader::skip(ULONG count)
{
    mPosition = count > remaining() ? mSize : mPosition + count;
}

void KeByteReader::read(void* destination, ULONG count)
{
    if (!mData || !destination)
        return;
    auto* out = static_cast<UCHAR*>(destination);
    for (ULONG copied = 0; copied < count && mPosition < mSize; ++copied)
        out[copied] = mData[mPosition++];
}

void KeByteReader::readU16(USHORT* destination)
{
    if (!destination)
        return;
    UCHAR bytes[2] = {};
    read(bytes, 2);
    *destination = static_cast<USHORT>(bytes[0] | bytes[1] << 8);
}
