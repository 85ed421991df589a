// SSE2 building blocks of the SIMD set: the bit-matrix mirror that turns plane bytes into sample
// bytes and back.
#pragma once

#include <emmintrin.h>

#include <cstdint>

namespace sse {

inline __m128i load(const uint8_t* p)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

inline __m128i loadLow(const void* p)
{
    return _mm_loadl_epi64(static_cast<const __m128i*>(p));
}

// The low (set 0) or high (set 1) bytes of the words of a and then of b.
inline __m128i packWordBytes(__m128i a, __m128i b, uint32_t set)
{
    if (set)
        return _mm_packus_epi16(_mm_srli_epi16(a, 8), _mm_srli_epi16(b, 8));
    const __m128i low = _mm_set1_epi16(0xFF);
    return _mm_packus_epi16(_mm_and_si128(a, low), _mm_and_si128(b, low));
}

// Mirrors the 8 by 8 bit matrix in each 64-bit half (byte r is row r, bit c column c) about its
// anti-diagonal: afterwards bit 7 - r of byte 7 - c is what bit c of byte r was. Eight planes
// become the sample bytes of eight channels, channel bit k in byte 7 - k with the first plane at
// the top; eight such sample bytes become the planes again. Three rounds of exchanging blocks.
inline __m128i exchange(__m128i x, int shift, int64_t mask)
{
    __m128i t = _mm_and_si128(_mm_xor_si128(x, _mm_slli_epi64(x, shift)), _mm_set1_epi64x(mask));
    return _mm_xor_si128(x, _mm_xor_si128(t, _mm_srli_epi64(t, shift)));
}

inline __m128i mirrorBits(__m128i planes)
{
    // The first round exchanges the two 4 by 4 corners off the anti-diagonal, 36 bits apart.
    __m128i t = _mm_xor_si128(planes, _mm_slli_epi64(planes, 36));
    t = _mm_and_si128(_mm_xor_si128(t, _mm_srli_epi64(planes, 36)),
                      _mm_set1_epi64x(int64_t(0xF0F0F0F00F0F0F0F)));
    __m128i x = exchange(_mm_xor_si128(planes, t), 18, int64_t(0xCCCC0000CCCC0000));
    return exchange(x, 9, int64_t(0xAA00AA00AA00AA00));
}

} // namespace sse
