// The six-by-six output gain matrix of product 0644:8041, between the clients' sum and the
// encoder. Real-time thread, or the OUT completion of the pure mode.
#include "kernel/device/kx_device.h"

namespace {

constexpr int64_t kSample24Min = -0x800000;
constexpr int64_t kSample24Max = 0x7FFFFF;
constexpr int32_t kClippedHigh = 0x7FFFFF00;

// Each term in 64 bits, so that a loud sample times a large numerator cannot wrap before the sum
// is clipped.
int32_t clipLeftAligned(int64_t value)
{
    if (value < kSample24Min) {
        return INT32_MIN;
    }
    if (value > kSample24Max) {
        return kClippedHigh;
    }
    return static_cast<int32_t>(static_cast<uint32_t>(value) << 8);
}

} // namespace

const int32_t* KxDevice::applyOutputMatrix(const int32_t* source, ULONG frames)
{
    constexpr ULONG n = kOutputMatrixChannels;
    const ULONG limit = kMixBufferBytes / sizeof(int32_t) / n;
    frames = frames < limit ? frames : limit;
    for (ULONG frame = 0; frame < frames; ++frame) {
        const int32_t* in = source + frame * n;
        int32_t* out = mpMixBuffer2 + frame * n;
        for (ULONG row = 0; row < n; ++row) {
            int64_t sum = 0;
            for (ULONG column = 0; column < n; ++column) {
                const MixerEntry& entry = mMixerMatrix.mRows[row][column];
                int64_t denominator = entry.mDenominator > 0 ? entry.mDenominator : 1;
                sum += static_cast<int64_t>(in[column]) * entry.mNumerator / denominator;
            }
            out[row] = clipLeftAligned(sum);
        }
    }
    return mpMixBuffer2;
}
