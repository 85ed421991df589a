// The table that each level of the converter choice leaves, and the save and restore hooks.

#include "kernel/convert/dma_members.h"

#include <emmintrin.h>
#include <gtest/gtest.h>

#include <array>
#include <cstring>

namespace {

using Slots = std::array<DMAConverterFunc, DMA_CONVERTER_SLOTS>;

// The position in the list is the slot number, so the order matters and a new converter shifts all
// that follow it. Slots 0 to 5 are the PCM blocks, 6 to 21 the decoders for 2 to 32 channels, 22
// to 29 the encoders for 2 to 16, 30 to 33 the four pairs and 34 the skewed encoder. A missing
// entry would still compile and leave nullptr at the end, while one too many would not compile.
const Slots PORTABLE = {
    dmaDecodePcm32Block_8ch_Generic,          dmaDecodePcm32Block_16ch_Generic,
    dmaDecodePcm32Block_32ch_Generic,         dmaEncodePcm24Block_8ch_Generic,
    dmaEncodePcm24Block_16ch_Generic,         dmaEncodePcm24Block_32ch_Generic,
    dmaDecodeBitSliced8_2ch_Generic,          dmaDecodeBitSliced8_4ch_Generic,
    dmaDecodeBitSliced8_6ch_Generic,          dmaDecodeBitSliced8_8ch_Generic,
    dmaDecodeBitSliced8_10ch_Generic,         dmaDecodeBitSliced8_12ch_Generic,
    dmaDecodeBitSliced8_14ch_Generic,         dmaDecodeBitSliced8_16ch_Generic,
    dmaDecodeBitSliced16_18ch_Generic,        dmaDecodeBitSliced16_20ch_Generic,
    dmaDecodeBitSliced16_22ch_Generic,        dmaDecodeBitSliced16_24ch_Generic,
    dmaDecodeBitSliced16_26ch_Generic,        dmaDecodeBitSliced16_28ch_Generic,
    dmaDecodeBitSliced16_30ch_Generic,        dmaDecodeBitSliced16_32ch_Generic,
    dmaEncodeBitSliced8_2ch_Generic,          dmaEncodeBitSliced8_4ch_Generic,
    dmaEncodeBitSliced8_6ch_Generic,          dmaEncodeBitSliced8_8ch_Generic,
    dmaEncodeBitSliced8_10ch_Generic,         dmaEncodeBitSliced8_12ch_Generic,
    dmaEncodeBitSliced8_14ch_Generic,         dmaEncodeBitSliced8_16ch_Generic,
    dmaEncodeBitSliced8_8to10chPair0_Generic, dmaEncodeBitSliced8_8to10chPair1_Generic,
    dmaEncodeBitSliced8_8to10chPair2_Generic, dmaEncodeBitSliced8_8to10chPair3_Generic,
    dmaEncodeBitSliced8_10chSkewed_Generic,
};

// The first six members are the portable ones, because this level puts the same functions there as
// level 1. The four nullptr entries stand for slots 26 to 29, which level 2 does not write. They
// hold only when the table was empty before, and they keep the pair converters at slots 30 to 33.
const Slots GENERAL_REGISTERS = {
    dmaDecodePcm32Block_8ch_Generic,
    dmaDecodePcm32Block_16ch_Generic,
    dmaDecodePcm32Block_32ch_Generic,
    dmaEncodePcm24Block_8ch_Generic,
    dmaEncodePcm24Block_16ch_Generic,
    dmaEncodePcm24Block_32ch_Generic,
    dmaDecodeBitSliced8_2ch_X64,
    dmaDecodeBitSliced8_4ch_X64,
    dmaDecodeBitSliced8_6ch_X64,
    dmaDecodeBitSliced8_8ch_X64,
    dmaDecodeBitSliced8_10ch_X64,
    dmaDecodeBitSliced8_12ch_X64,
    dmaDecodeBitSliced8_14ch_X64,
    dmaDecodeBitSliced8_16ch_X64,
    dmaDecodeBitSliced16_18ch_X64,
    dmaDecodeBitSliced16_20ch_X64,
    dmaDecodeBitSliced16_22ch_X64,
    dmaDecodeBitSliced16_24ch_X64,
    dmaDecodeBitSliced16_26ch_X64,
    dmaDecodeBitSliced16_28ch_X64,
    dmaDecodeBitSliced16_30ch_X64,
    dmaDecodeBitSliced16_32ch_X64,
    dmaEncodeBitSliced8_2ch_X64,
    dmaEncodeBitSliced8_4ch_X64,
    dmaEncodeBitSliced8_6ch_X64,
    dmaEncodeBitSliced8_8ch_X64,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    dmaEncodeBitSliced8_8to10chPair0_X64,
    dmaEncodeBitSliced8_8to10chPair1_X64,
    dmaEncodeBitSliced8_8to10chPair2_X64,
    dmaEncodeBitSliced8_8to10chPair3_X64,
    dmaEncodeBitSliced8_10chSkewed_X64,
};

// Slots 0 to 5 hold the generic functions here too, so the three levels differ only from slot 6
// on. Unlike level 2, this choice also fills slots 26 to 29.
const Slots SIMD = {
    dmaDecodePcm32Block_8ch_Generic,      dmaDecodePcm32Block_16ch_Generic,
    dmaDecodePcm32Block_32ch_Generic,     dmaEncodePcm24Block_8ch_Generic,
    dmaEncodePcm24Block_16ch_Generic,     dmaEncodePcm24Block_32ch_Generic,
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

Slots slots()
{
    // The array starts uninitialised and the copy fills it. It is a snapshot that a later
    // selectDMAConverters call does not change, and as a std::array it compares element by element
    // in EXPECT_EQ, which a raw array would not.
    Slots s;
    std::copy(std::begin(DMAConverterTable.slot), std::end(DMAConverterTable.slot), s.begin());
    return s;
}

TEST(ConverterChoice, AutomaticAndSimdLevelsGiveBlockConvertersSimdMembersAndFxsaveHooks)
{
    // Levels 5 and -1 lie outside the supported range tested below and still end in the SIMD set,
    // like level 0. The table is cleared in each round, so that a slot that a level fails to write
    // shows up as nullptr and not as the right member left by the round before.
    for (int32_t level : {0, 3, 4, 5, -1}) {
        DMAConverterTable = {};
        selectDMAConverters(level);
        EXPECT_EQ(slots(), SIMD) << "level " << level;
        EXPECT_EQ(DMAConverterTable.saveFpuState, saveFpuState_SSE) << "level " << level;
        EXPECT_EQ(DMAConverterTable.restoreFpuState, restoreFpuState_SSE) << "level " << level;
    }
}

TEST(ConverterChoice, PortableLevelFillsEverySlotWithEmptyHooks)
{
    // Level 0 runs first to fill the slots and both hooks with other members. Level 1 must then
    // replace the hooks and the slots from 6 on; from an empty table, a leftover of an earlier
    // level could not show.
    selectDMAConverters(0);
    selectDMAConverters(1);
    EXPECT_EQ(slots(), PORTABLE);
    // The portable level puts a real function into the hooks and not nullptr.
    EXPECT_EQ(DMAConverterTable.saveFpuState, noOperation);
    EXPECT_EQ(DMAConverterTable.restoreFpuState, noOperation);
}

TEST(ConverterChoice, GeneralRegisterLevelKeepsWhatTheWideEncoderSlotsHeld)
{
    // The nullptr entries of GENERAL_REGISTERS depend on this clearing, since slots 26 to 29 would
    // otherwise show what an earlier test left there.
    DMAConverterTable = {};
    selectDMAConverters(2);
    EXPECT_EQ(slots(), GENERAL_REGISTERS);
    EXPECT_EQ(DMAConverterTable.saveFpuState, noOperation);

    // The second half starts from a table that level 1 has filled. Level 2 replaces the other
    // bit-sliced slots and leaves the portable members in the four that it skips.
    selectDMAConverters(1);
    selectDMAConverters(2);
    Slots expected = GENERAL_REGISTERS;
    // Slots 26 to 29 are the encoders for 10, 12, 14 and 16 host channels: by slotShape, 2 * (26 -
    // 21) = 10 and 2 * (29 - 21) = 16.
    for (uint32_t slot = 26; slot < 30; slot++)
        expected[slot] = PORTABLE[slot];
    EXPECT_EQ(slots(), expected);
}

TEST(ConverterChoice, ProcessorLevelsOneToFourAreSupported)
{
    // The check is narrower than the choice: -1, 0 and 5 are answered with false here, although
    // selectDMAConverters takes them and installs the SIMD set.
    for (int32_t level : {-1, 0, 1, 2, 3, 4, 5}) {
        EXPECT_EQ(isProcessorLevelSupported(level), level >= 1 && level <= 4) << level;
    }
}

// FXSAVE stores MXCSR as four bytes at offset 24 of its image.
constexpr uint32_t MXCSR_OFFSET = 24;
constexpr uint8_t UNTOUCHED = 0xCC;

TEST(FpuStateHooks, SaveStoresTheImageAtTheFirst16ByteBoundaryInsideTheArea)
{
    // The 16 extra bytes keep the whole area inside the storage at the largest offset, 15. Because
    // the storage itself is aligned, the offset is exactly the misalignment of the area.
    alignas(16) uint8_t storage[FPU_SAVE_AREA_BYTES + 16];
    for (uint32_t offset = 0; offset < 16; offset++) {
        // Each round needs a fresh fill, as the image of the round before would look like bytes
        // written outside the new one.
        std::memset(storage, UNTOUCHED, sizeof storage);
        uint8_t* area = storage + offset;
        // This is the distance to the next multiple of 16: offset 3 gives 13 and offset 15 gives
        // 1. The outer remainder turns the 16 of offset 0 into 0. FXSAVE faults on an address that
        // is not 16-byte aligned, so the hook has to move the image there.
        uint32_t image = (16 - offset % 16) % 16;
        saveFpuState_SSE(area);
        uint32_t mxcsr;
        std::memcpy(&mxcsr, area + image + MXCSR_OFFSET, sizeof mxcsr);
        EXPECT_EQ(mxcsr, _mm_getcsr()) << "offset " << offset;
        for (uint32_t i = 0; i < FPU_SAVE_AREA_BYTES; i++) {
            // An FXSAVE image is 512 bytes long. For offset 3 the bytes 0 to 12 and those from 525
            // on must keep the fill value. Offset 1 pushes the image farthest, to byte 15, so that
            // it ends at byte 527 of the area.
            bool outside = i < image || i >= image + 512;
            ASSERT_TRUE(!outside || area[i] == UNTOUCHED) << "offset " << offset << " byte " << i;
        }
    }
}

TEST(FpuStateHooks, RestoreBringsBackTheControlState)
{
    alignas(16) uint8_t area[FPU_SAVE_AREA_BYTES];
    const uint32_t before = _mm_getcsr();
    // The address is misaligned on purpose: the image lands 13 bytes further on, at area + 16.
    // Save and restore must get the same pointer, since each derives the place of the image from
    // it.
    saveFpuState_SSE(area + 3);
    // Bits 13 and 14 of MXCSR select the rounding mode. Flipping both gives a different mode
    // whatever the current one is, for example 00 becomes 11, so the comparison below cannot pass
    // without a restore.
    _mm_setcsr(before ^ 0x6000); // another rounding mode
    restoreFpuState_SSE(area + 3);
    EXPECT_EQ(_mm_getcsr(), before);
}

// The compiled code around the hooks may keep values in xmm6 to xmm15 across the call (Windows
// x64 convention); the restore must not bring back the ones from the time of the save.
TEST(FpuStateHooks, RestoreLeavesXmm6To15AsTheCallerHasThem)
{
    // The two patterns differ in both halves, so each register shows at the end which of them it
    // holds. All these arrays need the 16-byte alignment because movdqa faults on a misaligned
    // memory operand.
    alignas(16) uint8_t area[FPU_SAVE_AREA_BYTES];
    alignas(16) const uint64_t atSave[2] = {0x1111111111111111, 0x2222222222222222};
    alignas(16) const uint64_t atRestore[2] = {0x3333333333333333, 0x4444444444444444};
    alignas(16) uint64_t xmm0[2], xmm6[2], xmm15[2];
    FpuStateHook save = saveFpuState_SSE, restore = restoreFpuState_SSE;
    // Everything runs in one asm block, so that the compiler cannot use or reload an xmm register
    // between the steps. The pointer goes into rdi, the first argument register of the System V
    // convention, and is loaded again for the second call because a callee may change rdi. The
    // clobber list names the registers a callee may change, which forces area, save and restore
    // into registers that survive both calls.
    asm volatile("movdqa %[atSave], %%xmm0\n\t"
                 "movdqa %[atSave], %%xmm6\n\t"
                 "movdqa %[atSave], %%xmm15\n\t"
                 "mov %[area], %%rdi\n\t"
                 "call *%[save]\n\t"
                 "movdqa %[atRestore], %%xmm0\n\t"
                 "movdqa %[atRestore], %%xmm6\n\t"
                 "movdqa %[atRestore], %%xmm15\n\t"
                 "mov %[area], %%rdi\n\t"
                 "call *%[restore]\n\t"
                 "movdqa %%xmm0, %[xmm0]\n\t"
                 "movdqa %%xmm6, %[xmm6]\n\t"
                 "movdqa %%xmm15, %[xmm15]"
                 : [xmm0] "=m"(xmm0), [xmm6] "=m"(xmm6), [xmm15] "=m"(xmm15)
                 : [atSave] "m"(atSave), [atRestore] "m"(atRestore), [area] "r"(area),
                   [save] "r"(save), [restore] "r"(restore)
                 : "rax", "rcx", "rdx", "rsi", "rdi", "r8", "r9", "r10", "r11", "xmm0", "xmm1",
                   "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8", "xmm9", "xmm10", "xmm11",
                   "xmm12", "xmm13", "xmm14", "xmm15", "memory", "cc");
    // xmm0 was overwritten after the save, so the saved pattern can only come from the image. This
    // proves that the restore really loads xmm registers.
    EXPECT_EQ(xmm0[0], atSave[0]);
    // xmm6 and xmm15 are the two ends of the range that must stay as loaded just before the
    // restore.
    EXPECT_EQ(xmm6[0], atRestore[0]);
    EXPECT_EQ(xmm6[1], atRestore[1]);
    EXPECT_EQ(xmm15[1], atRestore[1]);
}

} // namespace
