/*
 * Sorts each incoming byte into real time, status or data, and gathers data bytes in mData until a
 * packet is complete and goes to the callback. At most one message is open at a time: a channel
 * message under running status, a system common message, or a System Exclusive message, since
 * opening one closes the others. Counts and states move on only after the callback has taken the
 * packet, so a refused byte can be offered again. init must come before any parsing.
 */
#include "midi/midi_packet_builder.h"

namespace {

constexpr UCHAR kSysExBegin = 0xF0;
constexpr UCHAR kSysExFinish = 0xF7;
constexpr UCHAR kFirstRealTime = 0xF8;
constexpr UCHAR kFirstSystem = 0xF0;

// Program change and channel pressure carry one data byte, the other channel messages two.
ULONG channelDataNeeded(UCHAR status)
{
    UCHAR kind = status & 0xF0;
    return kind == 0xC0 || kind == 0xD0 ? 1 : 2;
}

} // namespace

void MidiPacketBuilder::init(USBMidiAdapterBase* adapter, DMusStream* stream,
                             MidiPacketCallback callback, ULONG cable)
{
    mMessage.mpAdapter = adapter;
    mMessage.mpStream = stream;
    mCallback = callback;
    mCableHeader = static_cast<UCHAR>(cable << 4);
    reset();
}

// An open System Exclusive message is dropped without an end packet; callers that need the end
// call flushSysEx first. The adapter, stream, callback and cable header stay.
void MidiPacketBuilder::reset()
{
    mRunningStatus = 0;
    mCommonStatus = 0;
    mChannelCount = 0;
    mChannelNeeded = 0;
    mPendingCount = 0;
    mPendingNeeded = 0;
    mSysEx = SysEx::None;
    mMessage.mKind = MidiPacketKind::Message;
}

bool MidiPacketBuilder::emitPacket(MidiPacketKind kind, UCHAR cin, UCHAR b1, UCHAR b2, UCHAR b3)
{
    // Without a callback packets count as taken, so parsing runs on instead of stalling.
    if (!mCallback)
        return true;
    // The one mMessage is reused for every packet, so its contents hold only until the next one is
    // built.
    mMessage.mKind = kind;
    mMessage.mPacket[0] = static_cast<UCHAR>(mCableHeader | cin);
    mMessage.mPacket[1] = b1;
    mMessage.mPacket[2] = b2;
    mMessage.mPacket[3] = b3;
    mMessage.mSize = 4;
    return mCallback(&mMessage);
}

ULONG MidiPacketBuilder::parseBytes(const UCHAR* bytes, ULONG count)
{
    for (ULONG i = 0; i < count; ++i) {
        UCHAR b = bytes[i];
        bool taken;
        // Real time leaves the parser state alone: 90 3C F8 40 gives the F8 packet, then 90 3C 40.
        if (b >= kFirstRealTime)
            taken = emitPacket(MidiPacketKind::RealTime, MidiCin::kRealTime, b, 0, 0);
        else if (b & 0x80)
            taken = parseStatus(b);
        else
            taken = parseData(b);
        // The refused byte is not counted: if 90 3C 40 is refused, the answer is 2, and the next
        // call starts at 40 with 3C still in mData.
        if (!taken)
            return i;
    }
    return count;
}

// A status byte other than real time ends an open System Exclusive message first.
bool MidiPacketBuilder::parseStatus(UCHAR b)
{
    if (b < kFirstSystem) {
        if (!flushSysEx())
            return false;
        mRunningStatus = b;
        mCommonStatus = 0;
        mChannelCount = 0;
        mChannelNeeded = channelDataNeeded(b);
        return true;
    }
    mRunningStatus = 0;
    mCommonStatus = 0;
    // The end packet goes first. If it is taken but the packet for b is refused, the retry finds
    // no open message and sends only b.
    if (!flushSysEx())
        return false;
    bool taken = true;
    switch (b) {
    case kSysExBegin:
        mSysEx = SysEx::Started;
        mPendingNeeded = 2;
        break;
    case 0xF1:
    case 0xF3:
        mCommonStatus = b;
        mPendingNeeded = 1;
        break;
    case 0xF2:
        mCommonStatus = b;
        mPendingNeeded = 2;
        break;
    case 0xF4:
    case 0xF5:
    case 0xF6:
        taken = emitPacket(MidiPacketKind::Message, MidiCin::kSingleByte, b, 0, 0);
        break;
    // The F7 that closes an open message lands here too; flushSysEx has already sent it.
    default: // F7 outside a System Exclusive message
        break;
    }
    if (taken)
        mPendingCount = 0;
    return taken;
}

