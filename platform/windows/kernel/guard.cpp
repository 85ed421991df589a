// GCC has no __try. The frame below registers the system's C scope handler with a scope that
// covers the call of the step: an exception raised inside the step unwinds to the landing pad.
// Success is not read from a register after the landing (where the exception code would be on
// some systems and is not on others); the step's own wrapper records that it ran to its end.
#include "platform/guard.h"

extern "C" void kxGuardCall(void (*step)(void*), void* context);

asm(R"(
    .text
    .p2align 4
    .globl kxGuardCall
    .def kxGuardCall; .scl 2; .type 32; .endef
    .seh_proc kxGuardCall
kxGuardCall:
    subq $40, %rsp
    .seh_stackalloc 40
    .seh_endprologue
    movq %rcx, %rax
    movq %rdx, %rcx
.LkxGuardBegin:
    callq *%rax
    nop
.LkxGuardEnd:
    addq $40, %rsp
    ret
.LkxGuardLanding:
    addq $40, %rsp
    ret
    .seh_handler __C_specific_handler, @except
    .seh_handlerdata
    .long 1
    .rva .LkxGuardBegin
    .rva .LkxGuardEnd
    .long 1
    .rva .LkxGuardLanding
    .text
    .seh_endproc
)");

namespace {
struct GuardedStep {
    void (*step)(void*);
    void* context;
    volatile bool finished;
};

void runToEnd(void* frame)
{
    auto* guarded = static_cast<GuardedStep*>(frame);
    guarded->step(guarded->context);
    guarded->finished = true;
}
} // namespace

bool kxGuard(void (*step)(void*), void* context)
{
    GuardedStep guarded{step, context, false};
    kxGuardCall(runToEnd, &guarded);
    return guarded.finished;
}
