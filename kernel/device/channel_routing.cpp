#include "kernel/device/channel_routing.h"

#include <cstddef>

void ChannelRouting::init()
{
    resetMap();
    channels = 0;
    frames = 0;
    buffer = nullptr;
    mode = 0;
}

void ChannelRouting::resetMap()
{
    for (uint32_t i = 0; i < kRoutingChannels; ++i) {
        map[i] = static_cast<int32_t>(i);
    }
    resetMasks();
}

void ChannelRouting::resetMasks()
{
    for (int32_t& mask : masks) {
        mask = -1;
    }
}

namespace {

// The source of a mapped channel, or -1 for one that is not in the frame.
int32_t sourceOf(const int32_t* map, uint32_t channel, uint32_t channels)
{
    int32_t source = map[channel];
    return source >= 0 && uint32_t(source) < channels ? source : -1;
}

} // namespace

// Real-time thread: runs on the input path after decoding, on the conversion buffer.
void ChannelRouting::apply()
{
    if (!buffer || mode == 0 || channels > kRoutingChannels)
        return;
    bool mapped = mode == 1 || mode == 3;
    bool masked = mode == 2 || mode == 3;
    int32_t frame[kRoutingChannels];
    for (uint32_t f = 0; f < frames; ++f) {
        int32_t* samples = buffer + size_t(f) * channels;
        if (!mapped) {
            for (uint32_t ch = 0; ch < channels; ++ch)
                samples[ch] &= masks[ch];
            continue;
        }
        // Mapping with masks takes the source channel's mask.
        for (uint32_t ch = 0; ch < channels; ++ch) {
            int32_t source = sourceOf(map, ch, channels);
            frame[ch] = source < 0 ? 0 : samples[source] & (masked ? masks[source] : -1);
        }
        for (uint32_t ch = 0; ch < channels; ++ch)
            samples[ch] = frame[ch];
    }
}
