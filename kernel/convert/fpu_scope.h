// The floating-point and SIMD state of the caller, saved at most once for a batch of conversions
// or filter calls and restored when the scope ends, on the same thread.
#pragma once

#include "kernel/convert/dma_converter.h"

class FpuScope {
public:
    FpuScope() = default;
    FpuScope(const FpuScope&) = delete;
    FpuScope& operator=(const FpuScope&) = delete;
    ~FpuScope()
    {
        if (mbEntered) {
            DMAConverterTable.restoreFpuState(mArea);
        }
    }

    // Before the first conversion that may touch the state; later calls do nothing.
    void enter()
    {
        if (!mbEntered) {
            DMAConverterTable.saveFpuState(mArea);
            mbEntered = true;
        }
    }

private:
    alignas(16) unsigned char mArea[FPU_SAVE_AREA_BYTES];
    bool mbEntered = false;
};
