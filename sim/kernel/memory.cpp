// Memory descriptor lists, probes of user memory and physically contiguous memory.
#include "kxsim/raise.h"
#include "machine.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace kxsim::detail {

ProcessState* currentProcess()
{
    return Machine::get().current->process;
}

// Where an address lies: in live user memory of the current process, in user memory that is not
// valid there (released, or another process's), or in kernel memory.
enum class Region { User, BadUser, Kernel };

constexpr uintptr_t kBeyondUserSpace = uintptr_t{1} << 47;

Region classify(const void* address, size_t length)
{
    Machine& machine = Machine::get();
    uintptr_t start = uintptr_t(address);
    // Below the first 64 KB, or beyond the lower half of the address space where no allocation
    // of this machine can lie: a value a client made up, which Windows refuses as user memory.
    if (start < 0x10000 || start >= kBeyondUserSpace || length > kBeyondUserSpace - start)
        return Region::BadUser;
    auto found = machine.userMemory.upper_bound(start);
    if (found == machine.userMemory.begin())
        return Region::Kernel;
    --found;
    const UserBlock& block = found->second;
    if (start >= found->first + block.size)
        return Region::Kernel;
    bool fits = start + length <= found->first + block.size;
    ProcessState* current = currentProcess();
    bool viewer =
        std::find(block.viewers.begin(), block.viewers.end(), current) != block.viewers.end();
    bool valid = block.live && (block.process == current || viewer) && fits;
    return valid ? Region::User : Region::BadUser;
}

// A user view shares its address with the kernel pages it shows: those pages are still kernel
// memory to the driver that owns them, and may be mapped for another client.
bool isMappedKernelMemory(const void* address)
{
    Machine& machine = Machine::get();
    auto found = machine.userMemory.find(uintptr_t(address));
    return found != machine.userMemory.end() && found->second.mapping;
}

// Windows raises STATUS_ACCESS_VIOLATION for a bad user range; a kernel address handed over as
// user memory is a bug of the driver, which it could not catch on a machine with real memory.
void probeUser(const void* address, size_t length, ULONG alignment, const char* what)
{
    if (length == 0)
        return;
    if (alignment > 1 && uintptr_t(address) % alignment != 0)
        throw RaisedStatus{STATUS_DATATYPE_MISALIGNMENT};
    switch (classify(address, length)) {
    case Region::User:
        return;
    case Region::BadUser:
        throw RaisedStatus{STATUS_ACCESS_VIOLATION};
    case Region::Kernel:
        fault(std::string(what) + " of kernel address " + describe(address) + " as user memory");
    }
}

MdlInfo& mdlInfo(PMDL mdl, const char* what)
{
    auto& mdls = Machine::get().mdls;
    auto found = mdls.find(mdl);
    if (found == mdls.end())
        fault(std::string(what) + " of " + describe(mdl) + ", which is not an allocated MDL");
    return found->second;
}

bool countAllocation()
{
    Machine& machine = Machine::get();
    uint64_t number = ++machine.poolNumber;
    if (machine.failAt && number == machine.failAt) {
        machine.failAt = 0;
        return false;
    }
    return true;
}

} // namespace kxsim::detail

using namespace kxsim::detail;

