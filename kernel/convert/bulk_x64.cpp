// The general-register set: eight planes move at once through a 64-bit word, one byte per plane.
// A multiply gathers bit 0 of eight bytes into one byte, or spreads one byte over bit 0 of eight.

#include "kernel/convert/bulk_format.h"
#include "kernel/convert/dma_members.h"

namespace {

// This mask picks bit 0 out of each byte. Clearing the other seven bits before the multiply is
// what keeps its partial products apart.
constexpr uint64_t BYTE_BIT0 = 0x0101010101010101;
constexpr uint64_t BYTE_BIT7 = 0x8080808080808080;
// Bit 9j is set for j = 0 to 7. The step of 9 moves each successive copy one byte and one bit
// further, which is what turns a position across bytes into a position inside one byte and back.
constexpr uint64_t BIT_MIRROR = 0x8040201008040201;
constexpr uint32_t GROUPS = BULK_SAMPLE_BITS / 8; // plane bytes per sample, most significant first

// Bit 0 of byte i of the word becomes bit 7 - i of the result.
inline uint32_t gatherBit0(uint64_t word)
{
    // Bit 8i times bit 9j lands on bit 8(i + j) + j. With i + j = 7 that is bit 56 + 7 - i, inside
    // the top byte; larger sums fall off the word, and smaller ones are shifted out. No two
    // products share a position, so nothing carries. A 1 in byte 0 gives 0x80, a 1 in byte 7 gives
    // 0x01.
    return uint32_t((word & BYTE_BIT0) * BIT_MIRROR >> 56);
}

// Bit 7 - i of the byte becomes bit 7 of byte i of the result.
inline uint64_t spreadToBit7(uint32_t byte)
{
    // The multiply lays eight copies of the byte 9 bits apart, so they don't overlap. In copy i,
    // bit 7 - i falls on bit 8i + 7, the one the mask keeps. 0x80 sets bit 7 of byte 0 and 0x01
    // sets bit 63.
    return byte * BIT_MIRROR & BYTE_BIT7;
}

// Reads through memcpy, so the address needs no alignment. On little-endian x86-64 the byte at p +
// i becomes bits 8i to 8i + 7, the order the multiplies count on.
inline uint64_t load64(const uint8_t* p)
{
    uint64_t v;
    __builtin_memcpy(&v, p, sizeof v);
    return v;
}

// The low and the high bytes of four little-endian words, packed into four bytes each.
inline uint64_t packWordBytes(uint64_t words, uint32_t high)
{
    // The shift comes before the mask: high 0 keeps the low byte of each word, high 1 the high
    // byte. The two steps below then close the gaps. For 0x7766554433221100, high 0 ends as
    // 0x66442200 and high 1 as 0x77553311.
    uint64_t bytes = words >> (8 * high) & 0x00FF00FF00FF00FF;
    bytes = (bytes | bytes >> 8) & 0x0000FFFF0000FFFF;
    return (bytes | bytes >> 16) & 0xFFFFFFFF;
}

// Eight planes of one half as bytes: for 16-bit lanes, byte set 0 holds channels 0-15 (the low
// bytes of the words) and set 1 channels 16-31.
template <typename Unit>
uint64_t planeBytes(const uint8_t* planes, uint32_t set)
{
    // One load covers eight 8-bit units, and set is not used. Eight 16-bit units take 16 bytes, so
    // two loads are packed, the first four planes into the low 32 bits. Either way byte i of the
    // result belongs to plane i.
    if constexpr (sizeof(Unit) == 1)
        return load64(planes);
    else
        return packWordBytes(load64(planes), set) | packWordBytes(load64(planes + 8), set) << 32;
}

// Builds each host sample from one gathered byte per group. Within a half, bit k of a plane byte
// belongs to channel 16 * set + 2k + half, so set 1, k = 2, half 1 is channel 21.
template <typename Unit, uint32_t Channels>
void decodeFrame(const uint8_t* frame, uint32_t* host)
{
    // The samples are assembled with OR below, so old contents of the buffer would otherwise mix
    // into them. Bits that no group supplies stay 0.
    for (uint32_t c = 0; c < Channels; c++)
        host[c] = 0;
    for (uint32_t half = 0; half < 2; half++) {
        for (uint32_t g = 0; g < GROUPS; g++) {
            // The offset counts units, so the distance to the odd half and the 8 planes of a group
            // both double in bytes for 16-bit lanes.
            const uint8_t* planes = frame + sizeof(Unit) * (half * BULK_IN_ODD_UNITS + 8 * g);
            for (uint32_t set = 0; set < sizeof(Unit); set++) {
                uint64_t bytes = planeBytes<Unit>(planes, set);
                // The second condition leaves out lanes above the format's channel count. With 18
                // channels, set 1 stops after k = 0 and writes only channels 16 and 17.
                for (uint32_t k = 0; k < 8 && 16 * set + 2 * k + half < Channels; k++)
                    host[16 * set + 2 * k + half] |= gatherBit0(bytes >> k) << (24 - 8 * g);
            }
        }
    }
}

template <typename Unit, uint32_t Channels>
uint32_t decodeBitSliced(DMAConverterArgs* args)
{
    return walkDecoder<Unit, Channels>(args, [](const uint8_t* frame, uint32_t* host) {
        decodeFrame<Unit, Channels>(frame, host);
    });
}

// The reverse of decodeFrame for 8-bit lanes. The shift by 7 - k needs k no larger than 7, so
// Wires may have at most 16 wire channels.
template <typename Wires>
void encodeFrame(const uint32_t* wire, uint8_t* frame)
{
    for (uint32_t half = 0; half < 2; half++) {
        for (uint32_t g = 0; g < GROUPS; g++) {
            uint64_t bytes = 0;
            // Each sample byte is spread to bit 7 of eight wire bytes and then moved down to bit
            // k, a shift that never leaves its byte. Channel 5 is half 1 with k = 2, so its bits
            // sit in bit 2. Lanes without a channel remain 0.
            for (uint32_t k = 0; 2 * k + half < Wires::wireChannels; k++)
                bytes |= spreadToBit7(wire[2 * k + half] >> (24 - 8 * g) & 0xFF) >> (7 - k);
            // All eight bytes are stored whatever the channel count. The odd half is placed by a
            // byte offset here, not by a unit offset as in decodeFrame.
            __builtin_memcpy(frame + half * BULK_OUT_ODD_BYTES + 8 * g, &bytes, sizeof bytes);
        }
    }
}

template <typename Wires>
uint32_t encodeBitSliced(DMAConverterArgs* args)
{
    return walkEncoder<Wires>(args, [](const int32_t* host, uint32_t carried, uint8_t* frame) {
        // Channel mapping is finished before slicing: wireFrame fills one entry per wire channel,
        // and encodeFrame sees only wire order.
        uint32_t wire[Wires::wireChannels];
        wireFrame<Wires>(host, carried, wire);
        encodeFrame<Wires>(wire, frame);
    });
}

} // namespace

