#include "asio/driver/timestamp_filter.h"

#include <windows.h>

#include <algorithm>
#include <cstring>

uint64_t framesToNanoseconds(uint64_t frames, uint64_t rate)
{
    return rate == 0 ? 0 : frames * 1000000000ull / rate;
}

KxTimestampFilter::KxTimestampFilter(uint32_t timerPeriodMs)
{
    if (timerPeriodMs != 0) {
        mTimerPeriodMs = std::min<uint32_t>(timerPeriodMs, 20);
        if (timeBeginPeriod(mTimerPeriodMs) != TIMERR_NOERROR)
            mTimerPeriodMs = 0;
    }
    reset(256, 44100);
}

KxTimestampFilter::~KxTimestampFilter()
{
    if (mTimerPeriodMs != 0)
        timeEndPeriod(mTimerPeriodMs);
}

void KxTimestampFilter::reset(int32_t bufferSize, int32_t sampleRate)
{
    mSynchronised = false;
    mSampleRate = sampleRate == 0 ? 44100 : sampleRate < 0 ? kHighestRate : sampleRate;
    mSampleRate = std::min(mSampleRate, kHighestRate);
    mBufferSize = bufferSize == 0 ? 1 : bufferSize < 0 ? kLargestBuffer : bufferSize;
    mBufferSize = std::min(mBufferSize, kLargestBuffer);
    mPosition = 0;
    mTime = 0;
    mLastError = 0;
    mBuffersSinceWake = 0;
    mIntegral = 0;
    mCorrection = 0;
    mBufferDuration = static_cast<int64_t>(framesToNanoseconds(static_cast<uint64_t>(mBufferSize),
                                                               static_cast<uint64_t>(mSampleRate)));
    mCorrectionLimit = mBufferDuration / 400;
    mIntegralLimit = mBufferDuration / 2;
}

// The measured time is that of the oldest waiting frame: the wake's time less their duration.
void KxTimestampFilter::onWake(uint32_t framesWaiting)
{
    mBuffersSinceWake = 0;
    mMeasuredTime = static_cast<int64_t>(timeGetTime()) * 1000000 -
                    static_cast<int64_t>(framesToNanoseconds(framesWaiting, mSampleRate));
    if (mSynchronised)
        return;
    mIntegral = 0;
    mCorrection = 0;
    mSynchronised = true;
    mPosition = 0;
    mTime = mMeasuredTime;
}

void KxTimestampFilter::advance()
{
    ++mBuffersSinceWake;
    mPosition.store(samplePosition() + mBufferSize, std::memory_order_relaxed);
    mTime.store(systemTime() + mBufferDuration + mCorrection, std::memory_order_relaxed);
}

int64_t KxTimestampFilter::clamp(int64_t value, int64_t limit)
{
    return std::clamp(value, -limit, limit);
}

// An error beyond 100 ms either way drops the synchronisation, which the next wake restores by
// starting the position again at 0; the correction is still computed.
void KxTimestampFilter::correct()
{
    int64_t buffers = mBuffersSinceWake;
    if (buffers == 0)
        return;
    mMeasuredTime += buffers * mBufferDuration;
    mBuffersSinceWake = 0;
    int64_t error = mMeasuredTime - systemTime();
    if (error == 0)
        return;
    mLastError = error;
    if (error > kResyncError) {
        OutputDebugStringA("more than 100 ms behind\n");
        mSynchronised = false;
    } else if (error < -kResyncError) {
        OutputDebugStringA("more than 100 ms ahead\n");
        mSynchronised = false;
    }
    int64_t perBuffer = error / buffers;
    mIntegral = clamp(mIntegral + perBuffer, mIntegralLimit);
    mCorrection = clamp((8 * perBuffer + 2 * mIntegral) / 10, mCorrectionLimit);
}

void KxTimestampFilter::fillTime(ASIOTime& time, double& lastRate) const
{
    memset(&time, 0, sizeof time);
    AsioTimeInfo& info = time.timeInfo;
    info.speed = 1.0;
    info.flags = kSystemTimeValid | kSamplePositionValid | kSampleRateValid;
    info.sampleRate = static_cast<double>(mSampleRate);
    if (info.sampleRate != lastRate) {
        OutputDebugStringA("cASIOTimeLastSamplerate != pASIOTime->timeInfo.sampleRate\n");
        lastRate = info.sampleRate;
        info.flags |= kSampleRateChanged;
    }
    auto position = static_cast<uint64_t>(samplePosition());
    auto now = static_cast<uint64_t>(systemTime());
    info.samplePosition = {static_cast<uint32_t>(position >> 32), static_cast<uint32_t>(position)};
    info.systemTime = {static_cast<uint32_t>(now >> 32), static_cast<uint32_t>(now)};
}
