// The SIMD encoders. The bytes of the wire samples of a frame are regrouped so that each 64-bit
// half of a register holds one sample byte of the 8 channels of a half; mirrored as an 8 by 8 bit
// matrix, the half holds 8 wire bytes.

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

// The bytes of 16 samples regrouped by sample byte: first01 holds byte 0 of the samples at even
// positions in lanes 0-7 and byte 1 of them in lanes 8-15, first23 their bytes 2 and 3; second01
// and second23 the same of the samples at odd positions. Three rounds of interleaving.
void sampleBytes(const __m128i (&wire)[4], __m128i& first01, __m128i& first23, __m128i& second01,
                 __m128i& second23)
{
    __m128i t0 = _mm_unpacklo_epi8(wire[0], wire[2]), t1 = _mm_unpackhi_epi8(wire[0], wire[2]);
    __m128i t2 = _mm_unpacklo_epi8(wire[1], wire[3]), t3 = _mm_unpackhi_epi8(wire[1], wire[3]);
    __m128i u0 = _mm_unpacklo_epi8(t0, t2), u1 = _mm_unpackhi_epi8(t0, t2);
    __m128i u2 = _mm_unpacklo_epi8(t1, t3), u3 = _mm_unpackhi_epi8(t1, t3);
    first01 = _mm_unpacklo_epi8(u0, u2);
    first23 = _mm_unpackhi_epi8(u0, u2);
    second01 = _mm_unpacklo_epi8(u1, u3);
    second23 = _mm_unpackhi_epi8(u1, u3);
}

inline void store(uint8_t* p, __m128i v)
{
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

inline __m128i swapHalves(__m128i v)
{
    return _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2));
}

// The wire channels in reverse order, so that the regrouped sample bytes hold channel bit k of a
// half in byte 7 - k, as the mirror wants them; reversing turns the odd channels into the first
// of each pair.
void encodeFrame(const __m128i (&wire)[4], uint8_t* frame)
{
    __m128i reversed[4];
    for (uint32_t r = 0; r < 4; r++)
        reversed[r] = _mm_shuffle_epi32(wire[3 - r], _MM_SHUFFLE(0, 1, 2, 3));
    __m128i odd[2], even[2];
    sampleBytes(reversed, odd[0], odd[1], even[0], even[1]);
    // Bytes 3 and 2 give wire bytes 0-15 of a half, byte 1 of both halves wire bytes 16-23.
    __m128i evenPlanes = swapHalves(sse::mirrorBits(even[1]));
    __m128i oddPlanes = swapHalves(sse::mirrorBits(odd[1]));
    __m128i lastPlanes = sse::mirrorBits(_mm_unpackhi_epi64(even[0], odd[0]));
    store(frame, evenPlanes);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(frame + 16), lastPlanes);
    store(frame + BULK_OUT_ODD_BYTES, oddPlanes);
    _mm_storeh_pd(reinterpret_cast<double*>(frame + BULK_OUT_ODD_BYTES + 16),
                  _mm_castsi128_pd(lastPlanes));
}

template <typename Wires>
uint32_t encodeBitSliced(DMAConverterArgs* args)
{
    return walkEncoder<Wires>(args, [](const int32_t* host, uint32_t carried, uint8_t* frame) {
        __m128i wire[4];
        loadWires<Wires>(host, carried, wire);
        encodeFrame(wire, frame);
    });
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