bool MidiPacketBuilder::parseData(UCHAR b)
{
    if (mRunningStatus)
        return parseChannelData(b);
    if (mCommonStatus)
        return parseCommonData(b);
    if (mSysEx != SysEx::None)
        return parseSysExData(b);
    return true; // a data byte without an open message
}

bool MidiPacketBuilder::parseChannelData(UCHAR b)
{
    mData[mChannelCount] = b;
    if (mChannelCount + 1 < mChannelNeeded) {
        ++mChannelCount;
        return true;
    }
    UCHAR second = mChannelNeeded == 2 ? mData[1] : 0;
    // The high nibble of a channel status is also its Code Index Number: 0x93 gives 0x9. The
    // running status stays set, so 90 3C 40 3E 40 makes two packets.
    if (!emitPacket(MidiPacketKind::Message, static_cast<UCHAR>(mRunningStatus >> 4),
                    mRunningStatus, mData[0], second))
        return false;
    mChannelCount = 0;
    return true;
}

bool MidiPacketBuilder::parseCommonData(UCHAR b)
{
    mData[mPendingCount] = b;
    if (mPendingCount + 1 < mPendingNeeded) {
        ++mPendingCount;
        return true;
    }
    bool taken = mCommonStatus == 0xF2
                     ? emitPacket(MidiPacketKind::Message, MidiCin::kThreeByteCommon, 0xF2,
                                  mData[0], mData[1])
                     : emitPacket(MidiPacketKind::Message, MidiCin::kTwoByteCommon, mCommonStatus,
                                  mData[0], 0);
    if (!taken)
        return false;
    // Unlike running status, a common status serves one message; further data bytes are ignored.
    mCommonStatus = 0;
    mPendingCount = 0;
    return true;
}

// The start packet goes out with the second data byte after F0, then every third byte makes a
// continuation packet.
bool MidiPacketBuilder::parseSysExData(UCHAR b)
{
    // F0 01 02 03 04 05 F7 on cable 0 becomes 04 F0 01 02, then 04 03 04 05, then 05 F7 00 00.
    mData[mPendingCount] = b;
    if (mSysEx == SysEx::Started) {
        if (mPendingCount + 1 < 2) {
            ++mPendingCount;
            return true;
        }
        if (!emitPacket(MidiPacketKind::SysExStart, MidiCin::kSysExStarts, kSysExBegin, mData[0],
                        mData[1]))
            return false;
        mSysEx = SysEx::Running;
        mPendingCount = 0;
        return true;
    }
    if (mPendingCount + 1 < 3) {
        ++mPendingCount;
        return true;
    }
    if (!emitPacket(MidiPacketKind::SysExContinue, MidiCin::kSysExStarts, mData[0], mData[1],
                    mData[2]))
        return false;
    mPendingCount = 0;
    return true;
}

bool MidiPacketBuilder::flushSysEx()
{
    bool taken = true;
    // Nothing has been sent yet, not even F0, so the whole message fits one packet and is no
    // SysExEnd: F0 7E F7 becomes 07 F0 7E F7.
    if (mSysEx == SysEx::Started) {
        taken = mPendingCount == 0 ? emitPacket(MidiPacketKind::Message, MidiCin::kSysExEndsTwo,
                                                kSysExBegin, kSysExFinish, 0)
                                   : emitPacket(MidiPacketKind::Message, MidiCin::kSysExEndsThree,
                                                kSysExBegin, mData[0], kSysExFinish);
    } else if (mSysEx == SysEx::Running) {
        // Zero to two bytes are left over here. F7 is added whichever status byte ended the
        // message, so a cut-off one is closed too.
        if (mPendingCount == 0)
            taken = emitPacket(MidiPacketKind::SysExEnd, MidiCin::kSingleByte, kSysExFinish, 0, 0);
        else if (mPendingCount == 1)
            taken = emitPacket(MidiPacketKind::SysExEnd, MidiCin::kSysExEndsTwo, mData[0],
                               kSysExFinish, 0);
        else
            taken = emitPacket(MidiPacketKind::SysExEnd, MidiCin::kSysExEndsThree, mData[0],
                               mData[1], kSysExFinish);
    }
    if (!taken)
        return false;
    // With no System Exclusive message open, the count may belong to a half-read common message
    // and must survive.
    if (mSysEx != SysEx::None)
        mPendingCount = 0;
    mSysEx = SysEx::None;
    return true;
}
