// The plain PCM block converters of slots 0-5: channel-major blocks of 32 samples.

#include "kernel/convert/dma_members.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// IN packet whose wire sample i is 0x01000000 * (i + 1) | i: the value names its position and
// keeps its low byte.
std::vector<uint8_t> numberedInPacket()
{
    std::vector<uint8_t> packet(512);
    for (uint32_t i = 0; i < 128; i++) {
        // With 128 samples the top byte runs from 1 to 128 and the low byte from 0 to 127, so
        // neither overflows. The inner loop stores the value with its lowest byte first.
        uint32_t sample = (i + 1) << 24 | i;
        for (uint32_t b = 0; b < 4; b++)
            packet[4 * i + b] = uint8_t(sample >> (8 * b));
    }
    return packet;
}

uint32_t wireNumber(uint32_t hostSample)
{
    // An unwritten host word, 0xEEEEEEEE, gives 237 here, which is no position in a packet of 128
    // samples and so fails the comparison.
    return (hostSample >> 24) - 1;
}

// The wire index is expected in the host word frame * channels + channel.
struct BlockPin {
    DMAConverterFunc decoder;
    uint32_t channels;
    uint32_t wire;
    uint32_t frame;
    uint32_t channel;
};

TEST(PcmBlockDecoders, PlaceEachWireSampleAtItsFrameAndChannel)
{
    // A block holds 32 samples, so 4 frames of 8 channels, 2 of 16 or 1 of 32, with the frames of
    // one channel side by side. For 16 channels, frame 7 lies in block 3 as its second frame: 3 *
    // 32 + 15 * 2 + 1 = 127.
    const BlockPin pins[] = {
        {dmaDecodePcm32Block_8ch_Generic, 8, 1, 1, 0},
        {dmaDecodePcm32Block_8ch_Generic, 8, 4, 0, 1},
        {dmaDecodePcm32Block_8ch_Generic, 8, 31, 3, 7},
        {dmaDecodePcm32Block_8ch_Generic, 8, 32, 4, 0},
        {dmaDecodePcm32Block_16ch_Generic, 16, 1, 1, 0},
        {dmaDecodePcm32Block_16ch_Generic, 16, 2, 0, 1},
        {dmaDecodePcm32Block_16ch_Generic, 16, 127, 7, 15},
        {dmaDecodePcm32Block_32ch_Generic, 32, 33, 1, 1},
    };
    std::vector<uint8_t> packet = numberedInPacket();
    for (const BlockPin& pin : pins) {
        // Two words more than the 128 decoded ones make a write past the end visible.
        std::vector<uint32_t> host(130, 0xEEEEEEEE);
        DMAConverterArgs args{packet.data(), host.data(), nullptr, {}};
        EXPECT_EQ(pin.decoder(&args), 128u);
        uint32_t sample = host[pin.frame * pin.channels + pin.channel];
        EXPECT_EQ(wireNumber(sample), pin.wire) << pin.channels << " channels";
        EXPECT_EQ(sample & 0xFF, pin.wire) << "the low byte is kept";
        EXPECT_EQ(host[128], 0xEEEEEEEE);
    }
}

TEST(PcmBlockEncoders, PackBits31To8InBlockOrderAndLeaveTheEngineBytes)
{
    struct Case {
        DMAConverterFunc encoder;
        uint32_t channels;
        uint32_t frame;
        uint32_t channel;
        uint32_t position; // sample index in the packet
    };
    // The positions follow the same block order as in the decoders: frame 5 of 8 channels is the
    // second frame of block 1, so 32 + 1 = 33. Position 159 is the last sample of a packet.
    const Case cases[] = {
        {dmaEncodePcm24Block_8ch_Generic, 8, 0, 1, 4},
        {dmaEncodePcm24Block_8ch_Generic, 8, 5, 0, 33},
        {dmaEncodePcm24Block_16ch_Generic, 16, 1, 0, 1},
        {dmaEncodePcm24Block_16ch_Generic, 16, 0, 1, 2},
        {dmaEncodePcm24Block_32ch_Generic, 32, 4, 31, 159},
    };
    for (const Case& c : cases) {
        std::vector<uint32_t> host(160, 0);
        host[c.frame * c.channels + c.channel] = 0x12345678;
        std::vector<uint8_t> packet(512, 0xEE);
        DMAConverterArgs args{host.data(), packet.data(), nullptr, {}};
        // The answer counts the host bytes read, 160 * 4, and not the 480 bytes written.
        EXPECT_EQ(c.encoder(&args), 640u);
        // The other host samples are zero, so the whole sample area is known. Position 159 fills
        // bytes 477 to 479, directly in front of the bytes that must stay 0xEE.
        std::vector<uint8_t> expected(512, 0);
        std::fill(expected.begin() + 480, expected.end(), 0xEE);
        expected[3 * c.position] = 0x56;
        expected[3 * c.position + 1] = 0x34;
        expected[3 * c.position + 2] = 0x12;
        EXPECT_EQ(packet, expected) << c.channels << " channels";
    }
}

TEST(PcmBlockEncoders, DropTheLowByteAndKeepTheSign)
{
    // Cutting 0x800000FF leaves 0x800000; rounding would have raised the first wire byte to 1.
    std::vector<uint32_t> host(160, 0x800000FF);
    std::vector<uint8_t> packet(512, 0xEE);
    DMAConverterArgs args{host.data(), packet.data(), nullptr, {}};
    dmaEncodePcm24Block_32ch_Generic(&args);
    EXPECT_EQ(packet[0], 0x00);
    EXPECT_EQ(packet[1], 0x00);
    EXPECT_EQ(packet[2], 0x80);
}

TEST(PcmBlockConverters, WithoutSourceWriteNothing)
{
    for (DMAConverterFunc convert :
         {dmaDecodePcm32Block_8ch_Generic, dmaEncodePcm24Block_8ch_Generic,
          dmaEncodePcm24Block_32ch_Generic}) {
        // The destination is larger than what either direction writes, 512 bytes for a decoder and
        // 480 for an encoder, so one buffer serves both.
        std::vector<uint8_t> destination(640, 0xEE);
        DMAConverterArgs args{nullptr, destination.data(), nullptr, {}};
        convert(&args);
        EXPECT_EQ(destination, std::vector<uint8_t>(640, 0xEE));
    }
}

} // namespace
