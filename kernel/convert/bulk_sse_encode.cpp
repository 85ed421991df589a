// The SIMD encoders. The bytes of the wire samples of a frame are regrouped so that eight lanes
// hold one sample byte of the even (or odd) channels, channel 2k (or 2k + 1) in lane k; beside a
// copy of them one bit ahead, each gather gives two successive wire bytes of that half.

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

// The bytes of the 16 wire samples regrouped by sample byte: out[0] holds byte 0 of the even
// channels in lanes 0-7 and byte 1 of them in lanes 8-15, out[1] bytes 2 and 3 of the even
// channels, out[2] and out[3] the same of the odd channels. Three rounds of interleaving.
void sampleBytes(const __m128i (&wire)[4], __m128i (&out)[4])
{
    __m128i t0 = _mm_unpacklo_epi8(wire[0], wire[2]), t1 = _mm_unpackhi_epi8(wire[0], wire[2]);
    __m128i t2 = _mm_unpacklo_epi8(wire[1], wire[3]), t3 = _mm_unpackhi_epi8(wire[1], wire[3]);
    __m128i u0 = _mm_unpacklo_epi8(t0, t2), u1 = _mm_unpackhi_epi8(t0, t2);
    __m128i u2 = _mm_unpacklo_epi8(t1, t3), u3 = _mm_unpackhi_epi8(t1, t3);
    out[0] = _mm_unpacklo_epi8(u0, u2);
    out[1] = _mm_unpackhi_epi8(u0, u2);
    out[2] = _mm_unpacklo_epi8(u1, u3);
    out[3] = _mm_unpackhi_epi8(u1, u3);
}

// Lanes 0-7 of pair hold one sample byte of the channels of a half, lanes 8-15 the same one bit
// ahead: each gather gives two successive wire bytes, eight of them in four gathers.
inline void putWireBytes(__m128i pair, uint8_t* wire)
{
    for (uint32_t i = 0; i < 4; i++) {
        uint16_t bytes = uint16_t(sse::gather(pair));
        __builtin_memcpy(wire + 2 * i, &bytes, sizeof bytes);
        pair = _mm_slli_epi16(pair, 2);
    }
}

// Eight wire bytes of a half from the sample byte of its channels in the upper or lower half of v.
inline void putGroup(__m128i v, bool upper, uint8_t* wire)
{
    __m128i ahead = sse::nextBit(v);
    putWireBytes(upper ? _mm_unpackhi_epi64(v, ahead) : _mm_unpacklo_epi64(v, ahead), wire);
}

void encodeFrame(const __m128i (&wire)[4], uint8_t* frame)
{
    __m128i bytes[4];
    sampleBytes(wire, bytes);
    for (uint32_t half = 0; half < 2; half++) {
        uint8_t* out = frame + half * BULK_OUT_ODD_BYTES;
        putGroup(bytes[2 * half + 1], true, out);
        putGroup(bytes[2 * half + 1], false, out + 8);
        putGroup(bytes[2 * half], true, out + 16);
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
