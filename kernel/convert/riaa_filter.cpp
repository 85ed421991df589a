// The RIAA filter steps, both channels of the pair at once in the two lanes of an SSE2 register.
// Runs on the device's real-time thread between the table's save and restore hooks.

#include "kernel/convert/riaa_filter.h"

#include <emmintrin.h>

namespace {

// The feedback coefficients are added: H(z) = (1 + b1/z + .. + b4/z^4) / (1 - a1/z - .. - a4/z^4).
constexpr RiaaCoefficients RIAA_SETS[] = {
    {44100,
     false,
     1132462.08,
     {1.0688158831, -0.8623682338, -0.9311841169, 0},
     {0.7287365434, 0.9981248151, -0.7306117283, 0}},
    {44100,
     true,
     483938.79552,
     {2.0349993445, 0.1049980335, -1.8950019665, -0.9650006555},
     {0.75031045, 1.089753595, -0.75086336, -0.090306504}},
    {48000,
     false,
     1048576.0,
     {1.063397792, -0.873204416, -0.936602208, 0},
     {0.7483994931, 0.9984012021, -0.749998291, 0}},
    {48000,
     true,
     484274.33984,
     {2.032200911, 0.096602733, -1.903397267, -0.967799089},
     {0.667873563, 1.171989885, -0.668382568, -0.172498891}},
    {88200,
     false,
     437969.22368,
     {1.0349993445, -0.930001311, -0.9650006555, 0},
     {0.8557748235, 0.9994998397, -0.8562749838, 0}},
    {96000,
     false,
     403911.4752,
     {1.0322009111, -0.9355981778, -0.9677990889, 0},
     {0.8667859301, 0.999575444, -0.8672104861, 0}},
};

constexpr double SAMPLE_MIN = -8388608.0;
constexpr double SAMPLE_MAX = 8388607.0;

// The filter state of one call, kept in registers and written back at the end.
struct FilterState {
    __m128d x[4];
    __m128d y[4];
};

inline __m128d load(const double (&pair)[2])
{
    return _mm_load_pd(pair);
}

FilterState loadState(const TgQuadPoleFilterBlock& d)
{
    FilterState s;
    for (int i = 0; i < 4; i++) {
        s.x[i] = load(d.inputHistory[i]);
        s.y[i] = load(d.outputHistory[i]);
    }
    return s;
}

void storeState(TgQuadPoleFilterBlock& d, const FilterState& s)
{
    for (int i = 0; i < 4; i++) {
        _mm_store_pd(d.inputHistory[i], s.x[i]);
        _mm_store_pd(d.outputHistory[i], s.y[i]);
    }
}

// One step with the scaled input pair; the sums run in the stated order, left to right.
__m128d step(const TgQuadPoleFilterBlock& d, FilterState& s, __m128d x)
{
    __m128d sum = x;
    for (int i = 0; i < 4; i++)
        sum = _mm_add_pd(sum, _mm_mul_pd(load(d.b[i]), s.x[i]));
    for (int i = 0; i < 4; i++)
        sum = _mm_add_pd(sum, _mm_mul_pd(load(d.a[i]), s.y[i]));
    s.x[3] = s.x[2];
    s.x[2] = s.x[1];
    s.x[1] = s.x[0];
    s.x[0] = x;
    s.y[3] = s.y[2];
    s.y[2] = s.y[1];
    s.y[1] = s.y[0];
    s.y[0] = sum;
    return sum;
}

// Limited in double before the conversion, which rounds to nearest, ties to even: the same
// result as limiting the integer, and a value beyond 32 bits cannot wrap to the other sign.
void storePair(const TgQuadPoleFilterBlock& d, __m128d y, int32_t* out)
{
    y = _mm_mul_pd(y, load(d.gain));
    y = _mm_min_pd(_mm_max_pd(y, _mm_set1_pd(SAMPLE_MIN)), _mm_set1_pd(SAMPLE_MAX));
    __m128i sample = _mm_slli_epi32(_mm_cvtpd_epi32(y), 8);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), sample);
}

__m128d readPair(const TgQuadPoleFilterBlock& d, const int32_t* in)
{
    __m128d x = _mm_cvtepi32_pd(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(in)));
    return _mm_div_pd(x, load(d.inputDivisor));
}

// The block, or null when the record cannot be filtered: a missing pointer, a misaligned block,
// or a channel count that holds no pair.
TgQuadPoleFilterBlock* usableBlock(const TgQuadPoleFilterData* record)
{
    if (!record || !record->input || !record->output || !record->data)
        return nullptr;
    if (reinterpret_cast<uintptr_t>(record->data) % 16 || record->data->channels < 2)
        return nullptr;
    return record->data;
}

template <bool UpSampling>
void filterPairs(TgQuadPoleFilterData* record)
{
    TgQuadPoleFilterBlock* d = usableBlock(record);
    if (!d)
        return;
    const int32_t channels = d->channels;
    const int32_t frames = record->count / channels;
    FilterState s = loadState(*d);
    const int32_t* in = record->input;
    int32_t* out = record->output;
    for (int32_t f = 0; f < frames; f++, in += channels, out += channels) {
        __m128d y = step(*d, s, readPair(*d, in));
        if (UpSampling)
            y = step(*d, s, _mm_setzero_pd());
        storePair(*d, y, out);
    }
    storeState(*d, s);
}

} // namespace

void TgQuadPoleFilterData::alignData(TgQuadPoleFilterData* record)
{
    uintptr_t at = reinterpret_cast<uintptr_t>(record->room);
    record->data = reinterpret_cast<TgQuadPoleFilterBlock*>((at + 15) & ~uintptr_t(15));
}

const RiaaCoefficients* riaaCoefficients(uint32_t rate, bool upsample)
{
    bool upsamplingRate = rate == 44100 || rate == 48000;
    for (const RiaaCoefficients& set : RIAA_SETS) {
        if (set.rate == rate && set.upsampling == (upsample && upsamplingRate))
            return &set;
    }
    return nullptr;
}

void TgQuadPoleFilterFunction_SSE(TgQuadPoleFilterData* record)
{
    filterPairs<false>(record);
}

void TgQuadPoleFilterFunction_UpSampling_SSE(TgQuadPoleFilterData* record)
{
    filterPairs<true>(record);
}
