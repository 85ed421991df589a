// The portable set: the bulk formats stated bit by bit, and the plain PCM block converters.

#include "kernel/convert/bulk_format.h"
#include "kernel/convert/dma_members.h"

namespace {

// Widens the unit to 32 bits. A word is put together from its two bytes, low byte first, so
// neither the packet's alignment nor the processor's byte order matters.
template <typename Unit>
uint32_t readUnit(const uint8_t* frame, uint32_t unit)
{
    if constexpr (sizeof(Unit) == 1)
        return frame[unit];
    else
        return frame[2 * unit] | frame[2 * unit + 1] << 8;
}

// Bit 23 - j of channel c is bit c / 2 of plane unit j of the channel's half.
template <typename Unit, uint32_t Channels>
void decodeFrame(const uint8_t* frame, uint32_t* host)
{
    // Channel 5, for example, is odd and third in its half: its bits are bit 2 of units 32 to 55,
    // and unit 32 brings bit 23. Lanes above the channel count are ignored.
    for (uint32_t c = 0; c < Channels; c++) {
        const uint32_t firstUnit = c % 2 * BULK_IN_ODD_UNITS;
        uint32_t sample = 0;
        // The highest bit comes first, so each step shifts the earlier ones up; after 24 steps the
        // sample fills bits 23 to 0.
        for (uint32_t j = 0; j < BULK_SAMPLE_BITS; j++)
            sample = sample << 1 | (readUnit<Unit>(frame, firstUnit + j) >> (c / 2) & 1);
        // Left-aligns the 24 bits in the 32-bit host sample, leaving the low byte zero: 0x800000
        // becomes 0x80000000, negative full scale.
        host[c] = sample << 8;
    }
}

// Returns samples, not bytes: with byte units a packet of 8 channels gives 8 * 8 = 64, with word
// units one of 18 channels gives 4 * 18 = 72. Null pointers are dealt with in walkDecoder.
template <typename Unit, uint32_t Channels>
uint32_t decodeBitSliced(DMAConverterArgs* args)
{
    return walkDecoder<Unit, Channels>(args, [](const uint8_t* frame, uint32_t* host) {
        decodeFrame<Unit, Channels>(frame, host);
    });
}

// Wire byte j of a half holds bit 31 - j of each of its channels, channel 2k + half in bit k.
template <typename Wires>
void encodeFrame(const uint32_t* wire, uint8_t* frame)
{
    for (uint32_t half = 0; half < 2; half++) {
        for (uint32_t j = 0; j < BULK_SAMPLE_BITS; j++) {
            uint8_t byte = 0;
            // The shift brings bit 31 - j straight to bit k, where the mask keeps it. For channel
            // 5 (half 1, k = 2) and j = 0, bit 31 moves down by 29 to bit 2 of byte 24. With at
            // most 16 channels the shift stays at 1 or more (31 - 23 - 7), and the sample's bits 7
            // to 0 are never sent.
            for (uint32_t k = 0; 2 * k + half < Wires::wireChannels; k++)
                byte |= (wire[2 * k + half] >> (31 - j - k)) & (1u << k);
            // Every one of the 48 bytes is written, with zero bits for channels the format lacks,
            // so no stale packet content stays in the frame.
            frame[half * BULK_OUT_ODD_BYTES + j] = byte;
        }
    }
}

// Returns the host bytes taken in, not the packet bytes written: 10 frames of 8 host channels are
// 320.
template <typename Wires>
uint32_t encodeBitSliced(DMAConverterArgs* args)
{
    return walkEncoder<Wires>(args, [](const int32_t* host, uint32_t carried, uint8_t* frame) {
        // The wire samples are laid out first, so encodeFrame needs to know nothing of mirrored or
        // delayed channels. The carried value is still that of the previous frame here;
        // walkEncoder replaces it only after this call.
        uint32_t wire[Wires::wireChannels];
        wireFrame<Wires>(host, carried, wire);
        encodeFrame<Wires>(wire, frame);
    });
}

// A block of 32 samples holds 32 / Channels frames channel by channel: position i is channel
// i / frames of the block's frame i % frames.
constexpr uint32_t BLOCK_SAMPLES = 32;
// 4 blocks of 32 samples of 4 bytes fill the 512-byte packet.
constexpr uint32_t BLOCK_IN_BLOCKS = 4;
// 5 blocks of 32 samples of 3 bytes make 480 bytes, the same sample area as in the bit-sliced OUT
// packets.
constexpr uint32_t BLOCK_OUT_BLOCKS = 5;

// Turns a place in the packet into an index of the interleaved host buffer. With 8 channels a
// block holds 4 frames, so position 13 of block 1 is channel 3 of frame 4 + 1 = 5, host index 5 *
// 8 + 3 = 43. Channels must divide 32; at 32 the two orders are the same.
template <uint32_t Channels>
uint32_t blockHostIndex(uint32_t block, uint32_t i)
{
    constexpr uint32_t frames = BLOCK_SAMPLES / Channels;
    return (block * frames + i % frames) * Channels + i / frames;
}

// IN: 32-bit little-endian samples, kept whole.
template <uint32_t Channels>
uint32_t decodePcm32Block(DMAConverterArgs* args)
{
    constexpr uint32_t count = BLOCK_IN_BLOCKS * BLOCK_SAMPLES;
    // A null source leaves the destination as it was, unlike in the bit-sliced walks, which write
    // silence for it; the count is returned all the same.
    if (!args || !args->source || !args->destination)
        return count;
    const auto* packet = static_cast<const uint8_t*>(args->source);
    auto* host = static_cast<uint32_t*>(args->destination);
    for (uint32_t b = 0; b < BLOCK_IN_BLOCKS; b++) {
        for (uint32_t i = 0; i < BLOCK_SAMPLES; i++) {
            // The packet is read straight through while the host index jumps between frames.
            const uint8_t* w = packet + 4 * (b * BLOCK_SAMPLES + i);
            // Bytes are promoted to int, so the top one is made unsigned before its shift by 24 to
            // keep it out of the sign bit.
            host[blockHostIndex<Channels>(b, i)] =
                w[0] | w[1] << 8 | w[2] << 16 | uint32_t(w[3]) << 24;
        }
    }
    return count;
}

// OUT: bits 31..8 of each host sample as three bytes, least significant first.
template <uint32_t Channels>
uint32_t encodePcm24Block(DMAConverterArgs* args)
{
    // Counts the host side, 5 * 32 * 4 = 640 bytes for every channel count, although only 480
    // packet bytes are written.
    constexpr uint32_t count = BLOCK_OUT_BLOCKS * BLOCK_SAMPLES * sizeof(int32_t);
    if (!args || !args->source || !args->destination)
        return count;
    const auto* host = static_cast<const uint32_t*>(args->source);
    auto* packet = static_cast<uint8_t*>(args->destination);
    for (uint32_t b = 0; b < BLOCK_OUT_BLOCKS; b++) {
        for (uint32_t i = 0; i < BLOCK_SAMPLES; i++) {
            uint32_t sample = host[blockHostIndex<Channels>(b, i)];
            uint8_t* w = packet + 3 * (b * BLOCK_SAMPLES + i);
            // A sample of 0x12345678 goes out as 56 34 12; its low byte 78 is dropped.
            w[0] = uint8_t(sample >> 8);
            w[1] = uint8_t(sample >> 16);
            w[2] = uint8_t(sample >> 24);
        }
    }
    return count;
}

} // namespace

