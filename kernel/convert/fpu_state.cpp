// The save and restore hooks of the SIMD set: the x87, MMX and SSE state of the interrupted
// context, kept in the caller's save area as a 512-byte FXSAVE image at its first 16-byte boundary.

#include "kernel/convert/dma_converter.h"

namespace {

constexpr uintptr_t FXSAVE_ALIGNMENT = 16;

void* alignedImage(void* saveArea)
{
    uintptr_t at = reinterpret_cast<uintptr_t>(saveArea);
    return reinterpret_cast<void*>((at + FXSAVE_ALIGNMENT - 1) & ~(FXSAVE_ALIGNMENT - 1));
}

} // namespace

void saveFpuState_SSE(void* saveArea)
{
    asm volatile("fwait\n\t"
                 "fxsave64 (%0)"
                 :
                 : "r"(alignedImage(saveArea))
                 : "memory");
}

// xmm6 to xmm15 belong to the caller under the Windows x64 convention: the compiled code around
// the call may hold values in them that it set after the save. They are written into the image
// first, so the restore leaves them as they are and brings back everything else.
void restoreFpuState_SSE(void* saveArea)
{
    asm volatile("movdqa %%xmm6, 256(%0)\n\t"
                 "movdqa %%xmm7, 272(%0)\n\t"
                 "movdqa %%xmm8, 288(%0)\n\t"
                 "movdqa %%xmm9, 304(%0)\n\t"
                 "movdqa %%xmm10, 320(%0)\n\t"
                 "movdqa %%xmm11, 336(%0)\n\t"
                 "movdqa %%xmm12, 352(%0)\n\t"
                 "movdqa %%xmm13, 368(%0)\n\t"
                 "movdqa %%xmm14, 384(%0)\n\t"
                 "movdqa %%xmm15, 400(%0)\n\t"
                 "fxrstor64 (%0)\n\t"
                 "fwait"
                 :
                 : "r"(alignedImage(saveArea))
                 : "memory", "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "st", "st(1)", "st(2)",
                   "st(3)", "st(4)", "st(5)", "st(6)", "st(7)");
}
