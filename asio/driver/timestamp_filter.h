// The host's clock: a sample position and a system time for every buffer switch.
#pragma once

#include "asio/driver/asio_interface.h"

#include <atomic>
#include <cstdint>

// Nanoseconds that `frames` last at `rate` Hz, truncated.
uint64_t framesToNanoseconds(uint64_t frames, uint64_t rate);

// Predicts the time of each buffer from the buffer duration and steers the prediction towards
// the multimedia-timer time measured at each wake, by a proportional-integral correction that
// moves each buffer's time by at most 1/400 of a buffer. Times are in nanoseconds.
//
// onWake, advance and correct run on the buffer-switch thread; fillTime also runs on host threads
// (getSamplePosition), which may see a position and a time of different buffers. reset runs on
// host threads while no stream is attached.
class KxTimestampFilter {
public:
    // A non-zero `timerPeriodMs` asks the multimedia timer for that resolution (at most 20 ms)
    // until the filter ends.
    explicit KxTimestampFilter(uint32_t timerPeriodMs);
    KxTimestampFilter(const KxTimestampFilter&) = delete;
    KxTimestampFilter& operator=(const KxTimestampFilter&) = delete;
    virtual ~KxTimestampFilter();

    // Forgets the clock: the next wake synchronises anew. Sizes and rates out of range are
    // brought into range.
    void reset(int32_t bufferSize, int32_t sampleRate);
    // The buffer-switch thread woke with `framesWaiting` frames already in the ring.
    void onWake(uint32_t framesWaiting);
    // One buffer switch is about to be made.
    void advance();
    // After the buffer switches of a wake: compares the prediction with the measured time.
    void correct();
    // A time-info record for the current buffer; `lastRate` is the rate the host was told last.
    void fillTime(ASIOTime& time, double& lastRate) const;

    uint32_t timerPeriod() const { return mTimerPeriodMs; }
    bool isSynchronised() const { return mSynchronised; }
    int64_t bufferSize() const { return mBufferSize; }
    int64_t sampleRate() const { return mSampleRate; }
    int64_t samplePosition() const { return mPosition.load(std::memory_order_relaxed); }
    int64_t systemTime() const { return mTime.load(std::memory_order_relaxed); }
    int64_t bufferDuration() const { return mBufferDuration; }
    int64_t lastError() const { return mLastError; }
    int64_t integral() const { return mIntegral; }
    int64_t correction() const { return mCorrection; }

private:
    static constexpr int64_t kLargestBuffer = 16384;
    static constexpr int64_t kHighestRate = 768000;
    static constexpr int64_t kResyncError = 100000000; // 100 ms

    static int64_t clamp(int64_t value, int64_t limit);

    uint32_t mTimerPeriodMs = 0;
    bool mSynchronised = false;
    int64_t mBufferSize = 0;
    // Position and time are read by host threads too; 64-bit values must not tear in the
    // 32-bit build.
    std::atomic<int64_t> mPosition{0}; // frames since the last synchronisation
    std::atomic<int64_t> mTime{0};     // system time of the current position
    int64_t mSampleRate = 0;
    int64_t mBufferDuration = 0;
    int64_t mMeasuredTime = 0; // of the oldest frame waiting at the last wake
    int64_t mLastError = 0;    // measured less predicted
    uint32_t mBuffersSinceWake = 0;
    int64_t mIntegral = 0; // of the per-buffer errors
    int64_t mCorrectionLimit = 0;
    int64_t mIntegralLimit = 0;
    int64_t mCorrection = 0; // added to the time of every buffer
};
