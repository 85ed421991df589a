// MIDI in of the small device families, handed to the client linked to the MIDI child through
// the callbacks of its link record. DISPATCH_LEVEL, from the families' IN completions: nothing
// here waits. Without a linked client, or without the callback, the data is dropped.
#include "kernel/frame/kx_kernel_device.h"

namespace {
constexpr ULONG kFilteredBytes = 8;
constexpr UCHAR kUnusedByte = 0xFD;
} // namespace

void KxKernelDevice::midiInA(const UCHAR* data)
{
    if (mMidiLink.mMidiInA && mMidiLink.mpClientContext)
        mMidiLink.mMidiInA(mMidiLink.mpClientContext, data);
}

void KxKernelDevice::midiInB(const UCHAR* data)
{
    if (mMidiLink.mMidiInB && mMidiLink.mpClientContext)
        mMidiLink.mMidiInB(mMidiLink.mpClientContext, data);
}

void KxKernelDevice::midiInC(const UCHAR* data)
{
    if (mMidiLink.mMidiInC && mMidiLink.mpClientContext)
        mMidiLink.mMidiInC(mMidiLink.mpClientContext, data);
}

// The bytes other than the unused marker among the first eight, packed together; a packet of
// markers only is not passed on.
void KxKernelDevice::midiInFiltered(const UCHAR* bytes, ULONG count)
{
    if (!mMidiLink.mMidiInFiltered || !mMidiLink.mpClientContext)
        return;
    UCHAR packed[kFilteredBytes];
    ULONG used = 0;
    for (ULONG i = 0; i < kFilteredBytes && i < count; ++i)
        if (bytes[i] != kUnusedByte)
            packed[used++] = bytes[i];
    if (used > 0)
        mMidiLink.mMidiInFiltered(mMidiLink.mpClientContext, packed, used);
}

void KxKernelDevice::midiInCounted(const UCHAR* data, ULONG length)
{
    if (mMidiLink.mMidiInCounted && mMidiLink.mpClientContext)
        mMidiLink.mMidiInCounted(mMidiLink.mpClientContext, data, length);
}
