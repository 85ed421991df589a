#include "demo/played_check.h"

#include "demo/demo_host.h"

#include <unordered_map>
#include <vector>

namespace kzx8demo {

namespace {

using Frame = std::pair<int32_t, int32_t>; // channels 0 and 1, left-aligned

uint64_t key(Frame frame)
{
    return uint64_t(uint32_t(frame.first)) << 32 | uint32_t(frame.second);
}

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
    uint32_t width = row.audio.out.bytesPerSample;
    uint32_t channels = row.audio.out.channels;
    if (!audio || width == 0 || channels < 2)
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
    std::unordered_map<uint64_t, uint64_t> frameOf;
    for (uint64_t k = 0; k < written; ++k)
        frameOf.emplace(key({testSignal(k, 0), testSignal(k, 1)}), k);
    PlayedCheck check;
    std::vector<Frame> played = playedFrames(device, row);
    // What the device plays after the host stopped is not the host's signal.
    while (!played.empty() && !frameOf.count(key(played.back())))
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
        auto found = frameOf.find(key(frame));
        aligned = aligned || found != frameOf.end();
        if (found != frameOf.end())
            next = found->second + 1, check.frames += !check.frames;
    }
    return check;
}

} // namespace kzx8demo
