// What the device reports rewrites the frame pattern: the frame counts of its IN packets (checked
// and repaired on the real-time thread) and the values of its feedback pipe (in the feedback
// completion at DISPATCH_LEVEL).
#include <cstring>

#include "kernel/streaming/frame_pattern.h"

LONG KxFramePatternObserver::isocReadComplete(KxIsocPacket* packets, ULONG count, UCHAR* buffer,
                                              ULONG packetRoom, LONG errorCount)
{
    for (ULONG i = 0; i < count; ++i)
        errorCount = checkInPacket(packets[i], buffer, packetRoom, errorCount);
    return errorCount;
}

LONG KxFramePatternObserver::checkInPacket(KxIsocPacket& packet, UCHAR* buffer, ULONG packetRoom,
                                           LONG errorCount)
{
    ULONG length = packet.mLength < packetRoom ? packet.mLength : packetRoom;
    ULONG frames = length / mInBytesPerFrame;
    length = frames * mInBytesPerFrame;
    LONG low = static_cast<LONG>(mNominal) - static_cast<LONG>(mTolerance);
    LONG high = static_cast<LONG>(mNominal + mTolerance);
    LONG counted = static_cast<LONG>(frames);
    if (counted < low || counted > high) {
        mbLocked = FALSE;
        mMark = mInPos;
        counted = mPattern[mInPos] = mBasePattern[mInPos];
        // The repair stays inside the packet's own room, whatever the pattern asks for.
        ULONG roomFrames = packetRoom / mInBytesPerFrame;
        ULONG repaired = static_cast<ULONG>(counted) < roomFrames ? counted : roomFrames;
        ULONG newLength = repaired * mInBytesPerFrame;
        DbgPrint("KxFramePatternObserver::isocReadComplete repair len:%d expected frames:%d "
                 "new:%d",
                 packet.mLength, mNominal, newLength);
        if (buffer && length < newLength)
            memset(buffer + packet.mOffset + length, 0, newLength - length);
        length = newLength;
        ++errorCount;
    }
    packet.mLength = length;
    mPattern[mInPos] = counted;
    advanceInPos(1);
    if (lockWhenRoundComplete())
        errorCount = 0;
    return errorCount;
}

bool KxFramePatternObserver::feedbackFullSpeed(const ULONG* values, ULONG count)
{
    bool locked = false;
    for (ULONG i = 0; i < count; ++i) {
        LONG frames = static_cast<signed char>(values[i] & 0xFF);
        if (frames < static_cast<LONG>(mLowFrames) || frames > static_cast<LONG>(mHighFrames)) {
            mbLocked = FALSE;
            mMark = mInPos;
            frames = mBasePattern[mInPos];
        }
        mPattern[mInPos] = frames;
        advanceInPos(1);
        locked = lockWhenRoundComplete() || locked;
    }
    return locked;
}

bool KxFramePatternObserver::feedbackHighSpeed(const ULONG* values, ULONG count)
{
    bool locked = false;
    for (ULONG i = 0; i < count; ++i) {
        LONG frames = static_cast<signed char>(values[i] & 0xFF);
        LONG row = frames - static_cast<LONG>(uBaseExpectedLength) + 2;
        if (row < 0 || row >= static_cast<LONG>(kFeedbackRows))
            loseFeedbackSync();
        else
            takeFeedbackRow(static_cast<ULONG>(row), static_cast<signed char>(values[i] >> 8));
        advanceInPos(kMicroframesPerFrame);
        if (lockWhenRoundComplete()) {
            DbgPrint("FEEDBACK FramePattern Locked\n");
            locked = true;
        }
    }
    return locked;
}

void KxFramePatternObserver::loseFeedbackSync()
{
    if (mbLocked) {
        DbgPrint("FEEDBACK FramePattern Lost Sync\n");
        mbLocked = FALSE;
    }
    mMark = mInPos;
    copyEntries(mInPos, mBasePattern + mInPos);
    mFeedbackInPosToFix = static_cast<LONG>(mInPos);
}

// The second byte is the count of the interval before, which repairs the entries that a bad
// value left at their base values.
void KxFramePatternObserver::takeFeedbackRow(ULONG row, LONG previous)
{
    copyEntries(mInPos, mFeedbackRows[row]);
    LONG position = mFeedbackInPosToFix;
    if (position < 0 || static_cast<ULONG>(position) >= mPatternLength)
        return;
    LONG previousRow = previous - static_cast<LONG>(uBaseExpectedLength) + 2;
    if (previousRow < 0 || previousRow >= static_cast<LONG>(kFeedbackRows)) {
        DbgPrint("mFeedbackInPosToFix:%d - not possible with:%d lBase:%d "
                 "uBaseExpectedLength:%d\n",
                 position, previous, previousRow, uBaseExpectedLength);
    } else {
        DbgPrint("mFeedbackInPosToFix:%d with:%d\n", position, previous);
        copyEntries(static_cast<ULONG>(position), mFeedbackRows[previousRow]);
    }
    mFeedbackInPosToFix = -1;
}

void KxFramePatternObserver::copyEntries(ULONG position, const LONG* source)
{
    for (ULONG i = 0; i < kMicroframesPerFrame && position + i < mPatternLength; ++i)
        mPattern[position + i] = source[i];
}
