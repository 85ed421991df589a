// The small parts a device model is built from: FIFOs behind its endpoints and its own clock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <span>

namespace kxsim::devices {

// A byte FIFO of fixed capacity that counts what it could not take (overruns) and what it was
// asked for but did not hold (underruns).
class PacketFifo {
public:
    explicit PacketFifo(size_t capacity = 4096) : mCapacity(capacity) {}

    // Answers how many bytes it took; the rest is lost and counted.
    size_t push(std::span<const uint8_t> data);
    // Answers how many bytes it gave; a shortfall is counted.
    size_t pop(std::span<uint8_t> room);

    size_t size() const { return mBytes.size(); }
    size_t capacity() const { return mCapacity; }
    uint64_t overruns() const { return mOverruns; }
    uint64_t underruns() const { return mUnderruns; }
    uint64_t bytesLost() const { return mBytesLost; }

private:
    size_t mCapacity;
    std::deque<uint8_t> mBytes;
    uint64_t mOverruns = 0;
    uint64_t mUnderruns = 0;
    uint64_t mBytesLost = 0;
};

// The device's sample clock, which runs off the bus's by a number of parts per million. Each
// frame it tells how many samples fall into that frame, carrying the fraction over.
class DeviceClock {
public:
    void setRate(uint32_t samplesPerSecond) { mRate = samplesPerSecond; }
    void setPpm(double ppm) { mPpm = ppm; }
    uint32_t rate() const { return mRate; }
    double ppm() const { return mPpm; }

    // Called at the start of every frame.
    void advanceFrame();
    uint32_t samplesThisFrame() const { return mSamplesThisFrame; }
    uint64_t samplesSoFar() const { return mSamplesSoFar; }

private:
    uint32_t mRate = 0;
    double mPpm = 0;
    double mFraction = 0;
    uint32_t mSamplesThisFrame = 0;
    uint64_t mSamplesSoFar = 0;
};

} // namespace kxsim::devices
