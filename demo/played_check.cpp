#include "demo/played_check.h"

#include "demo/demo_host.h"

#include <algorithm>

namespace kzx8demo {

namespace {

// How far back from the last frame written a played frame is looked for: seconds of audio,
// far more than any latency.
constexpr uint64_t kSearchFrames = uint64_t{1} << 18;
// A frame that fits nowhere is looked for again only every so many frames: the search costs.
constexpr uint64_t kSearchEvery = 64;

} // namespace

PlayedCheck::PlayedCheck(kxsim::devices::Device& device, const kxsim::devices::DeviceRow& row)
    : mDevice(device), mRow(row)
{}

void PlayedCheck::take(uint64_t written)
{
    for (const Frame& frame : takeFrames())
        check(frame, written);
}

std::vector<PlayedCheck::Frame> PlayedCheck::takeFrames()
{
    std::vector<Frame> frames;
    if (auto* bulk = mDevice.bulkAudio(); bulk && mRow.bulkAudio.outEndpoint) {
        for (const auto& frame : bulk->takePlayed())
            frames.emplace_back(frame[0], frame[1]);
        return frames;
    }
    auto* audio = mDevice.audio();
    if (!audio)
        return frames;
    // The wire format as the device now streams it, which a switched layout can change.
    uint32_t width = audio->outFormat().bytesPerSample;
    uint32_t channels = audio->outFormat().channels;
    if (width == 0 || channels < 2)
        return frames;
    std::vector<uint8_t> bytes = audio->takePlayed();
    bytes.insert(bytes.begin(), mPartial.begin(), mPartial.end());
    auto sample = [&](size_t at) {
        uint32_t value = 0;
        for (uint32_t b = 0; b < width; ++b)
            value |= uint32_t(bytes[at + b]) << (8 * (4 - width + b));
        return int32_t(value);
    };
    size_t frameBytes = size_t{width} * channels;
    size_t at = 0;
    for (; at + frameBytes <= bytes.size(); at += frameBytes)
        frames.emplace_back(sample(at), sample(at + width));
    mPartial.assign(bytes.begin() + long(at), bytes.end());
    return frames;
}

// A frame that does not match counts once a frame that does follows it; the signal never has a
// silent sample, so silence is never looked for in it.
void PlayedCheck::check(Frame frame, uint64_t written)
{
    if (mAligned && frame == Frame{testSignal(mNext, 0), testSignal(mNext, 1)}) {
        ++mNext;
        mFrames += 1 + mPending;
        mErrors += mPending;
        mPending = 0;
        return;
    }
    mPending += mAligned;
    if (frame.first == 0 || mUnmatched++ % kSearchEvery != 0)
        return;
    uint64_t at = 0;
    if (!find(frame, written, at))
        return;
    if (!mAligned)
        ++mFrames;
    mAligned = true;
    mUnmatched = 0;
    mNext = at + 1;
}

bool PlayedCheck::find(Frame frame, uint64_t written, uint64_t& at) const
{
    uint64_t first = written > kSearchFrames ? written - kSearchFrames : 0;
    for (uint64_t k = written; k > first; --k) {
        if (testSignal(k - 1, 0) == frame.first && testSignal(k - 1, 1) == frame.second) {
            at = k - 1;
            return true;
        }
    }
    return false;
}

} // namespace kzx8demo
