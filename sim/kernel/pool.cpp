// Pool: blocks filled with a pattern, allocations that can be made to fail, leaks by owner.
#include "machine.h"
#include "kxsim/raise.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>

namespace kxsim::detail {

// Each byte of a new block gets this value, so a ULONG read before it is written shows as
// 0xCDCDCDCD.
constexpr unsigned char kFreshPattern = 0xCD;
// Written over a block just before it is freed, so a stale pointer does not find the old contents
// intact.
constexpr unsigned char kFreedPattern = 0xDD;

const void* moduleOf(const void* address)
{
    Dl_info info{};
    return dladdr(address, &info) ? info.dli_fbase : nullptr;
}

// Freeing memory that a timer, a queued DPC or a waiter still uses would crash Windows later.
void Machine::checkFreedRange(void* block, size_t size)
{
    // Half-open range: an address at block + size lies outside, and a block of size 0 contains
    // nothing.
    auto inside = [&](const void* p) { return p >= block && p < static_cast<char*>(block) + size; };
    for (KTIMER* timer : timers)
        if (inside(timer))
            fault("ExFreePool of " + describe(block) + " with timer " + describe(timer) +
                  " still set in it");
    for (KDPC* dpc : dpcs)
        if (inside(dpc))
            fault("ExFreePool of " + describe(block) + " with DPC " + describe(dpc) +
                  " still queued in it");
    for (auto& thread : threads)
        if (thread->state == ThreadState::Waiting)
            for (auto* object : thread->wait.objects)
                if (inside(object))
                    fault("ExFreePool of " + describe(block) + " while thread '" + thread->name +
                          "' waits for an object in it");
}

void* poolAllocate(POOL_TYPE type, SIZE_T size, ULONG tag, const void* module)
{
    Machine& machine = Machine::get();
    machine.yield();
    // The low bit of a POOL_TYPE marks paged pool: PagedPool is 1, NonPagedPool is 0. Paged
    // requests get the stricter APC_LEVEL limit.
    bool paged = (type & 1) != 0 && type != NonPagedPoolNx;
    requireIrqlAtMost(paged ? APC_LEVEL : DISPATCH_LEVEL,
                      paged ? "ExAllocatePool of paged pool" : "ExAllocatePool");
    // A call that is made to fail takes a number too, so failAt counts calls, not successful
    // allocations. Numbers start at 1 when poolNumber is 0, which leaves 0 free to mean "no
    // failure".
    uint64_t number = ++machine.poolNumber;
    if (machine.failAt && number == machine.failAt) {
        // One failure uses up the setting.
        machine.failAt = 0;
        return nullptr;
    }
    // A request for 0 bytes still gets one byte, because the address is the key in the pool map
    // and has to be distinct. The entry below keeps the requested size, 0.
    void* block = std::malloc(std::max<SIZE_T>(size, 1));
    std::memset(block, kFreshPattern, size);
    machine.pool[block] = PoolBlock{size, type, tag, number, module};
    return block;
}

void poolFree(void* block, const char* what)
{
    Machine& machine = Machine::get();
    machine.yield();
    if (!block)
        fault(std::string(what) + " of a null pointer");
    // The lookup is by start address, so a pointer into the middle of a block is refused as well.
    auto found = machine.pool.find(block);
    if (found == machine.pool.end())
        fault(std::string(what) + " of " + describe(block) +
              ", which is not an allocated pool block (freed twice?)");
    bool paged = (found->second.type & 1) != 0 && found->second.type != NonPagedPoolNx;
    requireIrqlAtMost(paged ? APC_LEVEL : DISPATCH_LEVEL,
                      paged ? "ExFreePool of paged pool" : "ExFreePool");
    // This runs before the block is overwritten and leaves the map, so a fault here reports a
    // block that is still whole.
    machine.checkFreedRange(block, found->second.size);
    std::memset(block, kFreedPattern, found->second.size);
    // The erase ends the life of found, so the size had to be read before it.
    machine.pool.erase(found);
    std::free(block);
}

std::string describePool(void* block, const PoolBlock& info)
{
    std::string text = "pool block " + describe(block) + " of " + std::to_string(info.size) +
                       " bytes (allocation " + std::to_string(info.number);
    if (info.tag) {
        // The low byte comes first: 0x74736554, written 'tseT' in a driver, prints as "Test".
        char tag[5] = {char(info.tag), char(info.tag >> 8), char(info.tag >> 16),
                       char(info.tag >> 24), 0};
        text += std::string(", tag '") + tag + "'";
    }
    return text + ")";
}

} // namespace kxsim::detail

using namespace kxsim::detail;

extern "C" {

PVOID NTAPI ExAllocatePool(POOL_TYPE PoolType, SIZE_T NumberOfBytes)
{
    // Tag 0 stands for "no tag", and describePool then leaves that part out.
    return poolAllocate(PoolType, NumberOfBytes, 0, KX_CALLER);
}

PVOID NTAPI ExAllocatePoolWithTag(POOL_TYPE PoolType, SIZE_T NumberOfBytes, ULONG Tag)
{
    return poolAllocate(PoolType, NumberOfBytes, Tag, KX_CALLER);
}

VOID NTAPI ExFreePool(PVOID P)
{
    poolFree(P, "ExFreePool");
}

// The tag parameter has no name and is not compared with the tag given at allocation.
VOID NTAPI ExFreePoolWithTag(PVOID P, ULONG)
{
    poolFree(P, "ExFreePoolWithTag");
}

VOID NTAPI ExRaiseStatus(NTSTATUS Status)
{
    Machine::get().yield();
    // Control leaves as a C++ exception, so the caller's code after this call does not run.
    throw kxsim::RaisedStatus{Status};
}

} // extern "C"
