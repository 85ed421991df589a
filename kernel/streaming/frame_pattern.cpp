// The frame pattern: the per-packet frame counts that OUT packets take, rewritten from what the
// device reports. Reporters (the IN check on the real-time thread, the feedback completion at
// DISPATCH_LEVEL) and the OUT builders share the plain arrays without a lock; every entry stays a
// plausible count at all times.
#include "kernel/streaming/frame_pattern.h"

#include "kernel/device/dev_io.h"

namespace {

constexpr ULONG kFullSpeedEntries = 120; // 120 ms
constexpr ULONG kShortPatternEntries = 20;
constexpr UsbId kShortPatternProduct{0x0A4A, 0x0012};
constexpr UsbId kExactRateProduct{0x133E, 0x6000};
constexpr ULONG kExactRates[] = {48000, 96000};
constexpr ULONG kWholeRates[] = {32000, 48000, 64000, 96000, 128000, 192000};
// The fill converges in a few rounds; the bound only keeps a strange target from spinning.
constexpr ULONG kFillRounds = 64;

bool listed(const ULONG* begin, const ULONG* end, ULONG rate)
{
    for (const ULONG* entry = begin; entry != end; ++entry) {
        if (*entry == rate)
            return true;
    }
    return false;
}

LONG sumOf(const LONG* entries, ULONG count)
{
    LONG sum = 0;
    for (ULONG i = 0; i < count; ++i)
        sum += entries[i];
    return sum;
}

// Spreads the difference between count x value and target as evenly as the integer steps allow.
void evenFill(LONG* entries, ULONG count, LONG value, LONG target)
{
    if (target < 0)
        target = 0;
    for (ULONG i = 0; i < count; ++i)
        entries[i] = value;
    for (ULONG round = 0; round < kFillRounds; ++round) {
        LONG difference = target - sumOf(entries, count);
        if (difference == 0)
            return;
        ULONG step = count / static_cast<ULONG>(difference > 0 ? difference : -difference);
        if (step == 0)
            return;
        for (ULONG i = 0; i < count; i += step)
            entries[i] += difference > 0 ? 1 : -1;
    }
}

// The fixed table entry for the rates whose packets repeat exactly; -1 for other rates.
LONG fixedEntry(ULONG rate, ULONG i, bool highSpeed, ULONG base)
{
    if (listed(kWholeRates, kWholeRates + 6, rate))
        return static_cast<LONG>(highSpeed ? base / 8 : base);
    switch (rate) {
    case 44100:
        return highSpeed ? 5 + (i % 2) + (i % 80 == 0) : 44 + (i % 10 == 0);
    case 88200:
        return highSpeed ? 11 + (i % 40 == 0) : 88 + (i % 5 == 0);
    case 176400:
        return highSpeed ? 22 + (i % 20 == 0) : 176 + (i % 5 == 0) + (i % 5 == 2);
    default:
        return -1;
    }
}

ULONG atLeastOne(ULONG value)
{
    return value ? value : 1;
}

} // namespace

KxFramePatternObserver::KxFramePatternObserver()
    : mOutIndex(0), mInPos(0), mMark(0), mbLocked(FALSE), mbHighSpeed(FALSE), mNominal(0),
      mLowFrames(0), mHighFrames(0), uBaseExpectedLength(0), mTolerance(0), mInBytesPerFrame(1),
      mFeedbackInPosToFix(-1), mOutChannels(0), mOutBytesPerSample(0), mOutBytesPerFrame(1),
      mNominalOut(0), mPatternLength(0), mPattern{}, mBasePattern{}, mFeedbackRows{}
{
    InitFramePattern(44100, 2, 2, 2, 2, false, UsbId{});
}

void KxFramePatternObserver::initFromFormat(ULONG rate, const DevIO& in, const DevIO& out,
                                            bool highSpeed, UsbId device)
{
    InitFramePattern(rate, in.mBytesPerSample, in.mHwChannels, out.mBytesPerSample, out.mHwChannels,
                     highSpeed, device);
}

