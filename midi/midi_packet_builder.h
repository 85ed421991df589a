// Turns a MIDI byte stream into 4-byte USB-MIDI event packets for one stream and cable: byte 0 is
// the cable number in the high nibble and the Code Index Number in the low one, bytes 1 to 3 the
// MIDI bytes. Running status, System Exclusive and system common messages carry over between
// calls. The packet callback may refuse a packet; the builder then stops at the byte that
// completed it and stays as it was before that byte, so offering the rest again later builds the
// same packet again.
#pragma once

#include "platform/kernel.h"

class USBMidiAdapterBase;
class DMusStream;

// What a packet does to the System Exclusive ownership of its cable's out queue.
enum class MidiPacketKind : ULONG {
    Message = 0, // a whole message, also a System Exclusive message that fits one packet
    SysExStart = 1,
    SysExContinue = 2,
    SysExEnd = 3,
    RealTime = 4,
};

struct TgMidiMsgData {
    USBMidiAdapterBase* mpAdapter;
    DMusStream* mpStream;
    UCHAR mPacket[4];
    ULONG mSize; // always 4
    MidiPacketKind mKind;
};

// Answers true when it took the packet.
using MidiPacketCallback = bool (*)(TgMidiMsgData* message);

// Code Index Numbers of the packets built here.
namespace MidiCin {
inline constexpr UCHAR kTwoByteCommon = 0x2;
inline constexpr UCHAR kThreeByteCommon = 0x3;
inline constexpr UCHAR kSysExStarts = 0x4;
inline constexpr UCHAR kSingleByte = 0x5; // also a System Exclusive end with F7 alone
inline constexpr UCHAR kSysExEndsTwo = 0x6;
inline constexpr UCHAR kSysExEndsThree = 0x7;
inline constexpr UCHAR kRealTime = 0xF;
} // namespace MidiCin

// Used only by its stream's render processing, which the stream serialises.
class MidiPacketBuilder {
public:
    void init(USBMidiAdapterBase* adapter, DMusStream* stream, MidiPacketCallback callback,
              ULONG cable);
    void reset();

    // Answers the number of bytes consumed: all of them, or the index of the byte whose packet
    // was refused.
    ULONG parseBytes(const UCHAR* bytes, ULONG count);
    // Ends an open System Exclusive message; false (nothing changed) when its packet is refused.
    bool flushSysEx();

private:
    enum class SysEx : ULONG { None = 0, Started = 1, Running = 2 };

    bool emitPacket(MidiPacketKind kind, UCHAR cin, UCHAR b1, UCHAR b2, UCHAR b3);
    bool parseStatus(UCHAR b);
    bool parseData(UCHAR b);
    bool parseChannelData(UCHAR b);
    bool parseCommonData(UCHAR b);
    bool parseSysExData(UCHAR b);

    UCHAR mData[3];
    UCHAR mCableHeader;
    SysEx mSysEx;
    UCHAR mRunningStatus;
    UCHAR mCommonStatus;
    ULONG mChannelCount;
    ULONG mChannelNeeded;
    ULONG mPendingCount;
    ULONG mPendingNeeded;
    MidiPacketCallback mCallback;
    TgMidiMsgData mMessage;
};
