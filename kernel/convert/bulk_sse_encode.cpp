// The SIMD encoders. The wire samples of a frame are split into even and odd channels and their
// bytes spread into the lanes: lanes 0-7 hold one sample byte of the even channels, lanes 8-15 the
// same of the odd ones. Paired with a copy one bit ahead, each gather then gives two successive
// wire bytes of one half.

#include "kernel/convert/bulk_format.h"
#include "kernel/convert/bulk_sse.h"
#include "kernel/convert/dma_members.h"

namespace {

// Wire channels 4r to 4r + 3 in register r; channels the format lacks are 0.
template <typename Wires>
void loadWires(const int32_t* frame, uint32_t carried, __m128i (&wire)[4])
{
    constexpr uint32_t direct = Wires::carries ? 8 : Wires::wireChannels;
    for (uint32_t r = 0; r < 4; r++) {
        if (4 * r + 4 <= direct)
            wire[r] = sse::load(reinterpret_cast<const uint8_t*>(frame + 4 * r));
        else if (4 * r + 2 <= direct)
            wire[r] = sse::loadLow(frame + 4 * r);
        else
            wire[r] = _mm_setzero_si128();
    }
    if constexpr (Wires::carries)
        wire[2] = _mm_set_epi32(0, 0, int32_t(Wires::wire(frame, 9, carried)),
                                int32_t(Wires::wire(frame, 8, carried)));
}

// Bits 31..16 (upper) or 15..0 of four samples of a and four of b, as eight words.
inline __m128i upperWords(__m128i a, __m128i b)
{
    return _mm_packs_epi32(_mm_srai_epi32(a, 16), _mm_srai_epi32(b, 16));
}

inline __m128i lowerWords(__m128i a, __m128i b)
{
    return upperWords(_mm_slli_epi32(a, 16), _mm_slli_epi32(b, 16));
}

// Sample bytes 3, 2 and 1 of the frame, even channels in lanes 0-7, odd ones in lanes 8-15.
void sampleBytes(const __m128i (&wire)[4], __m128i (&bytes)[3])
{
    __m128i a = _mm_shuffle_epi32(wire[0], _MM_SHUFFLE(3, 1, 2, 0));
    __m128i b = _mm_shuffle_epi32(wire[1], _MM_SHUFFLE(3, 1, 2, 0));
    __m128i c = _mm_shuffle_epi32(wire[2], _MM_SHUFFLE(3, 1, 2, 0));
    __m128i d = _mm_shuffle_epi32(wire[3], _MM_SHUFFLE(3, 1, 2, 0));
    __m128i even0 = _mm_unpacklo_epi64(a, b), odd0 = _mm_unpackhi_epi64(a, b);
    __m128i even1 = _mm_unpacklo_epi64(c, d), odd1 = _mm_unpackhi_epi64(c, d);
    __m128i evenUpper = upperWords(even0, even1), oddUpper = upperWords(odd0, odd1);
    __m128i evenLower = lowerWords(even0, even1), oddLower = lowerWords(odd0, odd1);
    bytes[0] = sse::packWordBytes(evenUpper, oddUpper, 1);
    bytes[1] = sse::packWordBytes(evenUpper, oddUpper, 0);
    bytes[2] = sse::packWordBytes(evenLower, oddLower, 1);
}

// Eight wire bytes of one half from one sample byte of its channels (in lanes 0-7).
inline uint64_t wireBytes(__m128i pair)
{
    uint64_t bytes = 0;
    for (uint32_t i = 0; i < 4; i++) {
        bytes |= uint64_t(sse::gather(pair)) << (16 * i);
        pair = _mm_slli_epi16(pair, 2);
    }
    return bytes;
}

void encodeFrame(const __m128i (&wire)[4], uint8_t* frame)
{
    __m128i bytes[3];
    sampleBytes(wire, bytes);
    for (uint32_t g = 0; g < 3; g++) {
        __m128i ahead = sse::nextBit(bytes[g]);
        uint64_t even = wireBytes(_mm_unpacklo_epi64(bytes[g], ahead));
        uint64_t odd = wireBytes(_mm_unpackhi_epi64(bytes[g], ahead));
        __builtin_memcpy(frame + 8 * g, &even, sizeof even);
        __builtin_memcpy(frame + BULK_OUT_ODD_BYTES + 8 * g, &odd, sizeof odd);
    }
}

template <typename Wires>
uint32_t encodeBitSliced(DMAConverterArgs* args)
{
    constexpr uint32_t count = bulkEncodedHostBytes(Wires::hostChannels);
    if (!args || !args->destination)
        return count;
    auto* packet = static_cast<uint8_t*>(args->destination);
    const auto* host = static_cast<const int32_t*>(args->source);
    if (!host) {
        for (uint32_t i = 0; i < BULK_OUT_SAMPLE_BYTES; i += 16)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(packet + i), _mm_setzero_si128());
        return count;
    }
    uint32_t carried = Wires::carries ? loadCarried(*args) : 0;
    for (uint32_t f = 0; f < BULK_OUT_FRAMES; f++) {
        const int32_t* frame = host + f * Wires::hostChannels;
        __m128i wire[4];
        loadWires<Wires>(frame, carried, wire);
        carried = Wires::carry(frame, carried);
        encodeFrame(wire, packet + f * BULK_OUT_FRAME_BYTES);
    }
    if (Wires::carries)
        storeCarried(*args, carried);
    return count;
}

} // namespace

// clang-format off
constinit const DMAConverterFunc dmaEncodeBitSliced8_2ch_SSE = encodeBitSliced<DirectWires<2>>;
constinit const DMAConverterFunc dmaEncodeBitSliced8_4ch_SSE = encodeBitSliced<DirectWires<4>>;
constinit const DMAConverterFunc dmaEncodeBitSliced8_6ch_SSE = encodeBitSliced<DirectWires<6>>;
constinit const DMAConverterFunc dmaEncodeBitSliced8_8ch_SSE = encodeBitSliced<DirectWires<8>>;
constinit const DMAConverterFunc dmaEncodeBitSliced8_10ch_SSE = encodeBitSliced<DirectWires<10>>;
constinit const DMAConverterFunc dmaEncodeBitSliced8_12ch_SSE = encodeBitSliced<DirectWires<12>>;
constinit const DMAConverterFunc dmaEncodeBitSliced8_14ch_SSE = encodeBitSliced<DirectWires<14>>;
constinit const DMAConverterFunc dmaEncodeBitSliced8_16ch_SSE = encodeBitSliced<DirectWires<16>>;
constinit const DMAConverterFunc dmaEncodeBitSliced8_8to10chPair0_SSE = encodeBitSliced<MirroredPairWires<0>>;
constinit const DMAConverterFunc dmaEncodeBitSliced8_8to10chPair1_SSE = encodeBitSliced<MirroredPairWires<1>>;
constinit const DMAConverterFunc dmaEncodeBitSliced8_8to10chPair2_SSE = encodeBitSliced<MirroredPairWires<2>>;
constinit const DMAConverterFunc dmaEncodeBitSliced8_8to10chPair3_SSE = encodeBitSliced<MirroredPairWires<3>>;
constinit const DMAConverterFunc dmaEncodeBitSliced8_10chSkewed_SSE = encodeBitSliced<SkewedPairWires>;
// clang-format on
