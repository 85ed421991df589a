#include "kernel/device/channel_routing.h"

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
