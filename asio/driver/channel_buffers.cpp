#include "asio/driver/channel_buffers.h"

#include <cstring>
#include <initializer_list>
#include <new>

void KxChannelBuffers::init(bool withSpare)
{
    mChannels = mFrames = mSamples = mAllocatedBytes = 0;
    mHalves[0] = mHalves[1] = mScratch = mSpare = nullptr;
    mWithSpare = withSpare;
}

void KxChannelBuffers::allocateMissing(int32_t*& buffer)
{
    if (!buffer)
        buffer = new int32_t[mAllocatedBytes / sizeof(int32_t)];
}

// Every buffer the set needs is allocated when missing, so that a set asked for two halves
// after one has both, and every buffer is silent afterwards.
void KxChannelBuffers::allocate(uint32_t channels, uint32_t frames, bool twoHalves)
{
    uint64_t samples = uint64_t{channels} * frames;
    uint64_t bytes = samples * sizeof(int32_t);
    if (bytes > UINT32_MAX)
        throw std::bad_alloc();
    if (bytes > mAllocatedBytes) {
        release();
        mAllocatedBytes = static_cast<uint32_t>(bytes);
    }
    mChannels = channels;
    mFrames = frames;
    mSamples = static_cast<uint32_t>(samples);
    if (mAllocatedBytes != 0 && samples != 0) {
        allocateMissing(mScratch);
        allocateMissing(mHalves[0]);
        if (twoHalves)
            allocateMissing(mHalves[1]);
        if (mWithSpare)
            allocateMissing(mSpare);
    }
    for (int32_t* buffer : {mHalves[0], mHalves[1], mScratch, mSpare}) {
        if (buffer)
            memset(buffer, 0, mAllocatedBytes);
    }
}

void KxChannelBuffers::release()
{
    for (int32_t** buffer : {&mHalves[0], &mHalves[1], &mScratch, &mSpare}) {
        delete[] * buffer;
        *buffer = nullptr;
    }
    mChannels = mFrames = mSamples = mAllocatedBytes = 0;
}

int32_t* KxChannelBuffers::channelBuffer(uint32_t half, uint32_t channel, bool wrap) const
{
    if (channel >= mChannels && wrap)
        channel = 0;
    if (channel >= mChannels)
        return mWithSpare ? mSpare : nullptr;
    int32_t* buffer = halfBuffer(half);
    return buffer ? buffer + size_t{channel} * mFrames : nullptr;
}

int32_t* KxChannelBuffers::pack(uint32_t half, uint32_t& samples)
{
    samples = mSamples;
    const int32_t* source = halfBuffer(half);
    if (!source || !mScratch)
        return mScratch;
    for (uint32_t c = 0; c < mChannels; ++c) {
        const int32_t* channel = source + size_t{c} * mFrames;
        for (uint32_t f = 0; f < mFrames; ++f)
            mScratch[size_t{f} * mChannels + c] = channel[f] >> 8;
    }
    return mScratch;
}

void KxChannelBuffers::unpack(uint32_t half)
{
    int32_t* target = halfBuffer(half);
    if (!target || !mScratch)
        return;
    for (uint32_t c = 0; c < mChannels; ++c) {
        int32_t* channel = target + size_t{c} * mFrames;
        for (uint32_t f = 0; f < mFrames; ++f)
            channel[f] = mScratch[size_t{f} * mChannels + c];
    }
}
