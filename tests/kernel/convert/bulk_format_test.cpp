// Hand-worked packets pin the byte and bit positions of the bulk formats in every set, so that a
// mistake common to all sets is caught too.

#include "tests/kernel/convert/converter_sets.h"

#include <gtest/gtest.h>

namespace {

// The tests run over the converter sets and their slots, call a converter through a
// DMAConverterArgs record of source, destination and carried sample, and compare the result with
// bytes or samples worked out here by hand. Decoders turn a 512-byte packet into 32-bit host
// samples with 24 bits at the top; encoders turn ten host frames into 480 bytes and leave the
// other 32 alone. Decoder slots lie below FIRST_ENCODER and encoder slots from there on. The
// mapped encoders also take one sample from a call and hand one on to the next, through the
// carried value.
constexpr uint32_t FIRST_DECODER = DMA_SLOT_DECODER_8BIT_LANES;
constexpr uint32_t FIRST_ENCODER = DMA_SLOT_ENCODER;

bool wideLanes(uint32_t slot)
{
    return slot >= DMA_SLOT_DECODER_16BIT_LANES && slot < FIRST_ENCODER;
}

std::vector<uint32_t> decodeWith(DMAConverterFunc convert, const uint8_t* packet, uint32_t count)
{
    // A sample the converter fails to write keeps this pattern, whose low byte is not zero, and so
    // cannot pass for a decoded sample or for silence.
    std::vector<uint32_t> host(count, 0xA5A5A5A5);
    DMAConverterArgs args{packet, host.data(), nullptr, {}};
    EXPECT_EQ(convert(&args), count);
    return host;
}

// Bit 31 - j of wire channel c in frame f is bit c / 2 of byte 48 f + 24 (c % 2) + j.
uint32_t wireSample(const std::vector<uint8_t>& packet, uint32_t f, uint32_t c)
{
    uint32_t sample = 0;
    // For frame 1, channel 3 and j = 23 this reads bit 1 of byte 48 + 24 + 23 = 95 and puts it at
    // bit 8. Bits 0 to 7 are not on the wire and stay zero.
    for (uint32_t j = 0; j < 24; j++)
        sample |= uint32_t(packet[48 * f + 24 * (c % 2) + j] >> (c / 2) & 1) << (31 - j);
    return sample;
}

struct Encoded {
    std::vector<uint8_t> packet;
    uint32_t carried;
};

Encoded encodeWith(DMAConverterFunc convert, const std::vector<int32_t>& host, uint32_t carried)
{
    // carried is both input and output: the converter gets a pointer to the copy inside the result
    // and may replace it. The fill makes bytes that were not written stand out from zeros.
    Encoded out{std::vector<uint8_t>(512, 0xEE), carried};
    DMAConverterArgs args{host.data(), out.packet.data(), &out.carried, {}};
    convert(&args);
    return out;
}

// One set bit of the packet and the one sample it must reach (none for channels the slot lacks).
struct DecoderPin {
    bool wide;
    uint32_t byte;
    uint8_t value;
    uint32_t frame;
    uint32_t channel;
    uint32_t sample;
};

// Narrow lanes have 64-byte frames: bit 31 - j of channel c is bit c / 2 of byte 64 f + 32 (c % 2)
// + j. Byte 490 is 448 + 32 + 10, so value 0x08 is frame 7, channel 7, sample bit 21. Wide lanes
// use two bytes per plane and 128-byte frames, the second byte holding channels 16 and up: byte
// 495 is 384 + 64 + 2 * 23 + 1, so 0x80 is frame 3, channel 31, bit 8.
const DecoderPin DECODER_PINS[] = {
    {false, 0, 0x01, 0, 0, 0x80000000},           {false, 32, 0x01, 0, 1, 0x80000000},
    {false, 64, 0x02, 1, 2, 0x80000000},          {false, 23, 0x80, 0, 14, 0x00000100},
    {false, 490, 0x08, 7, 7, 0x00200000},         {true, 0, 0x01, 0, 0, 0x80000000},
    {true, 1, 0x01, 0, 16, 0x80000000},           {true, 495, 0x80, 3, 31, 0x00000100},
    {true, 128 + 64 + 2, 0x04, 1, 5, 0x40000000},
};

TEST(BulkDecoders, PutEachPlaneBitAtItsChannelFrameAndBit)
{
    for (const NamedSet& set : converterSets()) {
        for (uint32_t slot = FIRST_DECODER; slot < FIRST_ENCODER; slot++) {
            SlotShape shape = slotShape(slot);
            for (const DecoderPin& pin : DECODER_PINS) {
                if (pin.wide != wideLanes(slot))
                    continue;
                SCOPED_TRACE(std::string(set.name) + " slot " + std::to_string(slot) + " byte " +
                             std::to_string(pin.byte));
                std::vector<uint8_t> packet(512, 0);
                packet[pin.byte] = pin.value;
                std::vector<uint32_t> expected(shape.count, 0);
                // A bit of a channel beyond the slot's host channels must vanish: all samples are
                // then expected to be zero, and none may spill into the next frame.
                if (pin.channel < shape.hostChannels)
                    expected[pin.frame * shape.hostChannels + pin.channel] = pin.sample;
                EXPECT_EQ(decodeWith(set.table.slot[slot], packet.data(), shape.count), expected);
            }
        }
    }
}

// Frame units 24-31 and 56-63 are spare; the engine's fill markers lie in the last ones.
std::vector<uint8_t> spareRunsOnly(bool wide)
{
    std::vector<uint8_t> packet(512, 0);
    uint32_t unit = wide ? 2 : 1;
    // Counts in planes, not bytes, so that one rule serves both widths: the first spare run is
    // bytes 24 to 31 of a narrow frame and bytes 48 to 63 of a wide one.
    for (uint32_t u = 0; u < 512 / unit; u++) {
        if ((u % 64 >= 24 && u % 64 < 32) || u % 64 >= 56)
            std::fill_n(packet.begin() + unit * u, unit, 0xFF);
    }
    const uint8_t markers[8] = {0xEF, 0xBE, 0xAD, 0xDE, 0x0D, 0xF0, 0xAD, 0xBA};
    // The last 8 bytes belong to a spare run in both layouts: units 56 to 63 of the last narrow
    // frame, units 60 to 63 of the last wide one.
    std::copy(markers, markers + 8, packet.begin() + 504);
    return packet;
}

TEST(BulkDecoders, ReadAllOnesPlanesAsFullSamplesAndIgnoreTheSpareRuns)
{
    for (const NamedSet& set : converterSets()) {
        for (uint32_t slot = FIRST_DECODER; slot < FIRST_ENCODER; slot++) {
            SCOPED_TRACE(std::string(set.name) + " slot " + std::to_string(slot));
            uint32_t count = slotShape(slot).count;
            std::vector<uint8_t> ones(512, 0xFF);
            // 24 planes of ones fill bits 31 to 8, and the low byte must still be zero, hence
            // 0xFFFFFF00.
            EXPECT_EQ(decodeWith(set.table.slot[slot], ones.data(), count),
                      std::vector<uint32_t>(count, 0xFFFFFF00));
            std::vector<uint8_t> spare = spareRunsOnly(wideLanes(slot));
            EXPECT_EQ(decodeWith(set.table.slot[slot], spare.data(), count),
                      std::vector<uint32_t>(count, 0));
        }
    }
}

TEST(BulkDecoders, WithoutSourceWriteSilence)
{
    for (const NamedSet& set : converterSets()) {
        for (uint32_t slot = FIRST_DECODER; slot < FIRST_ENCODER; slot++) {
            uint32_t count = slotShape(slot).count;
            EXPECT_EQ(decodeWith(set.table.slot[slot], nullptr, count),
                      std::vector<uint32_t>(count, 0))
                << set.name << " slot " << slot;
        }
    }
}

TEST(BulkConverters, AnswerTheirCountWithoutRecordOrDestination)
{
    for (const NamedSet& set : converterSets()) {
        for (uint32_t slot = 0; slot < DMA_CONVERTER_SLOTS; slot++) {
            DMAConverterFunc convert = set.table.slot[slot];
            if (!convert)
                continue;
            // The count depends on the slot alone, so a converter can answer it before it looks at
            // the record; the null record below relies on that.
            uint32_t count = slotShape(slot).count;
            std::vector<uint8_t> source(1024, 0x55);
            DMAConverterArgs noDestination{source.data(), nullptr, nullptr, {}};
            EXPECT_EQ(convert(nullptr), count) << set.name << " slot " << slot;
            EXPECT_EQ(convert(&noDestination), count) << set.name << " slot " << slot;
        }
    }
}

TEST(BulkEncoders, PutTheTopBitOfEveryChannelIntoTheFirstPlaneBytes)
{
    for (const NamedSet& set : converterSets()) {
        // Stops before the mapped slots, whose mirrored pair would set further bits in the same
        // bytes.
        for (uint32_t slot = FIRST_ENCODER; slot < DMA_SLOT_ENCODER_8TO10_PAIR; slot++) {
            SlotShape shape = slotShape(slot);
            // A set may leave an encoder slot empty, so the pointer is tested before the call.
            if (!set.table.slot[slot])
                continue;
            SCOPED_TRACE(std::string(set.name) + " slot " + std::to_string(slot));
            std::vector<int32_t> host(shape.hostChannels * 10, int32_t(0x80000000));
            Encoded out = encodeWith(set.table.slot[slot], host, 0);
            // Each plane byte holds half the channels, the even or the odd ones: 8 channels give
            // (1 << 4) - 1 = 0x0F. The top bit is plane 0, so it shows at bytes 0 and 24 of each
            // 48-byte frame.
            uint8_t channelBits = uint8_t((1u << shape.hostChannels / 2) - 1);
            for (uint32_t i = 0; i < 480; i++)
                EXPECT_EQ(out.packet[i], i % 24 == 0 ? channelBits : 0) << "byte " << i;
        }
    }
}

TEST(BulkEncoders, PutEachSampleBitAtItsWireByteAndBit)
{
    for (const NamedSet& set : converterSets()) {
        for (uint32_t slot = FIRST_ENCODER; slot < DMA_SLOT_ENCODER_8TO10_PAIR; slot++) {
            SlotShape shape = slotShape(slot);
            // Channel 3 is used below; with fewer than 4 channels its index would fall into a
            // later frame.
            if (!set.table.slot[slot] || shape.hostChannels < 4)
                continue;
            SCOPED_TRACE(std::string(set.name) + " slot " + std::to_string(slot));
            std::vector<int32_t> host(shape.hostChannels * 10, 0x000000FF); // low byte: not sent
            host[1 * shape.hostChannels + 3] = 0x000001FF;                  // bit 8: last plane
            host[9 * shape.hostChannels + 0] = 0x40000000;                  // second plane
            Encoded out = encodeWith(set.table.slot[slot], host, 0);
            std::vector<uint8_t> expected(480, 0);
            // Frame 1, odd half, last plane: channel 3 is bit 1 of byte 95. The 0xFF below bit 8
            // in the other samples must leave no trace.
            expected[48 + 24 + 23] = 0x02;
            // Channel 0 of frame 9 with bit 30 set is plane 1, so bit 0 of byte 433.
            expected[9 * 48 + 1] = 0x01;
            EXPECT_EQ(std::vector<uint8_t>(out.packet.begin(), out.packet.begin() + 480), expected);
        }
    }
}

// Host channels whose value tells where they came from: frame f, channel c.
std::vector<int32_t> taggedFrames(uint32_t channels)
{
    std::vector<int32_t> host(channels * 10);
    // Frame 2, channel 3 becomes 0x02038000. The 0x8000 keeps frame 0, channel 0 from being zero,
    // which would look like silence, and the low byte is clear because it is not sent.
    for (uint32_t i = 0; i < host.size(); i++)
        host[i] = int32_t((i / channels) << 24 | (i % channels) << 16 | 0x8000);
    return host;
}

TEST(BulkEncoders, MappedSlotsMirrorOnePairWithItsSecondChannelAFrameLate)
{
    const uint32_t carriedIn = 0x7F7F7F00;
    for (const NamedSet& set : converterSets()) {
        for (uint32_t slot = DMA_SLOT_ENCODER_8TO10_PAIR; slot <= DMA_SLOT_ENCODER_10_SKEWED;
             slot++) {
            SCOPED_TRACE(std::string(set.name) + " slot " + std::to_string(slot));
            uint32_t channels = slotShape(slot).hostChannels;
            // The mirrored pair follows from the slot number: slot 30 starts at channel 0 and slot
            // 31 at channel 2. The skewed slot mirrors channels 8 and 9 instead.
            uint32_t first = slot == DMA_SLOT_ENCODER_10_SKEWED ? 8 : 2 * (slot - 30);
            std::vector<int32_t> host = taggedFrames(channels);
            Encoded out = encodeWith(set.table.slot[slot], host, carriedIn);
            for (uint32_t f = 0; f < 10; f++) {
                for (uint32_t c = 0; c < 8; c++)
                    EXPECT_EQ(wireSample(out.packet, f, c), uint32_t(host[f * channels + c]));
                // Wire channel 8 carries the pair's second channel from the frame before, and wire
                // channel 9 the first channel of the present frame. With first = 0, frame 1 sends
                // 0x00018000 (frame 0, channel 1) on channel 8; frame 0 has no frame before it and
                // takes the carried sample.
                uint32_t late = f ? host[(f - 1) * channels + first + 1] : carriedIn;
                EXPECT_EQ(wireSample(out.packet, f, 8), late & 0xFFFFFF00) << "frame " << f;
                EXPECT_EQ(wireSample(out.packet, f, 9), uint32_t(host[f * channels + first]));
            }
            // The second channel of the last frame has not been sent on wire channel 8 yet; it is
            // handed on so that the next packet can start with it.
            EXPECT_EQ(out.carried, uint32_t(host[9 * channels + first + 1]));
        }
    }
}

TEST(BulkEncoders, FirstMirroredPairStartsFromTheCarriedSample)
{
    std::vector<int32_t> host(80, 0);
    host[0] = int32_t(0x80000000);
    host[1] = 0x40000000;
    host[9 * 8 + 1] = 0x12345600;
    for (const NamedSet& set : converterSets()) {
        // Starting from 0, frame 0 sends silence on wire channel 8, and host[1] appears there one
        // frame later.
        Encoded out = encodeWith(set.table.slot[DMA_SLOT_ENCODER_8TO10_PAIR], host, 0);
        EXPECT_EQ(wireSample(out.packet, 0, 8), 0u) << set.name;
        EXPECT_EQ(wireSample(out.packet, 0, 9), 0x80000000) << set.name;
        EXPECT_EQ(wireSample(out.packet, 1, 8), 0x40000000u) << set.name;
        EXPECT_EQ(out.carried, 0x12345600u) << set.name;
    }
}

TEST(BulkEncoders, WithoutSourceClearTheSampleAreaOnly)
{
    for (const NamedSet& set : converterSets()) {
        for (uint32_t slot = FIRST_ENCODER; slot < DMA_CONVERTER_SLOTS; slot++) {
            if (!set.table.slot[slot])
                continue;
            std::vector<uint8_t> packet(512, 0xEE);
            // The two bytes next to the sample area get values of their own, so that clearing or
            // refilling past byte 479 would show.
            packet[480] = 0xFD;
            packet[481] = 0x19;
            uint32_t carried = 0x11223300;
            DMAConverterArgs args{nullptr, packet.data(), &carried, {}};
            EXPECT_EQ(set.table.slot[slot](&args), slotShape(slot).count);
            std::vector<uint8_t> expected(512, 0);
            std::fill(expected.begin() + 480, expected.end(), 0xEE);
            expected[480] = 0xFD;
            expected[481] = 0x19;
            EXPECT_EQ(packet, expected) << set.name << " slot " << slot;
            // With no source there is no last sample to hand on, so the carried one must stay as
            // it was.
            EXPECT_EQ(carried, 0x11223300u);
        }
    }
}

TEST(BulkEncoders, MappedSlotsWithoutCarriedSamplePointerStartFromSilence)
{
    std::vector<int32_t> host = taggedFrames(8);
    for (const NamedSet& set : converterSets()) {
        std::vector<uint8_t> packet(512, 0);
        // A null pointer in place of the carried sample must count as 0 for frame 0 and must not
        // be written through at the end.
        DMAConverterArgs args{host.data(), packet.data(), nullptr, {}};
        set.table.slot[DMA_SLOT_ENCODER_8TO10_PAIR](&args);
        EXPECT_EQ(wireSample(packet, 0, 8), 0u) << set.name;
    }
}

} // namespace
