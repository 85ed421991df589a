// The six-channel output mix of the DSP family through the matrix that user mode sets.
#include "kernel/device/kx_device.h"

namespace {

constexpr ULONG kMatrixChannels = 6;
constexpr int64_t kSampleMinimum = -0x800000;
constexpr int64_t kSampleMaximum = 0x7FFFFF;

// 24-bit value to a left-aligned 32-bit sample, clipped.
int32_t clipToWord(int64_t value)
{
    if (value < kSampleMinimum)
        return INT32_MIN;
    if (value > kSampleMaximum)
        return 0x7FFFFF00;
    return int32_t(value) * 256;
}

} // namespace

// Real-time thread. The matrix is changed by the property request under the device mutex while
// this runs: each entry is read once, and every stored denominator is at least 1. The six
// terms are summed in 64 bits, so that loud inputs clip instead of wrapping around.
const int32_t* KxDevice::applyOutputMatrix(const int32_t* source, ULONG frames)
{
    if (!mpMixBuffer2 || !source)
        return nullptr;
    ULONG most = kMixBufferBytes / sizeof(int32_t) / kMatrixChannels;
    frames = frames > most ? most : frames;
    for (ULONG f = 0; f < frames; ++f) {
        const int32_t* in = source + f * kMatrixChannels;
        int32_t* out = mpMixBuffer2 + f * kMatrixChannels;
        for (ULONG row = 0; row < kMatrixChannels; ++row) {
            int64_t sum = 0;
            for (ULONG column = 0; column < kMatrixChannels; ++column) {
                MixerEntry entry = mMixerMatrix.mRows[row][column];
                LONG denominator = entry.mDenominator > 0 ? entry.mDenominator : 1;
                sum += int64_t(in[column]) * entry.mNumerator / denominator;
            }
            out[row] = clipToWord(sum);
        }
    }
    return mpMixBuffer2;
}
