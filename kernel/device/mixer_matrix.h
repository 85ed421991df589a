// The output mix of the DSP family: device output r takes host channel c times
// numerator / denominator. User mode sets it one row at a time; every entry is clamped.
#pragma once

#include "platform/kernel.h"
#include "shared/property_request.h"

inline constexpr ULONG kMixerMatrixSize = 16;
inline constexpr LONG kMixerNumeratorMax = 255;
inline constexpr LONG kMixerDenominatorMax = 0x7FFFFF;

struct MixerEntry {
    LONG mNumerator;
    LONG mDenominator;

    void clamp();
    void init(bool unity);
};
static_assert(sizeof(MixerEntry) == sizeof(OBXMixerEntry));

struct MixerMatrix {
    MixerEntry mRows[kMixerMatrixSize][kMixerMatrixSize];

    void clampRow(ULONG row);
    void clamp();
    void initRow(ULONG row);
    void setIdentity();
    // The payload of OBX_SetMixerData: a channel above 15 becomes 15, the row is clamped.
    static void checkRequest(OBXMixerRowPayload& payload);
};
static_assert(sizeof(MixerMatrix) == kMixerMatrixSize * 128);
