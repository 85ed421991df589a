// The codec's register words as control bytes. Each byte is one snapshot of the serial lines:
// bit 7 the clock (low, then high within a bit), bit 6 the data, bit 5 high only in the idle byte
// around a word, bits 4-0 the input port. Not synchronised: each writer has one owner.
#include "kernel/streaming/codec_serial_writer.h"

namespace {
constexpr UCHAR kClock = 0x80;
constexpr UCHAR kData = 0x40;
constexpr UCHAR kIdle = 0xE0;
constexpr UCHAR kWordStart = 0xC0;
constexpr UCHAR kPortBits = 0x1F;
// The fixed head of every word: 1, 0, 1, then five register bits and eight value bits.
constexpr USHORT kWordHead = 0xA000;
constexpr ULONG kWordBits = 16;

struct CodecRegisters {
    UCHAR left;
    UCHAR right;
};
constexpr CodecRegisters kOutputRegisters{6, 7};
constexpr CodecRegisters kInputRegisters{4, 5};

UCHAR registerOf(const CodecRegisters& registers, ULONG channel)
{
    return channel == 0 ? registers.left : registers.right;
}
} // namespace

SerialByteBuffer::~SerialByteBuffer()
{
    setOutput(nullptr, nullptr);
}

bool SerialByteBuffer::begin()
{
    if (mCommitted > kSerialBufferBytes - 1)
        return false;
    mWorking = mCommitted;
    return true;
}

bool SerialByteBuffer::push(UCHAR byte)
{
    if (mWorking > kSerialBufferBytes - 1)
        return false;
    mData[mWorking++] = byte;
    return true;
}

void SerialByteBuffer::commit()
{
    mCommitted = mWorking;
    mWorking = kSerialBufferBytes;
}

bool SerialByteBuffer::flush()
{
    bool result = false;
    if (mpOutputContext && mOutput) {
        result = mOutput(mpOutputContext, mData, mCommitted);
    } else if (mbHold) {
        return begin();
    }
    mCommitted = 0;
    mWorking = 0;
    RtlZeroMemory(mData, sizeof(mData));
    return result;
}

void SerialByteBuffer::setOutput(SerialOutput output, void* context)
{
    mOutput = output;
    mpOutputContext = context;
}

bool CodecSerialWriter::writeRegister(UCHAR reg, UCHAR value)
{
    if (!begin())
        return false;
    const UCHAR s = mSelect;
    bool ok = push(kIdle | s) && push(kWordStart | s);
    const USHORT word = USHORT(kWordHead | ((reg & 0x1F) << 8) | value);
    for (ULONG bit = kWordBits; ok && bit-- > 0;) {
        const UCHAR data = (word >> bit) & 1 ? kData : 0;
        ok = push(s | data) && push(s | data | kClock);
    }
    ok = ok && push(kIdle | s);
    if (ok)
        commit();
    return ok;
}

bool CodecSerialWriter::setOutputMute(ULONG channel, bool mute, bool force)
{
    if (channel > 1)
        return false;
    const UCHAR muted = mute ? 1 : 0;
    if (mOutputMute[channel] == muted && !force)
        return true;
    mOutputMute[channel] = muted;
    const UCHAR value = muted ? 0 : mOutputVolume[channel];
    return writeRegister(registerOf(kOutputRegisters, channel), value) && flush();
}

bool CodecSerialWriter::setInputMute(ULONG channel, bool mute, bool force)
{
    if (channel > 1)
        return false;
    const UCHAR muted = mute ? 1 : 0;
    if (mInputMute[channel] == muted && !force)
        return true;
    mInputMute[channel] = muted;
    const UCHAR value = muted ? 0 : mInputVolume[channel];
    return writeRegister(registerOf(kInputRegisters, channel), value) && flush();
}

bool CodecSerialWriter::setOutputVolume(ULONG channel, UCHAR volume, bool force)
{
    if (channel > 1)
        return false;
    const UCHAR stored = volume & 0x7F;
    if (mOutputVolume[channel] == stored && !force)
        return true;
    mOutputVolume[channel] = stored;
    const UCHAR value = mOutputMute[channel] ? 0 : stored;
    return writeRegister(registerOf(kOutputRegisters, channel), value) && flush();
}

bool CodecSerialWriter::setInputVolume(ULONG channel, UCHAR volume, bool force)
{
    if (channel > 1)
        return false;
    if (mInputVolume[channel] == volume && !force)
        return true;
    mInputVolume[channel] = volume;
    const UCHAR value = mInputMute[channel] ? 0 : volume;
    return writeRegister(registerOf(kInputRegisters, channel), value) && flush();
}

bool CodecSerialWriter::setPort(UCHAR port, bool force)
{
    if ((port & kPortBits) == mSelect && !force)
        return true;
    mSelect = port & kPortBits;
    if (!begin() || !push(kIdle | mSelect))
        return false;
    commit();
    return flush();
}