extern "C" {

VOID NTAPI ProbeForRead(CONST VOID* Address, SIZE_T Length, ULONG Alignment)
{
    Machine::get().yield();
    probeUser(Address, Length, Alignment, "ProbeForRead");
}

VOID NTAPI ProbeForWrite(PVOID Address, SIZE_T Length, ULONG Alignment)
{
    Machine::get().yield();
    probeUser(Address, Length, Alignment, "ProbeForWrite");
}

PMDL NTAPI IoAllocateMdl(PVOID VirtualAddress, ULONG Length, BOOLEAN SecondaryBuffer, BOOLEAN,
                         PIRP Irp)
{
    Machine& machine = Machine::get();
    machine.yield();
    requireIrqlAtMost(DISPATCH_LEVEL, "IoAllocateMdl");
    if (!countAllocation())
        return nullptr;
    auto* mdl = static_cast<PMDL>(std::calloc(1, sizeof(MDL)));
    mdl->StartVa = PAGE_ALIGN(VirtualAddress);
    mdl->ByteOffset = BYTE_OFFSET(VirtualAddress);
    mdl->ByteCount = Length;
    mdl->Size = CSHORT(sizeof(MDL) + 8 * ADDRESS_AND_SIZE_TO_SPAN_PAGES(VirtualAddress, Length));
    machine.mdls[mdl] = MdlInfo{false, false, KX_CALLER};
    if (Irp && !SecondaryBuffer) {
        Irp->MdlAddress = mdl;
    } else if (Irp) {
        PMDL last = Irp->MdlAddress;
        while (last && last->Next)
            last = last->Next;
        (last ? last->Next : Irp->MdlAddress) = mdl;
    }
    return mdl;
}

VOID NTAPI IoFreeMdl(PMDL Mdl)
{
    Machine& machine = Machine::get();
    machine.yield();
    MdlInfo& info = mdlInfo(Mdl, "IoFreeMdl");
    if (info.locked)
        fault("IoFreeMdl of MDL " + describe(Mdl) + " whose pages are still locked");
    machine.mdls.erase(Mdl);
    std::free(Mdl);
}

VOID NTAPI MmProbeAndLockPages(PMDLX MemoryDescriptorList, KPROCESSOR_MODE AccessMode,
                               LOCK_OPERATION)
{
    Machine::get().yield();
    requireIrqlAtMost(DISPATCH_LEVEL, "MmProbeAndLockPages");
    MdlInfo& info = mdlInfo(MemoryDescriptorList, "MmProbeAndLockPages");
    if (info.locked)
        fault("MmProbeAndLockPages of MDL " + describe(MemoryDescriptorList) +
              " whose pages are already locked");
    PVOID address = MmGetMdlVirtualAddress(MemoryDescriptorList);
    ULONG length = MemoryDescriptorList->ByteCount;
    if (AccessMode == UserMode)
        probeUser(address, length, 1, "MmProbeAndLockPages");
    else if (classify(address, length) == Region::BadUser)
        throw kxsim::RaisedStatus{STATUS_ACCESS_VIOLATION};
    info.locked = true;
    MemoryDescriptorList->MdlFlags |= MDL_PAGES_LOCKED;
    ProcessState* process = currentProcess();
    MemoryDescriptorList->Process = process ? &process->object : nullptr;
}

VOID NTAPI MmUnlockPages(PMDLX MemoryDescriptorList)
{
    Machine::get().yield();
    MdlInfo& info = mdlInfo(MemoryDescriptorList, "MmUnlockPages");
    if (!info.locked)
        fault("MmUnlockPages of MDL " + describe(MemoryDescriptorList) +
              " whose pages are not locked");
    if (info.userMapped)
        fault("MmUnlockPages of MDL " + describe(MemoryDescriptorList) +
              " that is still mapped into user space");
    info.locked = false;
    MemoryDescriptorList->MdlFlags &= ~(MDL_PAGES_LOCKED | MDL_MAPPED_TO_SYSTEM_VA);
    MemoryDescriptorList->MappedSystemVa = nullptr;
}

VOID NTAPI MmBuildMdlForNonPagedPool(PMDLX MemoryDescriptorList)
{
    Machine::get().yield();
    mdlInfo(MemoryDescriptorList, "MmBuildMdlForNonPagedPool");
    PVOID address = MmGetMdlVirtualAddress(MemoryDescriptorList);
    if (classify(address, MemoryDescriptorList->ByteCount) != Region::Kernel &&
        !isMappedKernelMemory(address))
        fault("MmBuildMdlForNonPagedPool of user memory " + describe(address));
    MemoryDescriptorList->MdlFlags |= MDL_SOURCE_IS_NONPAGED_POOL;
    MemoryDescriptorList->MappedSystemVa = address;
}

// One address space natively: a mapping answers the same address. A mapping into user space
// makes the range user memory of the current process until it is unmapped.
PVOID NTAPI MmMapLockedPagesSpecifyCache(PMDLX MemoryDescriptorList, KPROCESSOR_MODE AccessMode,
                                         MEMORY_CACHING_TYPE, PVOID, ULONG, MM_PAGE_PRIORITY)
{
    Machine& machine = Machine::get();
    machine.yield();
    MdlInfo& info = mdlInfo(MemoryDescriptorList, "MmMapLockedPagesSpecifyCache");
    bool nonPaged = MemoryDescriptorList->MdlFlags & MDL_SOURCE_IS_NONPAGED_POOL;
    if (!info.locked && !nonPaged)
        fault("MmMapLockedPagesSpecifyCache of MDL " + describe(MemoryDescriptorList) +
              " whose pages are not locked");
    PVOID address = MmGetMdlVirtualAddress(MemoryDescriptorList);
    if (AccessMode == KernelMode) {
        requireIrqlAtMost(DISPATCH_LEVEL, "MmMapLockedPagesSpecifyCache");
        MemoryDescriptorList->MappedSystemVa = address;
        MemoryDescriptorList->MdlFlags |= MDL_MAPPED_TO_SYSTEM_VA;
        return address;
    }
    requireIrqlAtMost(APC_LEVEL, "MmMapLockedPagesSpecifyCache into user space");
    ProcessState* process = currentProcess();
    if (!process)
        fault("MmMapLockedPagesSpecifyCache into user space outside a user process");
    auto mapped = machine.userMemory.find(uintptr_t(address));
    if (mapped != machine.userMemory.end() && mapped->second.mapping)
        mapped->second.viewers.push_back(process);
    else if (classify(address, MemoryDescriptorList->ByteCount) == Region::Kernel)
        machine.userMemory[uintptr_t(address)] =
            UserBlock{MemoryDescriptorList->ByteCount, process, true, true, {process}};
    info.userMapped = true;
    return address;
}

VOID NTAPI MmUnmapLockedPages(PVOID BaseAddress, PMDL MemoryDescriptorList)
{
    Machine& machine = Machine::get();
    machine.yield();
    MdlInfo& info = mdlInfo(MemoryDescriptorList, "MmUnmapLockedPages");
    if (info.userMapped) {
        auto found = machine.userMemory.find(uintptr_t(BaseAddress));
        if (found != machine.userMemory.end() && found->second.mapping) {
            // Windows unmaps the address in the current process: from another one it would take
            // that process's memory away and leave the client's view behind.
            std::vector<ProcessState*>& viewers = found->second.viewers;
            auto own = std::find(viewers.begin(), viewers.end(), currentProcess());
            if (own == viewers.end())
                fault("MmUnmapLockedPages of a user view of process '" +
                      found->second.process->name + "' outside that process");
            viewers.erase(own);
            if (viewers.empty())
                machine.userMemory.erase(found);
            else
                found->second.process = viewers.front();
        }
        info.userMapped = false;
        return;
    }
    if (!(MemoryDescriptorList->MdlFlags & MDL_MAPPED_TO_SYSTEM_VA) ||
        BaseAddress != MemoryDescriptorList->MappedSystemVa)
        fault("MmUnmapLockedPages of " + describe(BaseAddress) + ", which MDL " +
              describe(MemoryDescriptorList) + " has not mapped");
    MemoryDescriptorList->MdlFlags &= ~MDL_MAPPED_TO_SYSTEM_VA;
    MemoryDescriptorList->MappedSystemVa = nullptr;
}

// The block may not cross a multiple of the boundary (0: none). One larger than the boundary can
// never be placed, and the allocation fails.
PVOID NTAPI MmAllocateContiguousMemorySpecifyCache(SIZE_T NumberOfBytes, PHYSICAL_ADDRESS,
                                                   PHYSICAL_ADDRESS HighestAcceptableAddress,
                                                   PHYSICAL_ADDRESS BoundaryAddressMultiple,
                                                   MEMORY_CACHING_TYPE)
{
    Machine& machine = Machine::get();
    machine.yield();
    requireIrqlAtMost(DISPATCH_LEVEL, "MmAllocateContiguousMemorySpecifyCache");
    SIZE_T size = (NumberOfBytes + PAGE_SIZE - 1) & ~SIZE_T(PAGE_SIZE - 1);
    int64_t boundary = BoundaryAddressMultiple.QuadPart;
    if (boundary > 0 && int64_t(size) > boundary)
        return nullptr;
    int64_t start = machine.nextPhysical;
    if (boundary > 0 && start / boundary != (start + int64_t(size) - 1) / boundary)
        start = (start / boundary + 1) * boundary;
    if (!countAllocation() || size == 0 ||
        start + int64_t(size) - 1 > HighestAcceptableAddress.QuadPart)
        return nullptr;
    machine.nextPhysical = start;
    void* block = std::aligned_alloc(PAGE_SIZE, size);
    std::memset(block, 0xCD, size);
    machine.contiguous[uintptr_t(block)] =
        Machine::Contiguous{size, machine.nextPhysical, KX_CALLER};
    machine.nextPhysical += int64_t(size);
    return block;
}

PVOID NTAPI MmAllocateContiguousMemory(SIZE_T NumberOfBytes,
                                       PHYSICAL_ADDRESS HighestAcceptableAddress)
{
    PHYSICAL_ADDRESS zero;
    zero.QuadPart = 0;
    return MmAllocateContiguousMemorySpecifyCache(NumberOfBytes, zero, HighestAcceptableAddress,
                                                  zero, MmCached);
}

VOID NTAPI MmFreeContiguousMemory(PVOID BaseAddress)
{
    Machine& machine = Machine::get();
    machine.yield();
    auto found = machine.contiguous.find(uintptr_t(BaseAddress));
    if (found == machine.contiguous.end())
        fault("MmFreeContiguousMemory of " + describe(BaseAddress) +
              ", which is not contiguous memory");
    machine.checkFreedRange(BaseAddress, found->second.size);
    machine.contiguous.erase(found);
    std::free(BaseAddress);
}

PHYSICAL_ADDRESS NTAPI MmGetPhysicalAddress(PVOID BaseAddress)
{
    Machine& machine = Machine::get();
    machine.yield();
    PHYSICAL_ADDRESS address;
    address.QuadPart = int64_t(uintptr_t(BaseAddress) & 0xFFFFFFFFFFFF);
    auto found = machine.contiguous.upper_bound(uintptr_t(BaseAddress));
    if (found != machine.contiguous.begin()) {
        --found;
        uintptr_t offset = uintptr_t(BaseAddress) - found->first;
        if (offset < found->second.size)
            address.QuadPart = found->second.physical + int64_t(offset);
    }
    return address;
}

} // extern "C"
