// The capture path: USB-MIDI packets of the stream's cable in, MIDI events out to the port's
// sink. The capture queue has one writer (the adapter's IN completion) and one reader (the port's
// PutMessage after a notification).
#include "midi/dmus_stream.h"

#include <algorithm>

namespace {

constexpr UCHAR kSysExBegin = 0xF0;
constexpr UCHAR kSysExFinish = 0xF7;

enum class CaptureAction { Skip, Two, Three, SysExData, ByteParser, SysExEndTwo, SysExEndThree };

// What each Code Index Number carries.
constexpr CaptureAction kCinActions[16] = {
    CaptureAction::Skip,        CaptureAction::Skip,          CaptureAction::Two,
    CaptureAction::Three,       CaptureAction::SysExData,     CaptureAction::ByteParser,
    CaptureAction::SysExEndTwo, CaptureAction::SysExEndThree, CaptureAction::Three,
    CaptureAction::Three,       CaptureAction::Three,         CaptureAction::Three,
    CaptureAction::Two,         CaptureAction::Two,           CaptureAction::Three,
    CaptureAction::ByteParser,
};

bool isRealTimeSent(UCHAR b)
{
    return b == 0xF8 || b == 0xFA || b == 0xFB || b == 0xFC || b == 0xFE || b == 0xFF;
}

ULONG channelMessageLength(UCHAR status)
{
    UCHAR kind = status & 0xF0;
    return kind == 0xC0 || kind == 0xD0 ? 2 : 3;
}

} // namespace

void DMusStream::resetCapture()
{
    mInQueue.clear();
    RtlZeroMemory(&mParser, sizeof(mParser));
}

// Only whole packets go in, so the reader never finds a packet cut by an overrun.
void DMusStream::onUSBDataArrived(const UCHAR* bytes, ULONG count)
{
    if (!isCapture() || mState != KSSTATE_RUN || !mAllocator)
        return;
    ULONG fits = std::min(count, mInQueue.freeSpace()) & ~3u;
    ULONG stored = mInQueue.put(bytes, fits);
    if (stored < count)
        DbgPrint("DMusStream::onUSBDataArrived - InQueue overrun\n");
    if (mPort)
        mPort->Notify(mServiceGroup);
}

void DMusStream::processCapturePackets()
{
    UCHAR packet[4];
    while (mInQueue.get(packet, sizeof(packet)) == sizeof(packet)) {
        if (!capturePacket(packet))
            return;
    }
}

bool DMusStream::capturePacket(const UCHAR* packet)
{
    UCHAR b1 = packet[1], b2 = packet[2], b3 = packet[3];
    USHORT channel = b1 & 0xF;
    switch (kCinActions[packet[0] & 0xF]) {
    case CaptureAction::Skip:
        return true;
    case CaptureAction::Two:
        return sendEvent(2, channel, b1, b2, 0);
    case CaptureAction::Three:
        return sendEvent(3, channel, b1, b2, b3);
    case CaptureAction::SysExData:
        mParser.inSysEx = 1;
        return sendEvent(3, channel, b1, b2, b3);
    case CaptureAction::ByteParser:
        return parseCaptureByte(b1);
    case CaptureAction::SysExEndTwo:
        mParser.inSysEx = 0;
        return sendEvent(2, channel, b1, b2, 0);
    case CaptureAction::SysExEndThree:
        mParser.inSysEx = 0;
        return sendEvent(3, 0, b1, b2, b3);
    }
    return true;
}

// One byte of a single-byte packet.
bool DMusStream::parseCaptureByte(UCHAR b)
{
    if (b >= 0xF8) {
        if (isRealTimeSent(b))
            return sendEvent(1, 0, b, 0, 0);
        return true; // F9 and FD are undefined
    }
    if (mParser.inSysEx) {
        if (b < 0x80) {
            mParser.sysEx[mParser.sysExCount++] = b;
            if (mParser.sysExCount < 3)
                return true;
            mParser.sysExCount = 0;
            return sendEvent(3, 0, mParser.sysEx[0], mParser.sysEx[1], mParser.sysEx[2]);
        }
        // Any status byte ends the message; the status byte itself goes no further.
        mParser.sysEx[mParser.sysExCount++] = kSysExFinish;
        ULONG count = mParser.sysExCount;
        mParser.sysExCount = 0;
        mParser.inSysEx = 0;
        return sendEvent(count, 0, mParser.sysEx[0], mParser.sysEx[1], mParser.sysEx[2]);
    }
    if (b < 0x80)
        return parseCaptureData(b);
    if (b < 0xF0) {
        openMessage(b, channelMessageLength(b), b & 0xF);
        mParser.runningStatus = b;
        return true;
    }
    mParser.runningStatus = 0;
    switch (b) {
    case kSysExBegin:
        mParser.inSysEx = 1;
        mParser.sysEx[0] = kSysExBegin;
        mParser.sysExCount = 1;
        mParser.group = 0;
        return true;
    case 0xF1:
    case 0xF3:
        openMessage(b, 2, 0);
        return true;
    case 0xF2:
        openMessage(b, 3, 0);
        return true;
    case 0xF6:
        return sendEvent(1, 0, b, 0, 0);
    default: // F4, F5, F7
        return true;
    }
}

void DMusStream::openMessage(UCHAR status, ULONG length, USHORT group)
{
    mParser.expectedLength = length;
    mParser.message[0] = status;
    mParser.messageCount = 1;
    mParser.group = group;
}

// A data byte outside System Exclusive; with running status the next message opens at once.
bool DMusStream::parseCaptureData(UCHAR b)
{
    if (mParser.expectedLength == 0 || mParser.messageCount >= mParser.expectedLength)
        return true;
    mParser.message[mParser.messageCount++] = b;
    if (mParser.messageCount < mParser.expectedLength)
        return true;
    UCHAR third = mParser.expectedLength == 3 ? mParser.message[2] : 0;
    sendEvent(mParser.expectedLength, mParser.group, mParser.message[0], mParser.message[1], third);
    mParser.expectedLength = 0;
    mParser.messageCount = 0;
    UCHAR running = mParser.runningStatus;
    if (running)
        openMessage(running, channelMessageLength(running), running & 0xF);
    return true;
}

bool DMusStream::sendEvent(ULONG count, USHORT group, UCHAR b0, UCHAR b1, UCHAR b2)
{
    PDMUS_KERNEL_EVENT event = nullptr;
    NTSTATUS status = mAllocator->GetMessage(&event);
    if (!NT_SUCCESS(status)) {
        DbgPrint("mpAllocatorMXF->GetMessage returned %08X\n", status);
        return false;
    }
    if (!event) {
        DbgPrint("DMusStream::sendEvent(%d bytes) - no free event\n", count);
        return false;
    }
    REFERENCE_TIME now = 0;
    mMasterClock->GetTime(&now);
    event->ullPresTime100ns = now;
    event->cbEvent = static_cast<USHORT>(count);
    event->usChannelGroup = group;
    event->usFlags = 0;
    event->pNextEvt = nullptr;
    event->uData.pbData = nullptr;
    event->uData.abData[0] = b0;
    event->uData.abData[1] = b1;
    event->uData.abData[2] = b2;
    status = mSink->PutMessage(event);
    if (!NT_SUCCESS(status)) {
        DbgPrint("mpSinkMXF->PutMessage returned %08X\n", status);
        return false;
    }
    return true;
}