void KxFramePatternObserver::InitFramePattern(ULONG rate, ULONG inBytesPerSample, ULONG inChannels,
                                              ULONG outBytesPerSample, ULONG outChannels,
                                              bool highSpeed, UsbId device)
{
    DbgPrint("InitFramePattern freq:%d bpsin:%d chin:%d bpsout:%d chout:%d\n", rate,
             inBytesPerSample, inChannels, outBytesPerSample, outChannels);
    mMark = 0;
    // The short pattern of one product must keep its 20 entries: 16 would give a wrong rate. Only
    // a high-speed pattern, which feedback rewrites 8 entries at a time, needs whole frames.
    mPatternLength = device == kShortPatternProduct ? kShortPatternEntries : kFullSpeedEntries;
    mbHighSpeed = highSpeed;
    if (highSpeed) {
        mPatternLength = mPatternLength * kMicroframesPerFrame;
        if (mPatternLength > kFramePatternEntries)
            mPatternLength = kFramePatternEntries;
        mPatternLength -= mPatternLength % kMicroframesPerFrame;
    }
    setSizes(rate, inBytesPerSample, inChannels, outBytesPerSample, outChannels, device);
    fillBasePattern(rate);
    for (ULONG i = 0; i < mPatternLength; ++i)
        mPattern[i] = mBasePattern[i];
    mbLocked = FALSE;
    mOutIndex = 0;
    mInPos = 0;
    mFeedbackInPosToFix = -1;
    for (ULONG row = 0; row < kFeedbackRows; ++row) {
        evenFill(mFeedbackRows[row], kMicroframesPerFrame, static_cast<LONG>(mNominal),
                 static_cast<LONG>(uBaseExpectedLength + row) - 2);
    }
}

void KxFramePatternObserver::setSizes(ULONG rate, ULONG inBytesPerSample, ULONG inChannels,
                                      ULONG outBytesPerSample, ULONG outChannels, UsbId device)
{
    mInBytesPerFrame = atLeastOne(inBytesPerSample * (inChannels ? inChannels : 2));
    mOutChannels = outChannels;
    mOutBytesPerSample = outBytesPerSample;
    mOutBytesPerFrame = atLeastOne(outChannels * outBytesPerSample);
    uBaseExpectedLength = rate / 1000;
    mTolerance = mbHighSpeed ? 1 : 2;
    if (device == kExactRateProduct && listed(kExactRates, kExactRates + 2, rate))
        mTolerance = 0;
    mNominal = mbHighSpeed ? uBaseExpectedLength / kMicroframesPerFrame : uBaseExpectedLength;
    mLowFrames = mNominal > mTolerance ? mNominal - mTolerance : 0;
    mHighFrames = mNominal + mTolerance;
    mNominalOut = mNominal;
}

void KxFramePatternObserver::fillBasePattern(ULONG rate)
{
    ULONG perSecond = mbHighSpeed ? 8000 : 1000;
    ULONGLONG target = static_cast<ULONGLONG>(rate) * mPatternLength / perSecond;
    evenFill(mBasePattern, mPatternLength, static_cast<LONG>(mNominal), static_cast<LONG>(target));
    if (fixedEntry(rate, 0, mbHighSpeed, uBaseExpectedLength) < 0)
        return;
    for (ULONG i = 0; i < mPatternLength; ++i)
        mBasePattern[i] = fixedEntry(rate, i, mbHighSpeed, uBaseExpectedLength);
}

KxOutFrame KxFramePatternObserver::nextFrame()
{
    ULONG index = mOutIndex < mPatternLength ? mOutIndex : 0;
    LONG frames = mPattern[index];
    mOutIndex = index + 1 < mPatternLength ? index + 1 : 0;
    return {static_cast<ULONG>(frames > 0 ? frames : 0), mOutChannels, mOutBytesPerSample,
            mOutBytesPerFrame};
}

void KxFramePatternObserver::advanceInPos(ULONG entries)
{
    mInPos += entries;
    if (mInPos >= mPatternLength)
        mInPos = 0;
}

bool KxFramePatternObserver::lockWhenRoundComplete()
{
    if (mbLocked || mInPos != mMark)
        return false;
    mbLocked = TRUE;
    return true;
}
