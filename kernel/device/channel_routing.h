// A 32-entry channel map with an AND-mask per channel: the input side reorders and silences input
// channels after decoding, the output side is kept and consulted when encoders are chosen.
#pragma once

#include <cstdint>

inline constexpr uint32_t kRoutingChannels = 32;

struct ChannelRouting {
    int32_t map[kRoutingChannels]; // source channel per channel
    int32_t masks[kRoutingChannels];
    uint32_t channels;
    uint32_t frames;
    int32_t* buffer;
    uint32_t mode; // 0 off, 1 map, 2 mask, 3 map and mask

    void init();
    void resetMap();
    void resetMasks();
    // In place on buffer: channels x frames interleaved samples. An entry that is negative or not
    // below the channel count gives silence; a frame of more than 32 channels is left alone.
    void apply();
};
