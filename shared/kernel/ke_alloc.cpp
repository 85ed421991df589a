#include "shared/kernel/ke_alloc.h"

void* kxAlloc(size_t size) noexcept
{
    return ExAllocatePool(NonPagedPool, size);
}

void* kxAllocZeroed(size_t size) noexcept
{
    if (size == 0)
        size = 1;
    void* block = kxAlloc(size);
    if (block)
        RtlZeroMemory(block, size);
    return block;
}

void* kxAllocAligned(size_t size, size_t, ULONG) noexcept
{
    return kxAlloc(size);
}

void* kxAllocPaged(size_t size) noexcept
{
    // Paged pool may fault; a page fault at DISPATCH_LEVEL stops the machine.
    if (KeGetCurrentIrql() >= DISPATCH_LEVEL)
        return nullptr;
    return ExAllocatePool(PagedPool, size);
}

void kxFree(void* block, size_t) noexcept
{
    kxDelete(block);
}

void kxDelete(void* block) noexcept
{
    if (block)
        ExFreePool(block);
}

void kxFreeAligned(void* block) noexcept
{
    kxDelete(block);
}
