#include "shared/audio_sm.h"

#include <cstring>

#include "shared/shared_log.h"

namespace {

constexpr uint32_t kDefaultChannels = 2;
constexpr uint32_t kTooManyChannelsFallback = 4;

uint32_t atMost(uint32_t value, uint32_t limit)
{
    return value < limit ? value : limit;
}

// Frames [start, start + count) of a ring of maxFrames frames, split where the ring ends.
struct RingSpan {
    uint32_t first;
    uint32_t firstFrames;
    uint32_t secondFrames;
};

RingSpan spanAt(uint32_t position, uint32_t frames, uint32_t maxFrames)
{
    if (maxFrames == 0) {
        return {0, 0, 0};
    }
    uint32_t start = position % maxFrames;
    uint32_t toEnd = maxFrames - start;
    frames = atMost(frames, maxFrames);
    if (frames <= toEnd) {
        return {start, frames, 0};
    }
    return {start, toEnd, frames - toEnd};
}

} // namespace

void copySamples(int32_t* destination, const int32_t* source, int32_t count)
{
    if (count > 0) {
        std::memcpy(destination, source, static_cast<size_t>(count) * sizeof(int32_t));
    }
}

void mixSamples(int32_t* destination, const int32_t* source, int32_t count)
{
    for (int32_t i = 0; i < count; ++i) {
        uint32_t sum = static_cast<uint32_t>(destination[i]) + static_cast<uint32_t>(source[i]);
        destination[i] = static_cast<int32_t>(sum);
    }
}

void alignSamples24(int32_t* destination, const int32_t* source, int32_t count)
{
    for (int32_t i = 0; i < count; ++i) {
        destination[i] = static_cast<int32_t>(static_cast<uint32_t>(source[i]) << 8);
    }
}

void clipSamples24(int32_t* buffer, int32_t count)
{
    for (int32_t i = 0; i < count; ++i) {
        int32_t value = buffer[i];
        if (value < -0x800000) {
            buffer[i] = INT32_MIN;
        } else if (value >= 0x800000) {
            buffer[i] = 0x7FFFFF00;
        } else {
            buffer[i] = static_cast<int32_t>(static_cast<uint32_t>(value) << 8);
        }
    }
}

void AudioSMTiming::clear()
{
    std::memset(this, 0, sizeof(*this));
}

void AudioSMTiming::timeAt(uint32_t position, uint64_t* time) const
{
    // Client memory: each field is read once.
    int64_t denominatorValue = static_cast<int64_t>(denominator);
    int64_t difference = static_cast<int64_t>(position) - static_cast<int64_t>(referencePosition);
    int64_t scaled = 0;
    int64_t result = 0;
    if (denominatorValue == 0 ||
        __builtin_mul_overflow(difference, static_cast<int64_t>(numerator), &scaled) ||
        (denominatorValue == -1 && scaled == INT64_MIN) ||
        __builtin_add_overflow(static_cast<int64_t>(referenceTime), scaled / denominatorValue,
                               &result)) {
        *time = 0;
        return;
    }
    *time = static_cast<uint64_t>(result);
}

AudioRingGeometry AudioRingGeometry::forChannels(uint32_t channels)
{
    if (channels == 0) {
        channels = kDefaultChannels;
    } else if (channels > kAudioSMMaxChannels) {
        channels = kTooManyChannelsFallback;
    }
    return {channels, kAudioSMSamples / channels};
}

AudioRingGeometry AudioSM::init(uint32_t channels, uint32_t sampleRate)
{
    if (channels == 0) {
        kxSharedLog("AudioSM::init nChannels is 0\n");
    } else if (channels > kAudioSMMaxChannels) {
        kxSharedLog("AudioSM::init nChannels is %d\n", static_cast<int32_t>(channels));
    }
    AudioRingGeometry shape = AudioRingGeometry::forChannels(channels);
    uint32_t used = shape.maxFrames * shape.channels;
    if (used != kAudioSMSamples) {
        kxSharedLog("AudioSM::init nUsedSamples != nMaxSamples %d - %d\n",
                    static_cast<int32_t>(used), static_cast<int32_t>(kAudioSMSamples));
    }
    mChannelsPerFrame = shape.channels;
    mMaxFrames = shape.maxFrames;
    mSampleRate = sampleRate;
    mSampleRateDiv4 = sampleRate / 4;
    for (AudioSMTiming& timing : mTiming) {
        timing.clear();
    }
    mTimingSelect = 1;
    mWriteLead = 0;
    std::memset(mReserved1, 0, sizeof(mReserved1));
    storeWritePosition(0);
    return shape;
}

void AudioSM::write(const AudioRingGeometry& shape, const int32_t* source, uint32_t frames,
                    uint32_t lead)
{
    mWriteLead = lead;
    uint32_t position = mWritePosition; // only this writer stores it
    if (source) {
        RingSpan span = spanAt(position + lead, frames, shape.maxFrames);
        uint32_t firstSamples = span.firstFrames * shape.channels;
        copySamples(&mSamples[span.first * shape.channels], source,
                    static_cast<int32_t>(firstSamples));
        copySamples(mSamples, source + firstSamples,
                    static_cast<int32_t>(span.secondFrames * shape.channels));
    }
    storeWritePosition(position + frames);
}

void AudioSM::read(const AudioRingGeometry& shape, uint32_t* position, int32_t* destination,
                   uint32_t frames, uint64_t* time, SampleOperation operation) const
{
    if (destination && operation) {
        RingSpan span = spanAt(*position, frames, shape.maxFrames);
        uint32_t firstSamples = span.firstFrames * shape.channels;
        operation(destination, &mSamples[span.first * shape.channels],
                  static_cast<int32_t>(firstSamples));
        operation(destination + firstSamples, mSamples,
                  static_cast<int32_t>(span.secondFrames * shape.channels));
    }
    uint32_t select = mTimingSelect;
    AudioSMTiming timing = mTiming[select ? 0 : 1];
    timing.timeAt(*position, time);
    *position += frames;
}

int32_t AudioSM::framesAvailable(uint32_t position) const
{
    uint32_t written = loadWritePosition();
    return static_cast<int32_t>(written + mWriteLead - position);
}

void AudioSM::clearRing()
{
    std::memset(mSamples, 0, sizeof(mSamples));
}

AudioRingGeometry AudioSM::statedGeometry() const
{
    uint32_t channels = mChannelsPerFrame;
    return AudioRingGeometry::forChannels(channels);
}

uint32_t AudioSM::loadWritePosition() const
{
    return __atomic_load_n(&mWritePosition, __ATOMIC_ACQUIRE);
}

void AudioSM::storeWritePosition(uint32_t position)
{
    __atomic_store_n(&mWritePosition, position, __ATOMIC_RELEASE);
}