// clang-format off
constinit const DMAConverterFunc dmaDecodePcm32Block_8ch_Generic = decodePcm32Block<8>;
// constinit makes these pointers constants set before any dynamic initialisation, so start-up code
// in other places can already read them.
constinit const DMAConverterFunc dmaDecodePcm32Block_16ch_Generic = decodePcm32Block<16>;
constinit const DMAConverterFunc dmaDecodePcm32Block_32ch_Generic = decodePcm32Block<32>;
constinit const DMAConverterFunc dmaEncodePcm24Block_8ch_Generic = encodePcm24Block<8>;
constinit const DMAConverterFunc dmaEncodePcm24Block_16ch_Generic = encodePcm24Block<16>;
constinit const DMAConverterFunc dmaEncodePcm24Block_32ch_Generic = encodePcm24Block<32>;
constinit const DMAConverterFunc dmaDecodeBitSliced8_2ch_Generic = decodeBitSliced<uint8_t, 2>;
constinit const DMAConverterFunc dmaDecodeBitSliced8_4ch_Generic = decodeBitSliced<uint8_t, 4>;
constinit const DMAConverterFunc dmaDecodeBitSliced8_6ch_Generic = decodeBitSliced<uint8_t, 6>;
constinit const DMAConverterFunc dmaDecodeBitSliced8_8ch_Generic = decodeBitSliced<uint8_t, 8>;
constinit const DMAConverterFunc dmaDecodeBitSliced8_10ch_Generic = decodeBitSliced<uint8_t, 10>;
constinit const DMAConverterFunc dmaDecodeBitSliced8_12ch_Generic = decodeBitSliced<uint8_t, 12>;
constinit const DMAConverterFunc dmaDecodeBitSliced8_14ch_Generic = decodeBitSliced<uint8_t, 14>;
constinit const DMAConverterFunc dmaDecodeBitSliced8_16ch_Generic = decodeBitSliced<uint8_t, 16>;
// From 18 channels on, a byte's 8 lanes per half no longer suffice, so the unit becomes a word and
// the packet holds 4 frames instead of 8.
constinit const DMAConverterFunc dmaDecodeBitSliced16_18ch_Generic = decodeBitSliced<uint16_t, 18>;
constinit const DMAConverterFunc dmaDecodeBitSliced16_20ch_Generic = decodeBitSliced<uint16_t, 20>;
constinit const DMAConverterFunc dmaDecodeBitSliced16_22ch_Generic = decodeBitSliced<uint16_t, 22>;
constinit const DMAConverterFunc dmaDecodeBitSliced16_24ch_Generic = decodeBitSliced<uint16_t, 24>;
constinit const DMAConverterFunc dmaDecodeBitSliced16_26ch_Generic = decodeBitSliced<uint16_t, 26>;
constinit const DMAConverterFunc dmaDecodeBitSliced16_28ch_Generic = decodeBitSliced<uint16_t, 28>;
constinit const DMAConverterFunc dmaDecodeBitSliced16_30ch_Generic = decodeBitSliced<uint16_t, 30>;
constinit const DMAConverterFunc dmaDecodeBitSliced16_32ch_Generic = decodeBitSliced<uint16_t, 32>;
constinit const DMAConverterFunc dmaEncodeBitSliced8_2ch_Generic = encodeBitSliced<DirectWires<2>>;
constinit const DMAConverterFunc dmaEncodeBitSliced8_4ch_Generic = encodeBitSliced<DirectWires<4>>;
constinit const DMAConverterFunc dmaEncodeBitSliced8_6ch_Generic = encodeBitSliced<DirectWires<6>>;
constinit const DMAConverterFunc dmaEncodeBitSliced8_8ch_Generic = encodeBitSliced<DirectWires<8>>;
constinit const DMAConverterFunc dmaEncodeBitSliced8_10ch_Generic = encodeBitSliced<DirectWires<10>>;
constinit const DMAConverterFunc dmaEncodeBitSliced8_12ch_Generic = encodeBitSliced<DirectWires<12>>;
constinit const DMAConverterFunc dmaEncodeBitSliced8_14ch_Generic = encodeBitSliced<DirectWires<14>>;
constinit const DMAConverterFunc dmaEncodeBitSliced8_16ch_Generic = encodeBitSliced<DirectWires<16>>;
// The host's 8 channels go out unchanged on wires 0 to 7 and one pair is sent again on wires 8 and
// 9. For pair 1, wire 9 takes host channel 2 and wire 8 takes host channel 3 of the frame before.
constinit const DMAConverterFunc dmaEncodeBitSliced8_8to10chPair0_Generic = encodeBitSliced<MirroredPairWires<0>>;
constinit const DMAConverterFunc dmaEncodeBitSliced8_8to10chPair1_Generic = encodeBitSliced<MirroredPairWires<1>>;
constinit const DMAConverterFunc dmaEncodeBitSliced8_8to10chPair2_Generic = encodeBitSliced<MirroredPairWires<2>>;
constinit const DMAConverterFunc dmaEncodeBitSliced8_8to10chPair3_Generic = encodeBitSliced<MirroredPairWires<3>>;
// The first frame of a packet takes wire 8 from the caller's carried sample, so successive packets
// of a stream must share that storage, or each starts with a zero there.
constinit const DMAConverterFunc dmaEncodeBitSliced8_10chSkewed_Generic = encodeBitSliced<SkewedPairWires>;
// clang-format on

