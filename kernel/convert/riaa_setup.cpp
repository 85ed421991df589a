// Setting up a phono filter instance, at passive level during configuration. Configuration drops
// the device's filter functions first, so its real-time thread does not run them meanwhile.

#include "platform/kernel.h"

#include "kernel/convert/dma_converter.h"
#include "kernel/convert/riaa_filter.h"

namespace {

constexpr int32_t LEVEL_SSE2_FILTERS = 4;
constexpr double INPUT_DIVISOR = 2147483648.0;

void setPair(double (&pair)[2], double value)
{
    pair[0] = value;
    pair[1] = value;
}

void loadCoefficients(TgQuadPoleFilterBlock& d, const RiaaCoefficients* set)
{
    setPair(d.gain, set ? set->gain : 0);
    for (int i = 0; i < 4; i++) {
        setPair(d.b[i], set ? set->b[i] : 0);
        setPair(d.a[i], set ? set->a[i] : 0);
    }
}

void clearHistory(TgQuadPoleFilterBlock& d)
{
    for (int i = 0; i < 4; i++) {
        setPair(d.inputHistory[i], 0);
        setPair(d.outputHistory[i], 0);
    }
}

// The filter function for a set: the up-sampling one at twice the rate. Every x86-64 processor
// has the SSE2 level that both need.
TgQuadPoleFilterFunction filterFunction(const RiaaCoefficients& set)
{
    if (!isProcessorLevelSupported(LEVEL_SSE2_FILTERS)) {
        DbgPrint("NO SSE2\n");
        return nullptr;
    }
    if (set.upsampling) {
        DbgPrint("TgQuadPoleFilterFunction_UpSampling_SSE\n");
        return TgQuadPoleFilterFunction_UpSampling_SSE;
    }
    DbgPrint("TgQuadPoleFilterFunction_SSE\n");
    return TgQuadPoleFilterFunction_SSE;
}

} // namespace

TgQuadPoleFilterFunction TgQuadPoleFilterData::createRIAA(TgQuadPoleFilterData* record,
                                                          uint32_t rate, int32_t channels,
                                                          bool upsample)
{
    DbgPrint("TgQuadPoleFilterData::createRIAA freq:%d chan:%d\n", int(rate), int(channels));
    alignData(record);
    TgQuadPoleFilterBlock& d = *record->data;
    setPair(d.inputDivisor, INPUT_DIVISOR);
    d.channels = channels;
    if (channels < 2)
        return nullptr;
    const RiaaCoefficients* set = riaaCoefficients(rate, upsample);
    loadCoefficients(d, set);
    if (!set)
        return nullptr;
    clearHistory(d);
    return filterFunction(*set);
}
