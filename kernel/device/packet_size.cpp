// The size of one isochronous packet: the audio frames of one USB frame at the rate, in the
// format of the pipe's alternate setting, never above what the endpoint takes.
#include "kernel/device/kx_device.h"

namespace {

// Audio frames per USB frame for each rate; other rates carry nothing.
struct PacketFrames {
    ULONG rate;
    ULONG frames;
};
constexpr PacketFrames kPacketFrames[] = {
    {32000, 34}, {44100, 46},   {48000, 50},   {64000, 66},   {88200, 90},
    {96000, 98}, {128000, 132}, {176400, 180}, {192000, 196},
};

ULONG framesPerPacket(ULONG rate)
{
    for (const PacketFrames& row : kPacketFrames) {
        if (row.rate == rate) {
            return row.frames;
        }
    }
    return 0;
}

} // namespace

// The first Type I format of the pipe's alternate gives the sample size and channels.
ULONG KxDevice::packetBytesForRate(const USBEndpoint& pipe, ULONG rate) const
{
    const USBInterface* alternate = pipe.mpParent;
    for (LONG i = 0; alternate && i < alternate->streamingDescCount(); ++i) {
        const USBAudioStreamingDesc* desc = alternate->getStreamingDescAt(i);
        if (desc->isTypeI()) {
            ULONG bytes =
                framesPerPacket(rate) * bitsToBytes(desc->getBits()) * desc->getChannels();
            return bytes < pipe.mMaxPacketSize ? bytes : pipe.mMaxPacketSize;
        }
    }
    return 0;
}