void fillDMAConverters_Generic()
{
    // The position in this list is the slot number, so the order must match the table's slots. An
    // entry too few would compile and leave a null pointer in the last slot.
    const DMAConverterFunc set[DMA_CONVERTER_SLOTS] = {
        dmaDecodePcm32Block_8ch_Generic,          dmaDecodePcm32Block_16ch_Generic,
        dmaDecodePcm32Block_32ch_Generic,         dmaEncodePcm24Block_8ch_Generic,
        dmaEncodePcm24Block_16ch_Generic,         dmaEncodePcm24Block_32ch_Generic,
        dmaDecodeBitSliced8_2ch_Generic,          dmaDecodeBitSliced8_4ch_Generic,
        dmaDecodeBitSliced8_6ch_Generic,          dmaDecodeBitSliced8_8ch_Generic,
        dmaDecodeBitSliced8_10ch_Generic,         dmaDecodeBitSliced8_12ch_Generic,
        dmaDecodeBitSliced8_14ch_Generic,         dmaDecodeBitSliced8_16ch_Generic,
        dmaDecodeBitSliced16_18ch_Generic,        dmaDecodeBitSliced16_20ch_Generic,
        dmaDecodeBitSliced16_22ch_Generic,        dmaDecodeBitSliced16_24ch_Generic,
        dmaDecodeBitSliced16_26ch_Generic,        dmaDecodeBitSliced16_28ch_Generic,
        dmaDecodeBitSliced16_30ch_Generic,        dmaDecodeBitSliced16_32ch_Generic,
        dmaEncodeBitSliced8_2ch_Generic,          dmaEncodeBitSliced8_4ch_Generic,
        dmaEncodeBitSliced8_6ch_Generic,          dmaEncodeBitSliced8_8ch_Generic,
        dmaEncodeBitSliced8_10ch_Generic,         dmaEncodeBitSliced8_12ch_Generic,
        dmaEncodeBitSliced8_14ch_Generic,         dmaEncodeBitSliced8_16ch_Generic,
        dmaEncodeBitSliced8_8to10chPair0_Generic, dmaEncodeBitSliced8_8to10chPair1_Generic,
        dmaEncodeBitSliced8_8to10chPair2_Generic, dmaEncodeBitSliced8_8to10chPair3_Generic,
        dmaEncodeBitSliced8_10chSkewed_Generic,
    };
    // Overwrites every slot, so a set that replaces only some converters has to be filled in after
    // this one.
    for (uint32_t i = 0; i < DMA_CONVERTER_SLOTS; i++)
        DMAConverterTable.slot[i] = set[i];
}
