// The bulk sample converters: one call turns one 512-byte bulk packet into host frames or host
// frames into one packet. The driver fills the table once at load, before the first device exists;
// a device copies the function of its slot when it is configured and calls it on its real-time
// thread. Converters keep no state of their own and may run on several threads at once.
#pragma once

#include <cstdint>

// Host samples are signed 32-bit with the 24-bit audio in bits 31..8.
struct DMAConverterArgs {
    const void* source;      // decoders: the packet; encoders: the host frames of one packet
    void* destination;       // decoders: the host frames; encoders: the packet
    uint32_t* carriedSample; // kept by the caller from packet to packet, 0 at bulk set-up
    uint64_t scratch[7];     // the converter's own during the call
};

// Answers a fixed count, also for a null record: a decoder the host samples it writes per packet,
// an encoder the host bytes it reads per packet.
using DMAConverterFunc = uint32_t (*)(DMAConverterArgs* args);

// Saves or restores the floating-point and SIMD state in a save area of the caller.
using FpuStateHook = void (*)(void* saveArea);
inline constexpr uint32_t FPU_SAVE_AREA_BYTES = 528;

inline constexpr uint32_t DMA_CONVERTER_SLOTS = 35;

// The slots by role; a family's slot follows from its first one and the channel count.
inline constexpr uint32_t DMA_SLOT_PCM_BLOCK_DECODER = 0;    // + 0, 1, 2 for 8, 16, 32 channels
inline constexpr uint32_t DMA_SLOT_PCM_BLOCK_ENCODER = 3;    // + 0, 1, 2 for 8, 16, 32 channels
inline constexpr uint32_t DMA_SLOT_DECODER_8BIT_LANES = 6;   // + channels / 2 - 1, 2 to 16
inline constexpr uint32_t DMA_SLOT_DECODER_16BIT_LANES = 14; // + channels / 2 - 9, 18 to 32
inline constexpr uint32_t DMA_SLOT_ENCODER = 22;             // + channels / 2 - 1, 2 to 16
inline constexpr uint32_t DMA_SLOT_ENCODER_8TO10_PAIR = 30;  // + the mirrored pair, 0 to 3
inline constexpr uint32_t DMA_SLOT_ENCODER_10_SKEWED = 34;

// Written at driver load and read-only afterwards. A slot that the chosen level leaves empty is
// null: a configuration that would need it has no converter.
struct DMAConverterSet {
    DMAConverterFunc slot[DMA_CONVERTER_SLOTS];
    FpuStateHook saveFpuState;    // before a batch of conversions or filter calls
    FpuStateHook restoreFpuState; // after it, on the same thread, with the same area
};
extern DMAConverterSet DMAConverterTable;

// Level 1: the portable set; 2: the general-register set; 3 and 4: the SIMD set; any other value
// chooses by the processor, which for this driver is the SIMD set. The block converters of slots
// 0 to 5 are always the portable ones.
void selectDMAConverters(int32_t level);
void fillDMAConverters_Generic();
void fillDMAConverters_X64();
void fillDMAConverters_SSE();
bool isProcessorLevelSupported(int32_t level);

void noOperation(void* saveArea);
void saveFpuState_SSE(void* saveArea);
void restoreFpuState_SSE(void* saveArea);
