// Memory manager: memory descriptor lists, mappings and contiguous memory.
#pragma once

#include "ex.h"

// Describes a buffer by its page and offset, and gives a driver a system address for it. An MDL
// from IoAllocateMdl is first tied to memory, by MmProbeAndLockPages or MmBuildMdlForNonPagedPool,
// and then mapped through MmGetSystemAddressForMdlSafe, which reuses a mapping that the flags
// already record. Teardown runs the other way: locked pages are unlocked before the MDL is freed.
#define PAGE_SIZE 0x1000
#define PAGE_SHIFT 12L
#define BYTE_OFFSET(Va) ((ULONG)((LONG_PTR)(Va) & (PAGE_SIZE - 1)))
// The mask is a negative int that sign-extends to 64 bits, so the high half of the address
// survives.
#define PAGE_ALIGN(Va) ((PVOID)((ULONG_PTR)(Va) & ~(PAGE_SIZE - 1)))
// Counts the pages a range touches, which can exceed its size in pages. A range of 0x20 bytes at
// page offset 0xFF0 gives (0xFF0 + 0x20 + 0xFFF) >> 12 = 2.
#define ADDRESS_AND_SIZE_TO_SPAN_PAGES(Va, Size)                                                   \
    ((BYTE_OFFSET(Va) + ((SIZE_T)(Size)) + (PAGE_SIZE - 1)) >> PAGE_SHIFT)

typedef struct _MDL {
    struct _MDL* Next;
    CSHORT Size;
    CSHORT MdlFlags;
    struct _EPROCESS* Process;
    PVOID MappedSystemVa;
    // Page-aligned base. A buffer at 0x12345 has StartVa 0x12000 and ByteOffset 0x345.
    PVOID StartVa;
    ULONG ByteCount;
    ULONG ByteOffset;
} MDL, *PMDL, *PMDLX;

#define MDL_MAPPED_TO_SYSTEM_VA 0x0001
#define MDL_PAGES_LOCKED 0x0002
#define MDL_SOURCE_IS_NONPAGED_POOL 0x0004
#define MDL_ALLOCATED_FIXED_SIZE 0x0008
#define MDL_PARTIAL 0x0010
#define MDL_IO_SPACE 0x0800
// Either flag means that MappedSystemVa already holds the system address.
#define MDL_MAPPING_FLAGS (MDL_MAPPED_TO_SYSTEM_VA | MDL_SOURCE_IS_NONPAGED_POOL)

// Named for what happens to the memory: a device read that fills the buffer needs IoWriteAccess.
typedef enum _LOCK_OPERATION { IoReadAccess, IoWriteAccess, IoModifyAccess } LOCK_OPERATION;

typedef enum _MEMORY_CACHING_TYPE {
    MmNonCached = 0,
    MmCached = 1,
    MmWriteCombined = 2,
    MmHardwareCoherentCached,
    MmNonCachedUnordered,
    MmUSWCCached,
    MmMaximumCacheType
} MEMORY_CACHING_TYPE;

typedef enum _MM_PAGE_PRIORITY {
    LowPagePriority,
    NormalPagePriority = 16,
    HighPagePriority = 32
} MM_PAGE_PRIORITY;

#define MdlMappingNoExecute 0x40000000

#define MmGetMdlVirtualAddress(Mdl) ((PVOID)((PCHAR)((Mdl)->StartVa) + (Mdl)->ByteOffset))
#define MmGetMdlByteCount(Mdl) ((Mdl)->ByteCount)
#define MmGetMdlByteOffset(Mdl) ((Mdl)->ByteOffset)

EXTERN_C
{

    NTKERNELAPI PMDL NTAPI IoAllocateMdl(PVOID VirtualAddress, ULONG Length,
                                         BOOLEAN SecondaryBuffer, BOOLEAN ChargeQuota,
                                         struct _IRP * Irp);
    NTKERNELAPI VOID NTAPI IoFreeMdl(PMDL Mdl);
    NTKERNELAPI VOID NTAPI MmProbeAndLockPages(
        PMDLX MemoryDescriptorList, KPROCESSOR_MODE AccessMode, LOCK_OPERATION Operation);
    NTKERNELAPI VOID NTAPI MmUnlockPages(PMDLX MemoryDescriptorList);
    NTKERNELAPI VOID NTAPI MmBuildMdlForNonPagedPool(PMDLX MemoryDescriptorList);
    NTKERNELAPI PVOID NTAPI MmMapLockedPagesSpecifyCache(
        PMDLX MemoryDescriptorList, KPROCESSOR_MODE AccessMode, MEMORY_CACHING_TYPE CacheType,
        PVOID BaseAddress, ULONG BugCheckOnFailure, MM_PAGE_PRIORITY Priority);
    NTKERNELAPI VOID NTAPI MmUnmapLockedPages(PVOID BaseAddress, PMDL MemoryDescriptorList);
    NTKERNELAPI PVOID NTAPI MmAllocateContiguousMemorySpecifyCache(
        SIZE_T NumberOfBytes, PHYSICAL_ADDRESS LowestAcceptableAddress,
        PHYSICAL_ADDRESS HighestAcceptableAddress, PHYSICAL_ADDRESS BoundaryAddressMultiple,
        MEMORY_CACHING_TYPE CacheType);
    NTKERNELAPI PVOID NTAPI MmAllocateContiguousMemory(SIZE_T NumberOfBytes,
                                                       PHYSICAL_ADDRESS HighestAcceptableAddress);
    NTKERNELAPI VOID NTAPI MmFreeContiguousMemory(PVOID BaseAddress);
    NTKERNELAPI PHYSICAL_ADDRESS NTAPI MmGetPhysicalAddress(PVOID BaseAddress);

} // extern "C"

inline PVOID MmGetSystemAddressForMdlSafe(PMDL Mdl, MM_PAGE_PRIORITY Priority)
{
    // Without this test a buffer that is already mapped would be mapped a second time.
    if (Mdl->MdlFlags & MDL_MAPPING_FLAGS)
        return Mdl->MappedSystemVa;
    // FALSE asks for NULL instead of a bug check when no mapping can be made, so callers must test
    // the result.
    return MmMapLockedPagesSpecifyCache(Mdl, KernelMode, MmCached, NULL, FALSE, Priority);
}
