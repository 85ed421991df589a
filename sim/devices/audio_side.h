// The audio side of a device model: what its isochronous endpoints do with the samples. OUT
// packets fill a small playback FIFO that the device's own clock drains; what it plays can loop
// back into the capture FIFO, which IN packets empty; a feedback endpoint reports how many frames
// the clock took in each millisecond; a keep-alive endpoint takes its empty packets.
#pragma once

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "sim/devices/device_parts.h"

namespace kxsim::devices {

struct AudioFormat {
    uint8_t channels = 2;
    uint8_t bytesPerSample = 2;

    uint32_t bytesPerFrame() const { return uint32_t{channels} * bytesPerSample; }
};

// One row's streaming endpoints and wire formats; endpoint 0 means none.
struct AudioSide {
    uint8_t outEndpoint = 0;
    uint8_t inEndpoint = 0;
    uint8_t feedbackEndpoint = 0;
    uint8_t keepAliveEndpoint = 0;
    AudioFormat out{};
    AudioFormat in{};
    uint32_t rate = 44100; // until the host sets another
    // Each FIFO holds this many milliseconds of the current rate; playback starts once its FIFO
    // holds startMs of them, and again so after it ran dry. A rate change empties both.
    uint32_t fifoMs = 4;
    uint32_t startMs = 2;
    bool loopback = true;   // otherwise the inputs carry a generated signal
    bool highSpeed = false; // IN data comes in 8 packets per frame

    bool any() const { return outEndpoint || inEndpoint; }
};

// The generated input: a pseudo-random sample for each frame and channel, different on each.
int32_t generatedSample(uint64_t frame, uint32_t channel);

class AudioEngine {
public:
    AudioEngine(const AudioSide& side, DeviceClock& clock);

    bool takes(uint8_t endpoint) const;
    bool gives(uint8_t endpoint) const;
    // At the bus time of each packet.
    void takePacket(uint8_t endpoint, std::span<const uint8_t> data);
    size_t givePacket(uint8_t endpoint, std::span<uint8_t> room);
    // After the clock advanced: plays this frame's samples and captures as many.
    void startOfFrame();
    // The device changes the channels of its wire formats; both FIFOs start empty.
    void setChannels(uint8_t out, uint8_t in);
    const AudioFormat& outFormat() const { return mSide.out; }
    const AudioFormat& inFormat() const { return mSide.in; }

    // Test side.
    PacketFifo& playback() { return mPlayback; }
    PacketFifo& capture() { return mCapture; }
    uint64_t framesPlayed() const { return mFramesPlayed; }
    uint64_t framesCaptured() const { return mFramesCaptured; }
    uint64_t keepAlivePackets() const { return mKeepAlivePackets; }
    uint64_t keepAliveNonZeroBytes() const { return mKeepAliveNonZero; }
    // Every frame played, in the OUT format, while switched on.
    void recordPlayback(bool on) { mRecordPlayback = on; }
    const std::vector<uint8_t>& played() const { return mPlayed; }
    void clearPlayed() { mPlayed.clear(); }
    // What was played since the last take, given up by the model.
    std::vector<uint8_t> takePlayed() { return std::exchange(mPlayed, {}); }

private:
    void fitFifosToRate();
    void play(uint32_t frames);
    void captureFrames(uint32_t frames, const std::vector<uint8_t>& played);
    void loopChannel(const uint8_t* outFrame, uint8_t* inFrame, uint32_t channel) const;
    void generateChannel(uint64_t frame, uint8_t* inFrame, uint32_t channel) const;
    size_t giveFeedback(std::span<uint8_t> room);
    size_t giveCapture(std::span<uint8_t> room);

    AudioSide mSide;
    DeviceClock& mClock;
    PacketFifo mPlayback;
    PacketFifo mCapture;
    uint32_t mFifoRate = 0; // the rate the FIFOs were sized for
    bool mPlaying = false;
    bool mCapturing = false; // from the first IN packet the host asked for
    uint64_t mFramesPlayed = 0;
    uint64_t mFramesCaptured = 0;
    uint32_t mLastFrameCount = 0;
    uint32_t mFrameCountBefore = 0;
    uint32_t mInPacketsThisFrame = 0;
    uint32_t mInFramesThisFrame = 0;
    uint64_t mKeepAlivePackets = 0;
    uint64_t mKeepAliveNonZero = 0;
    bool mRecordPlayback = false;
    std::vector<uint8_t> mPlayed;
};

} // namespace kxsim::devices
