// SSE2 building blocks of the SIMD set. A byte-sign gather (movemask) collects the top bit of the
// 16 byte lanes of a register; the encoders arrange sample bytes in the lanes so that one gather
// yields two finished wire bytes.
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

inline uint32_t gather(__m128i v)
{
    return uint32_t(_mm_movemask_epi8(v));
}

// The top bit of every byte takes the next bit down.
inline __m128i nextBit(__m128i v)
{
    return _mm_add_epi8(v, v);
}

} // namespace sse
