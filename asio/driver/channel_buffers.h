// The host's per-channel double buffers of one direction, and their interleaved form.
#pragma once

#include <cstdint>

// The host works on two halves of `frames` samples for every channel, each channel contiguous
// (channel c at c * frames); the kernel's rings hold interleaved frames (frame f, channel c at
// f * channels + c), which the scratch buffer carries between the two. The output set also has
// a spare buffer for the channels a host asks for beyond the device's.
//
// The host fills and reads the halves in its buffer-switch callback; pack and unpack run on the
// buffer-switch thread around it. No lock.
class KxChannelBuffers {
public:
    explicit KxChannelBuffers(bool withSpare) { init(withSpare); }
    KxChannelBuffers(const KxChannelBuffers&) = delete;
    KxChannelBuffers& operator=(const KxChannelBuffers&) = delete;
    ~KxChannelBuffers() { release(); }

    void init(bool withSpare);
    // Sizes the set for `channels` x `frames` samples, all zero. Storage only ever grows: a
    // smaller set keeps the buffers it has. Throws std::bad_alloc.
    void allocate(uint32_t channels, uint32_t frames, bool twoHalves);
    void release();

    // The start of `channel` in `half`. With `wrap` a channel beyond the set is channel 0; one
    // still beyond it gets the spare buffer, or null without one.
    int32_t* channelBuffer(uint32_t half, uint32_t channel, bool wrap) const;
    // Interleaves `half` into the scratch buffer as right-aligned 24-bit samples, the form of a
    // client's output ring. Answers the scratch buffer and its sample count.
    int32_t* pack(uint32_t half, uint32_t& samples);
    // De-interleaves the scratch buffer into `half`, samples unchanged.
    void unpack(uint32_t half);

    int32_t* scratch() const { return mScratch; }
    uint32_t channels() const { return mChannels; }
    uint32_t frames() const { return mFrames; }
    uint32_t samples() const { return mSamples; }
    uint32_t allocatedBytes() const { return mAllocatedBytes; }

private:
    int32_t* halfBuffer(uint32_t half) const { return half < 2 ? mHalves[half] : nullptr; }
    void allocateMissing(int32_t*& buffer);

    uint32_t mChannels = 0;
    uint32_t mFrames = 0;
    uint32_t mSamples = 0;
    uint32_t mAllocatedBytes = 0; // of each buffer
    int32_t* mHalves[2] = {};
    int32_t* mScratch = nullptr;
    int32_t* mSpare = nullptr;
    bool mWithSpare = false;
};
