// The converter table and the choice of its implementation set at driver load.

#include "kernel/convert/dma_members.h"

// Filled by driver entry before the first device is added; read-only afterwards, so no lock.
DMAConverterSet DMAConverterTable;

namespace {

// These values are the level argument of selectDMAConverters. Levels 3 and 4 lead to the same
// converters and hooks here.
constexpr int32_t LEVEL_PORTABLE = 1;
constexpr int32_t LEVEL_GENERAL_REGISTERS = 2;
constexpr int32_t LEVEL_SSE2 = 3;
constexpr int32_t LEVEL_SSE2_FILTERS = 4;

// Both hooks change together, because a restore reads the image that its matching save wrote.
void setHooks(FpuStateHook save, FpuStateHook restore)
{
    DMAConverterTable.saveFpuState = save;
    DMAConverterTable.restoreFpuState = restore;
}

// The SIMD converters overwrite xmm registers, so they are installed together with hooks that
// really save the state.
void selectSse()
{
    setHooks(saveFpuState_SSE, restoreFpuState_SSE);
    fillDMAConverters_SSE();
}

} // namespace

// Stands in as a hook for sets that need no saved state, so FpuScope can call through the table
// without testing for null.
void noOperation(void*) {}

// Every x86-64 processor has SSE2, so the levels need no test of the processor.
bool isProcessorLevelSupported(int32_t level)
{
    return level >= LEVEL_PORTABLE && level <= LEVEL_SSE2_FILTERS;
}

void selectDMAConverters(int32_t level)
{
    // Every level starts from empty hooks and the general-register set. This matters for the SIMD
    // levels: their fill begins at slot 6, so the block converters in slots 0 to 5 come from this
    // call.
    setHooks(noOperation, noOperation);
    fillDMAConverters_X64();
    switch (level) {
    case LEVEL_PORTABLE:
        fillDMAConverters_Generic();
        break;
    case LEVEL_GENERAL_REGISTERS:
        fillDMAConverters_X64();
        break;
    case LEVEL_SSE2:
    case LEVEL_SSE2_FILTERS:
        selectSse();
        break;
    default:
        // Level 2 lies within the supported range, so values such as 0, -1 or 5 end with the SIMD
        // set.
        if (isProcessorLevelSupported(LEVEL_GENERAL_REGISTERS))
            selectSse();
        break;
    }
}

void fillDMAConverters_SSE()
{
    // Entry i goes to slot 6 + i, so entry 16, the 2-channel encoder, lands in slot 22, and the
    // last one, entry 28, in slot 34.
    const DMAConverterFunc set[] = {
        dmaDecodeBitSliced8_2ch_SSE,          dmaDecodeBitSliced8_4ch_SSE,
        dmaDecodeBitSliced8_6ch_SSE,          dmaDecodeBitSliced8_8ch_SSE,
        dmaDecodeBitSliced8_10ch_SSE,         dmaDecodeBitSliced8_12ch_SSE,
        dmaDecodeBitSliced8_14ch_SSE,         dmaDecodeBitSliced8_16ch_SSE,
        dmaDecodeBitSliced16_18ch_SSE,        dmaDecodeBitSliced16_20ch_SSE,
        dmaDecodeBitSliced16_22ch_SSE,        dmaDecodeBitSliced16_24ch_SSE,
        dmaDecodeBitSliced16_26ch_SSE,        dmaDecodeBitSliced16_28ch_SSE,
        dmaDecodeBitSliced16_30ch_SSE,        dmaDecodeBitSliced16_32ch_SSE,
        dmaEncodeBitSliced8_2ch_SSE,          dmaEncodeBitSliced8_4ch_SSE,
        dmaEncodeBitSliced8_6ch_SSE,          dmaEncodeBitSliced8_8ch_SSE,
        dmaEncodeBitSliced8_10ch_SSE,         dmaEncodeBitSliced8_12ch_SSE,
        dmaEncodeBitSliced8_14ch_SSE,         dmaEncodeBitSliced8_16ch_SSE,
        dmaEncodeBitSliced8_8to10chPair0_SSE, dmaEncodeBitSliced8_8to10chPair1_SSE,
        dmaEncodeBitSliced8_8to10chPair2_SSE, dmaEncodeBitSliced8_8to10chPair3_SSE,
        dmaEncodeBitSliced8_10chSkewed_SSE,
    };
    // Checks the count, 35 - 6 = 29 entries, but not their order. A converter in the wrong place
    // would still compile.
    static_assert(sizeof set / sizeof set[0] == DMA_CONVERTER_SLOTS - DMA_SLOT_DECODER_8BIT_LANES);
    for (uint32_t i = 0; i < sizeof set / sizeof set[0]; i++)
        DMAConverterTable.slot[DMA_SLOT_DECODER_8BIT_LANES + i] = set[i];
}
