// The SIMD decoders. The 24 planes of a half are placed in the byte lanes in reverse order, the
// first 16 in one register and the last 8 of both halves in a third; with bit k of every plane at
// the top of its lane, three gathers give all 24 bits of channels 2k and 2k + 1.

#include "kernel/convert/bulk_format.h"
#include "kernel/convert/bulk_sse.h"
#include "kernel/convert/dma_members.h"

namespace {

// Lane i of even and odd holds plane 15 - i of its half; lane i of low holds plane 23 - i of the
// odd half, lane 8 + i plane 23 - i of the even half.
struct Planes {
    __m128i even;
    __m128i odd;
    __m128i low;
};

Planes bytePlanes(const uint8_t* frame)
{
    __m128i low =
        _mm_unpacklo_epi64(sse::loadLow(frame + BULK_IN_ODD_UNITS + 16), sse::loadLow(frame + 16));
    return {sse::reverseBytes(sse::load(frame)), sse::reverseBytes(sse::load(frame + 32)),
            sse::reverseBytesInHalves(low)};
}

// Set 0 holds the planes of channels 0-15 (the low bytes of the words), set 1 those of 16-31.
Planes wordPlanes(const uint8_t* frame, uint32_t set)
{
    auto words = [frame](uint32_t unit) { return sse::reverseWords(sse::load(frame + 2 * unit)); };
    constexpr uint32_t odd = BULK_IN_ODD_UNITS;
    return {sse::packWordBytes(words(8), words(0), set),
            sse::packWordBytes(words(odd + 8), words(odd), set),
            sse::packWordBytes(words(odd + 16), words(16), set)};
}

// Channels 2k and 2k + 1 for k < Bits, from the planes' bit k.
template <uint32_t Bits>
void gatherChannels(Planes p, uint32_t* host)
{
    p.even = _mm_slli_epi64(p.even, 8 - Bits);
    p.odd = _mm_slli_epi64(p.odd, 8 - Bits);
    p.low = _mm_slli_epi64(p.low, 8 - Bits);
    for (uint32_t k = Bits; k-- > 0;) {
        uint32_t low = sse::gather(p.low);
        host[2 * k] = sse::gather(p.even) << 16 | (low & 0xFF00);
        host[2 * k + 1] = sse::gather(p.odd) << 16 | (low & 0xFF) << 8;
        p.even = sse::nextBit(p.even);
        p.odd = sse::nextBit(p.odd);
        p.low = sse::nextBit(p.low);
    }
}

template <typename Unit, uint32_t Channels>
void decodeFrame(const uint8_t* frame, uint32_t* host)
{
    constexpr uint32_t bits = Channels / 2;
    if constexpr (sizeof(Unit) == 1) {
        gatherChannels<bits>(bytePlanes(frame), host);
    } else {
        gatherChannels<8>(wordPlanes(frame, 0), host);
        gatherChannels<bits - 8>(wordPlanes(frame, 1), host + 16);
    }
}

template <typename Unit, uint32_t Channels>
uint32_t decodeBitSliced(DMAConverterArgs* args)
{
    constexpr uint32_t count = bulkDecodedSamples<Unit>(Channels);
    if (!args || !args->destination)
        return count;
    auto* host = static_cast<uint32_t*>(args->destination);
    const auto* packet = static_cast<const uint8_t*>(args->source);
    if (!packet) {
        for (uint32_t i = 0; i < count; i++)
            host[i] = 0;
        return count;
    }
    for (uint32_t f = 0; f < bulkInFrames<Unit>; f++)
        decodeFrame<Unit, Channels>(packet + f * BULK_IN_FRAME_UNITS * sizeof(Unit),
                                    host + f * Channels);
    return count;
}

} // namespace

// clang-format off
constinit const DMAConverterFunc dmaDecodeBitSliced8_2ch_SSE = decodeBitSliced<uint8_t, 2>;
constinit const DMAConverterFunc dmaDecodeBitSliced8_4ch_SSE = decodeBitSliced<uint8_t, 4>;
constinit const DMAConverterFunc dmaDecodeBitSliced8_6ch_SSE = decodeBitSliced<uint8_t, 6>;
constinit const DMAConverterFunc dmaDecodeBitSliced8_8ch_SSE = decodeBitSliced<uint8_t, 8>;
constinit const DMAConverterFunc dmaDecodeBitSliced8_10ch_SSE = decodeBitSliced<uint8_t, 10>;
constinit const DMAConverterFunc dmaDecodeBitSliced8_12ch_SSE = decodeBitSliced<uint8_t, 12>;
constinit const DMAConverterFunc dmaDecodeBitSliced8_14ch_SSE = decodeBitSliced<uint8_t, 14>;
constinit const DMAConverterFunc dmaDecodeBitSliced8_16ch_SSE = decodeBitSliced<uint8_t, 16>;
constinit const DMAConverterFunc dmaDecodeBitSliced16_18ch_SSE = decodeBitSliced<uint16_t, 18>;
constinit const DMAConverterFunc dmaDecodeBitSliced16_20ch_SSE = decodeBitSliced<uint16_t, 20>;
constinit const DMAConverterFunc dmaDecodeBitSliced16_22ch_SSE = decodeBitSliced<uint16_t, 22>;
constinit const DMAConverterFunc dmaDecodeBitSliced16_24ch_SSE = decodeBitSliced<uint16_t, 24>;
constinit const DMAConverterFunc dmaDecodeBitSliced16_26ch_SSE = decodeBitSliced<uint16_t, 26>;
constinit const DMAConverterFunc dmaDecodeBitSliced16_28ch_SSE = decodeBitSliced<uint16_t, 28>;
constinit const DMAConverterFunc dmaDecodeBitSliced16_30ch_SSE = decodeBitSliced<uint16_t, 30>;
constinit const DMAConverterFunc dmaDecodeBitSliced16_32ch_SSE = decodeBitSliced<uint16_t, 32>;
// clang-format on
