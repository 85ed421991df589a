// The RIAA phono playback filter: 4 zeros and 4 poles in double precision on one pair of input
// channels, with fixed coefficients for 44.1, 48, 88.2 and 96 kHz. At 44.1 and 48 kHz the
// up-sampling form runs two steps per frame, the second with a zero input.
#pragma once

#include <cstdint>

// Every pair is two doubles, the first for the pair's first channel; all pairs lie on 16-byte
// boundaries, so each is one aligned SSE2 load or store.
struct TgQuadPoleFilterBlock {
    double inputHistory[4][2];  // x[n], x[n-1], x[n-2], x[n-3] after a step, scaled to -1..1
    double outputHistory[4][2]; // y[n] .. y[n-3]
    double b[4][2];             // numerator b1..b4, each twice
    double a[4][2];             // feedback a1..a4, added
    double gain[2];             // output in 24-bit units
    double inputDivisor[2];     // 2^31
    int32_t channels;           // samples per host frame
};

struct TgQuadPoleFilterData;
using TgQuadPoleFilterFunction = void (*)(TgQuadPoleFilterData* record);

// What the caller sets before each call: input, output (may equal input) and count, which is
// frames times channels. Only the first two samples of each frame are read and written.
struct TgQuadPoleFilterArgs {
    TgQuadPoleFilterBlock* data;
    int32_t* input;
    int32_t* output;
    int32_t count;
};

struct TgQuadPoleFilterData : TgQuadPoleFilterArgs {
    unsigned char room[sizeof(TgQuadPoleFilterBlock) + 15];

    // Points data at the first 16-byte boundary in the room.
    static void alignData(TgQuadPoleFilterData* record);

    // Loads the coefficients for the rate, clears the history and answers the filter function, or
    // null for fewer than 2 channels and for other rates.
    static TgQuadPoleFilterFunction createRIAA(TgQuadPoleFilterData* record, uint32_t rate,
                                               int32_t channels, bool upsample);
};

void TgQuadPoleFilterFunction_SSE(TgQuadPoleFilterData* record);
void TgQuadPoleFilterFunction_UpSampling_SSE(TgQuadPoleFilterData* record);

// The coefficient set of a rate (upsample only matters at 44.1 and 48 kHz), or null.
struct RiaaCoefficients {
    uint32_t rate;
    bool upsampling;
    double gain;
    double b[4];
    double a[4];
};
const RiaaCoefficients* riaaCoefficients(uint32_t rate, bool upsample);