// clang-format off
constinit const DMAConverterFunc dmaDecodeBitSliced8_2ch_X64 = decodeBitSliced<uint8_t, 2>;
constinit const DMAConverterFunc dmaDecodeBitSliced8_4ch_X64 = decodeBitSliced<uint8_t, 4>;
constinit const DMAConverterFunc dmaDecodeBitSliced8_6ch_X64 = decodeBitSliced<uint8_t, 6>;
constinit const DMAConverterFunc dmaDecodeBitSliced8_8ch_X64 = decodeBitSliced<uint8_t, 8>;
constinit const DMAConverterFunc dmaDecodeBitSliced8_10ch_X64 = decodeBitSliced<uint8_t, 10>;
constinit const DMAConverterFunc dmaDecodeBitSliced8_12ch_X64 = decodeBitSliced<uint8_t, 12>;
constinit const DMAConverterFunc dmaDecodeBitSliced8_14ch_X64 = decodeBitSliced<uint8_t, 14>;
constinit const DMAConverterFunc dmaDecodeBitSliced8_16ch_X64 = decodeBitSliced<uint8_t, 16>;
// From here on lanes are 16 bits wide, and the even and odd halves carry up to 16 channels each.
constinit const DMAConverterFunc dmaDecodeBitSliced16_18ch_X64 = decodeBitSliced<uint16_t, 18>;
constinit const DMAConverterFunc dmaDecodeBitSliced16_20ch_X64 = decodeBitSliced<uint16_t, 20>;
constinit const DMAConverterFunc dmaDecodeBitSliced16_22ch_X64 = decodeBitSliced<uint16_t, 22>;
constinit const DMAConverterFunc dmaDecodeBitSliced16_24ch_X64 = decodeBitSliced<uint16_t, 24>;
constinit const DMAConverterFunc dmaDecodeBitSliced16_26ch_X64 = decodeBitSliced<uint16_t, 26>;
constinit const DMAConverterFunc dmaDecodeBitSliced16_28ch_X64 = decodeBitSliced<uint16_t, 28>;
constinit const DMAConverterFunc dmaDecodeBitSliced16_30ch_X64 = decodeBitSliced<uint16_t, 30>;
constinit const DMAConverterFunc dmaDecodeBitSliced16_32ch_X64 = decodeBitSliced<uint16_t, 32>;
constinit const DMAConverterFunc dmaEncodeBitSliced8_2ch_X64 = encodeBitSliced<DirectWires<2>>;
constinit const DMAConverterFunc dmaEncodeBitSliced8_4ch_X64 = encodeBitSliced<DirectWires<4>>;
constinit const DMAConverterFunc dmaEncodeBitSliced8_6ch_X64 = encodeBitSliced<DirectWires<6>>;
constinit const DMAConverterFunc dmaEncodeBitSliced8_8ch_X64 = encodeBitSliced<DirectWires<8>>;
constinit const DMAConverterFunc dmaEncodeBitSliced8_8to10chPair0_X64 = encodeBitSliced<MirroredPairWires<0>>;
constinit const DMAConverterFunc dmaEncodeBitSliced8_8to10chPair1_X64 = encodeBitSliced<MirroredPairWires<1>>;
constinit const DMAConverterFunc dmaEncodeBitSliced8_8to10chPair2_X64 = encodeBitSliced<MirroredPairWires<2>>;
constinit const DMAConverterFunc dmaEncodeBitSliced8_8to10chPair3_X64 = encodeBitSliced<MirroredPairWires<3>>;
constinit const DMAConverterFunc dmaEncodeBitSliced8_10chSkewed_X64 = encodeBitSliced<SkewedPairWires>;
// clang-format on

