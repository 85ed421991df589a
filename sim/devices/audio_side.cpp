#include "sim/devices/audio_side.h"

#include <algorithm>

namespace kxsim::devices {

namespace {
constexpr uint32_t kMicroframes = 8;
constexpr size_t kFeedbackBytes = 3;

uint32_t byteOfSample(int32_t sample, uint32_t width, uint32_t index)
{
    // Little-endian, left-aligned: the high bytes of the 32-bit sample.
    return static_cast<uint32_t>(sample) >> (8 * (4 - width + index)) & 0xFF;
}
} // namespace

int32_t generatedSample(uint64_t frame, uint32_t channel)
{
    uint64_t x =
        (frame + 1) * 0x9E3779B97F4A7C15ull ^ (uint64_t{channel} + 1) * 0xC2B2AE3D27D4EB4Full;
    x ^= x >> 29;
    x *= 0xBF58476D1CE4E5B9ull;
    x ^= x >> 32;
    return static_cast<int32_t>(x);
}

AudioEngine::AudioEngine(const AudioSide& side, DeviceClock& clock) : mSide(side), mClock(clock)
{
    if (mClock.rate() == 0)
        mClock.setRate(side.rate);
    fitFifosToRate();
}

void AudioEngine::fitFifosToRate()
{
    mFifoRate = mClock.rate();
    size_t frames = size_t{mFifoRate} * mSide.fifoMs / 1000;
    mPlayback = PacketFifo(frames * mSide.out.bytesPerFrame());
    mCapture = PacketFifo(frames * mSide.in.bytesPerFrame());
    mPlaying = false;
}

bool AudioEngine::takes(uint8_t endpoint) const
{
    return endpoint && (endpoint == mSide.outEndpoint || endpoint == mSide.keepAliveEndpoint);
}

bool AudioEngine::gives(uint8_t endpoint) const
{
    return endpoint && (endpoint == mSide.inEndpoint || endpoint == mSide.feedbackEndpoint);
}

void AudioEngine::takePacket(uint8_t endpoint, std::span<const uint8_t> data)
{
    if (endpoint == mSide.keepAliveEndpoint) {
        ++mKeepAlivePackets;
        mKeepAliveNonZero += std::count_if(data.begin(), data.end(), [](uint8_t b) { return b; });
        return;
    }
    uint32_t frameBytes = mSide.out.bytesPerFrame();
    mPlayback.push(data.first(data.size() / frameBytes * frameBytes));
}

size_t AudioEngine::givePacket(uint8_t endpoint, std::span<uint8_t> room)
{
    if (endpoint == mSide.feedbackEndpoint)
        return giveFeedback(room);
    mCapturing = true;
    return giveCapture(room);
}

// The frames the clock took in the last millisecond, then those of the one before.
size_t AudioEngine::giveFeedback(std::span<uint8_t> room)
{
    size_t bytes = std::min(room.size(), kFeedbackBytes);
    uint8_t value[kFeedbackBytes] = {static_cast<uint8_t>(mLastFrameCount),
                                     static_cast<uint8_t>(mFrameCountBefore), 0};
    std::copy_n(value, bytes, room.begin());
    return bytes;
}

// At high speed a frame's captured samples are spread over its 8 microframe packets.
size_t AudioEngine::giveCapture(std::span<uint8_t> room)
{
    uint32_t frameBytes = mSide.in.bytesPerFrame();
    uint32_t frames = static_cast<uint32_t>(mCapture.size() / frameBytes);
    if (mSide.highSpeed) {
        uint32_t packet = std::min(mInPacketsThisFrame, kMicroframes - 1);
        uint32_t due = mClock.samplesThisFrame() * (packet + 1) / kMicroframes;
        frames = std::min(frames, due > mInFramesThisFrame ? due - mInFramesThisFrame : 0);
        ++mInPacketsThisFrame;
    }
    frames = std::min(frames, static_cast<uint32_t>(room.size() / frameBytes));
    mInFramesThisFrame += frames;
    return mCapture.pop(room.first(size_t{frames} * frameBytes));
}

void AudioEngine::startOfFrame()
{
    if (mClock.rate() != mFifoRate)
        fitFifosToRate();
    uint32_t frames = mClock.samplesThisFrame();
    mFrameCountBefore = mLastFrameCount;
    mLastFrameCount = frames;
    mInPacketsThisFrame = 0;
    mInFramesThisFrame = 0;
    play(frames);
}

void AudioEngine::play(uint32_t frames)
{
    uint32_t frameBytes = mSide.out.bytesPerFrame();
    size_t startBytes = size_t{mFifoRate} * mSide.startMs / 1000 * frameBytes;
    if (!mPlaying && mSide.outEndpoint && mPlayback.size() >= startBytes)
        mPlaying = true;
    std::vector<uint8_t> played(size_t{frames} * frameBytes, 0);
    if (mPlaying) {
        // A FIFO that ran dry waits for its start fill again, as it did at the start.
        if (mPlayback.pop(played) == 0 && frames)
            mPlaying = false;
        mFramesPlayed += frames;
        if (mRecordPlayback)
            mPlayed.insert(mPlayed.end(), played.begin(), played.end());
    }
    if (mSide.inEndpoint && mCapturing)
        captureFrames(frames, played);
}

// What the device hears on an output channel comes back on the input channel of the same
// number; an input with no output of its number carries the device's own signal.
void AudioEngine::captureFrames(uint32_t frames, const std::vector<uint8_t>& played)
{
    uint32_t outBytes = mSide.out.bytesPerFrame();
    uint32_t inBytes = mSide.in.bytesPerFrame();
    bool looped = mSide.loopback && mSide.outEndpoint;
    std::vector<uint8_t> captured(size_t{frames} * inBytes, 0);
    for (uint32_t f = 0; f < frames; ++f) {
        uint8_t* inFrame = captured.data() + size_t{f} * inBytes;
        for (uint32_t c = 0; c < mSide.in.channels; ++c) {
            if (looped && c < mSide.out.channels)
                loopChannel(played.data() + size_t{f} * outBytes, inFrame, c);
            else
                generateChannel(mFramesCaptured + f, inFrame, c);
        }
    }
    mFramesCaptured += frames;
    mCapture.push(captured);
}

// A wider sample gets zero low bytes, a narrower one loses them.
void AudioEngine::loopChannel(const uint8_t* outFrame, uint8_t* inFrame, uint32_t channel) const
{
    uint32_t outWidth = mSide.out.bytesPerSample;
    uint32_t inWidth = mSide.in.bytesPerSample;
    uint32_t common = std::min(outWidth, inWidth);
    const uint8_t* from = outFrame + channel * outWidth + (outWidth - common);
    uint8_t* to = inFrame + channel * inWidth + (inWidth - common);
    std::copy_n(from, common, to);
}

void AudioEngine::generateChannel(uint64_t frame, uint8_t* inFrame, uint32_t channel) const
{
    int32_t sample = generatedSample(frame, channel);
    for (uint32_t b = 0; b < mSide.in.bytesPerSample; ++b)
        inFrame[channel * mSide.in.bytesPerSample + b] =
            static_cast<uint8_t>(byteOfSample(sample, mSide.in.bytesPerSample, b));
}

void AudioEngine::setChannels(uint8_t out, uint8_t in)
{
    mSide.out.channels = out;
    mSide.in.channels = in;
    fitFifosToRate();
}

} // namespace kxsim::devices
