// The frame pattern of a stream: how many audio frames each OUT packet carries, corrected by the
// device's feedback, and the expected sizes against which IN packets are checked and repaired.
// Real-time thread and the feedback completion; the configuration code initialises it while no
// stream runs.
#pragma once

#include "platform/kernel.h"
#include "platform/usb.h"
#include "shared/kernel/ke_object.h"
#include "shared/usb_id.h"

struct DevIO;

inline constexpr ULONG kFramePatternEntries = 320;
inline constexpr ULONG kFeedbackRows = 5;
inline constexpr ULONG kMicroframesPerFrame = 8;

// One isochronous packet as the URB reports it.
struct KxIsocPacket {
    ULONG mOffset;
    ULONG mLength;
    USBD_STATUS mStatus;
};

// The sizes of the next OUT packet.
struct KxOutFrame {
    ULONG mFrames;
    ULONG mChannels;
    ULONG mBytesPerSample;
    ULONG mBytesPerFrame;
};

// Embedded in the device object; the pool base gives its deleting destructor the kernel's
// operator delete.
class KxFramePatternObserver : public KxPoolObject {
public:
    KxFramePatternObserver();
    virtual ~KxFramePatternObserver() = default;

    void initFromFormat(ULONG rate, const DevIO& in, const DevIO& out, bool highSpeed,
                        UsbId device);
    void InitFramePattern(ULONG rate, ULONG inBytesPerSample, ULONG inChannels,
                          ULONG outBytesPerSample, ULONG outChannels, bool highSpeed, UsbId device);

    KxOutFrame nextFrame();
    // IN repair: answers the new error count. A repair never writes beyond its packet's room.
    LONG isocReadComplete(KxIsocPacket* packets, ULONG count, UCHAR* buffer, ULONG packetRoom,
                          LONG errorCount);
    // True when the pattern became locked during the call.
    bool feedbackHighSpeed(const ULONG* values, ULONG count);
    bool feedbackFullSpeed(const ULONG* values, ULONG count);

    bool isLocked() const { return mbLocked != 0; }
    ULONG patternLength() const { return mPatternLength; }
    LONG entry(ULONG index) const { return mPattern[index]; }
    ULONG nominal() const { return mNominal; }

private:
    void setSizes(ULONG rate, ULONG inBytesPerSample, ULONG inChannels, ULONG outBytesPerSample,
                  ULONG outChannels, UsbId device);
    void fillBasePattern(ULONG rate);
    LONG checkInPacket(KxIsocPacket& packet, UCHAR* buffer, ULONG packetRoom, LONG errorCount);
    void loseFeedbackSync();
    void takeFeedbackRow(ULONG row, LONG previous);
    void copyEntries(ULONG position, const LONG* source);
    void advanceInPos(ULONG entries);
    bool lockWhenRoundComplete();

    ULONG mOutIndex;
    ULONG mInPos; // IN repair and feedback share it
    ULONG mMark;  // the position of the last bad value
    BOOLEAN mbLocked;
    BOOLEAN mbHighSpeed; // entries are microframes
    ULONG mNominal;
    ULONG mLowFrames;
    ULONG mHighFrames;
    ULONG uBaseExpectedLength; // rate / 1000
    ULONG mTolerance;
    ULONG mInBytesPerFrame;   // at least 1
    LONG mFeedbackInPosToFix; // -1 = none
    ULONG mOutChannels;
    ULONG mOutBytesPerSample;
    ULONG mOutBytesPerFrame; // at least 1
    ULONG mNominalOut;
    ULONG mPatternLength; // at most 320; a multiple of 8 at high speed
    LONG mPattern[kFramePatternEntries];
    LONG mBasePattern[kFramePatternEntries];
    LONG mFeedbackRows[kFeedbackRows][kMicroframesPerFrame];
};