// Slots 26-29 have no member here and keep what they hold; 0-5 get the portable block converters.
void fillDMAConverters_X64()
{
    // Position is the slot number, so the order must follow the DMA_SLOT constants: the 2-channel
    // decoder is entry 6 and the 2-channel encoder entry 22. A list that is too short still
    // compiles, its tail becoming null.
    const DMAConverterFunc set[DMA_CONVERTER_SLOTS] = {
        dmaDecodePcm32Block_8ch_Generic,
        dmaDecodePcm32Block_16ch_Generic,
        dmaDecodePcm32Block_32ch_Generic,
        dmaEncodePcm24Block_8ch_Generic,
        dmaEncodePcm24Block_16ch_Generic,
        dmaEncodePcm24Block_32ch_Generic,
        dmaDecodeBitSliced8_2ch_X64,
        dmaDecodeBitSliced8_4ch_X64,
        dmaDecodeBitSliced8_6ch_X64,
        dmaDecodeBitSliced8_8ch_X64,
        dmaDecodeBitSliced8_10ch_X64,
        dmaDecodeBitSliced8_12ch_X64,
        dmaDecodeBitSliced8_14ch_X64,
        dmaDecodeBitSliced8_16ch_X64,
        dmaDecodeBitSliced16_18ch_X64,
        dmaDecodeBitSliced16_20ch_X64,
        dmaDecodeBitSliced16_22ch_X64,
        dmaDecodeBitSliced16_24ch_X64,
        dmaDecodeBitSliced16_26ch_X64,
        dmaDecodeBitSliced16_28ch_X64,
        dmaDecodeBitSliced16_30ch_X64,
        dmaDecodeBitSliced16_32ch_X64,
        dmaEncodeBitSliced8_2ch_X64,
        dmaEncodeBitSliced8_4ch_X64,
        dmaEncodeBitSliced8_6ch_X64,
        dmaEncodeBitSliced8_8ch_X64,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        dmaEncodeBitSliced8_8to10chPair0_X64,
        dmaEncodeBitSliced8_8to10chPair1_X64,
        dmaEncodeBitSliced8_8to10chPair2_X64,
        dmaEncodeBitSliced8_8to10chPair3_X64,
        dmaEncodeBitSliced8_10chSkewed_X64,
    };
    // Skipping null entries leaves an earlier fill in place, so the result for those slots depends
    // on what ran before.
    for (uint32_t i = 0; i < DMA_CONVERTER_SLOTS; i++) {
        if (set[i])
            DMAConverterTable.slot[i] = set[i];
    }
}
