// The SIMD decoders. Each run of 8 planes of one half is an 8 by 8 bit matrix (for 16-bit lanes,
// the low or the high bytes of 8 plane words); mirrored in the 64-bit halves of a register, each
// of its bytes holds 8 bits of one channel. The bytes are then interleaved into host samples.

#include "kernel/convert/bulk_format.h"
#include "kernel/convert/bulk_sse.h"
#include "kernel/convert/dma_members.h"

namespace {

// Bits 31..16 of eight host samples, from sample bytes 3 (lower half) and 2 (upper half).
inline __m128i upperWords(__m128i high)
{
    return _mm_unpacklo_epi8(_mm_srli_si128(high, 8), high);
}

// The sample bytes of up to 16 channels, 2k + half in byte 7 - k of a half: even and odd hold
// bytes 3 and 2 of their half's channels, low byte 1 of the even and then of the odd ones.
struct SampleBytes {
    __m128i even;
    __m128i odd;
    __m128i low;
};

// Writes Channels host samples: bytes 3, 2 and 1 of the even channels interleaved with those of
// the odd channels, byte 0 clear. The channels come in reverse order from the mirror: each result
// of the interleave holds channels 4r + 2, 4r + 3, 4r, 4r + 1 and has its halves swapped.
template <uint32_t Channels>
void writeSamples(const SampleBytes& bytes, uint32_t* host)
{
    const __m128i zero = _mm_setzero_si128();
    __m128i evenLow = _mm_unpacklo_epi8(zero, bytes.low),
            oddLow = _mm_unpackhi_epi8(zero, bytes.low);
    __m128i evenHigh = upperWords(bytes.even), oddHigh = upperWords(bytes.odd);
    __m128i evens[2] = {_mm_unpackhi_epi16(evenLow, evenHigh),
                        _mm_unpacklo_epi16(evenLow, evenHigh)};
    __m128i odds[2] = {_mm_unpackhi_epi16(oddLow, oddHigh), _mm_unpacklo_epi16(oddLow, oddHigh)};
    for (uint32_t r = 0; r < 4 && 4 * r < Channels; r++) {
        __m128i out = r % 2 ? _mm_unpacklo_epi32(evens[r / 2], odds[r / 2])
                            : _mm_unpackhi_epi32(evens[r / 2], odds[r / 2]);
        out = _mm_shuffle_epi32(out, _MM_SHUFFLE(1, 0, 3, 2));
        if (4 * r + 4 <= Channels)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(host + 4 * r), out);
        else
            _mm_storel_epi64(reinterpret_cast<__m128i*>(host + 4 * r), out);
    }
}

// 8-bit lanes: units 0-15 and 32-47 hold planes 0-15 of the two halves, 16-23 and 48-55 the rest.
SampleBytes bytePlanes(const uint8_t* frame)
{
    constexpr uint32_t odd = BULK_IN_ODD_UNITS;
    __m128i low = _mm_unpacklo_epi64(sse::loadLow(frame + 16), sse::loadLow(frame + odd + 16));
    return {sse::mirrorBits(sse::load(frame)), sse::mirrorBits(sse::load(frame + odd)),
            sse::mirrorBits(low)};
}

// 16-bit lanes: byte set 0 (the low bytes of the words) holds channels 0-15, set 1 16-31.
SampleBytes wordPlanes(const uint8_t* frame, uint32_t set)
{
    auto planes = [frame, set](uint32_t a, uint32_t b) {
        return sse::mirrorBits(
            sse::packWordBytes(sse::load(frame + 2 * a), sse::load(frame + 2 * b), set));
    };
    constexpr uint32_t odd = BULK_IN_ODD_UNITS;
    return {planes(0, 8), planes(odd, odd + 8), planes(16, odd + 16)};
}

template <typename Unit, uint32_t Channels>
void decodeFrame(const uint8_t* frame, uint32_t* host)
{
    if constexpr (sizeof(Unit) == 1) {
        writeSamples<Channels>(bytePlanes(frame), host);
    } else {
        writeSamples<16>(wordPlanes(frame, 0), host);
        writeSamples<Channels - 16>(wordPlanes(frame, 1), host + 16);
    }
}

template <typename Unit, uint32_t Channels>
uint32_t decodeBitSliced(DMAConverterArgs* args)
{
    return walkDecoder<Unit, Channels>(args, [](const uint8_t* frame, uint32_t* host) {
        decodeFrame<Unit, Channels>(frame, host);
    });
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
