#include "shared/kernel/ke_contiguous_memory.h"

void ContiguousMemory::init()
{
    mSize = 0;
    mpBlock = nullptr;
}

void* ContiguousMemory::allocate(ULONGLONG highestAddress, ULONGLONG size)
{
    if (mpBlock && mSize >= size)
        return mpBlock;
    free();
    PHYSICAL_ADDRESS lowest, highest, boundary;
    lowest.QuadPart = 0;
    highest.QuadPart = static_cast<LONGLONG>(highestAddress);
    boundary.QuadPart = 0;
    // The host controller reads and writes the block while the processor does: its caches must
    // stay coherent with the controller's accesses.
    void* block = MmAllocateContiguousMemorySpecifyCache(static_cast<SIZE_T>(size), lowest, highest,
                                                         boundary, MmHardwareCoherentCached);
    if (!block) {
        DbgPrint("ALERT MmAllocateContiguousMemory failed\n");
        return nullptr;
    }
    PHYSICAL_ADDRESS physical = MmGetPhysicalAddress(block);
    if (static_cast<ULONGLONG>(physical.QuadPart) > highestAddress)
        DbgPrint("ALERT PHYSICAL_ADDRESS :%p sys:%p\n", reinterpret_cast<void*>(physical.QuadPart),
                 block);
    RtlZeroMemory(block, static_cast<SIZE_T>(size));
    mSize = size;
    mpBlock = block;
    return block;
}

void ContiguousMemory::free()
{
    if (mpBlock)
        MmFreeContiguousMemory(mpBlock);
    mpBlock = nullptr;
    mSize = 0;
}
