#include "demo/played_check.h"

#include "demo/demo_host.h"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

namespace kzx8demo {

namespace {

using Frame = std::pair<int32_t, int32_t>; // channels 0 and 1, left-aligned

uint64_t key(Frame frame)
{
    return uint64_t(uint32_t(frame.first)) << 32 | uint32_t(frame.second);
}

// Where each frame of the test signal was written, the first one for a frame that repeats. One
// sorted array: a run of seconds writes hundreds of thousands of frames.
class FrameIndex {
public:
    explicit FrameIndex(uint64_t written)
    {
        mEntries.reserve(written);
        for (uint64_t k = 0; k < written; ++k)
            mEntries.emplace_back(key({testSignal(k, 0), testSignal(k, 1)}), k);
        std::sort(mEntries.begin(), mEntries.end());
    }

    std::optional<uint64_t> find(Frame frame) const
    {
        uint64_t wanted = key(frame);
        auto at = std::lower_bound(mEntries.begin(), mEntries.end(),
                                   std::pair<uint64_t, uint64_t>{wanted, 0});
        if (at == mEntries.end() || at->first != wanted)
            return std::nullopt;
        return at->second;
    }

private:
    std::vector<std::pair<uint64_t, uint64_t>> mEntries; // key, frame
};

std::vector<Frame> playedFrames(kxsim::devices::Device& device,
                                const kxsim::devices::DeviceRow& row)
{
    std::vector<Frame> frames;
    if (auto* bulk = device.bulkAudio(); bulk && row.bulkAudio.outEndpoint) {
        for (const auto& frame : bulk->played())
            frames.emplace_back(frame[0], frame[1]);
        return frames;
    }
    auto* audio = device.audio();
    if (!audio)
        return frames;
    // The wire format as the device now streams it, which a switched layout can change.
    uint32_t width = audio->outFormat().bytesPerSample;
    uint32_t channels = audio->outFormat().channels;
    if (width == 0 || channels < 2)
        return frames;
    const std::vector<uint8_t>& bytes = audio->played();
    auto sample = [&](size_t at) {
        uint32_t value = 0;
        for (uint32_t b = 0; b < width; ++b)
            value |= uint32_t(bytes[at + b]) << (8 * (4 - width + b));
        return int32_t(value);
    };
    size_t frameBytes = size_t{width} * channels;
    for (size_t at = 0; at + frameBytes <= bytes.size(); at += frameBytes)
        frames.emplace_back(sample(at), sample(at + width));
    return frames;
}

} // namespace

PlayedCheck checkPlayed(kxsim::devices::Device& device, const kxsim::devices::DeviceRow& row,
                        uint64_t written)
{
    FrameIndex frameOf(written);
    PlayedCheck check;
    std::vector<Frame> played = playedFrames(device, row);
    // What the device plays after the host stopped is not the host's signal.
    while (!played.empty() && !frameOf.find(played.back()))
        played.pop_back();
    bool aligned = false;
    uint64_t next = 0;
    for (const Frame& frame : played) {
        bool expected = aligned && frame == Frame{testSignal(next, 0), testSignal(next, 1)};
        if (aligned)
            ++check.frames, check.errors += !expected;
        if (expected) {
            ++next;
            continue;
        }
        std::optional<uint64_t> found = frameOf.find(frame);
        aligned = aligned || found;
        if (found)
            next = *found + 1, check.frames += !check.frames;
    }
    return check;
}

} // namespace kzx8demo
