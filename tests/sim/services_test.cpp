// Kernel services as drivers see them: registry, debug output, pool, user memory, APCs.
#include "kxsim/raise.h"
#include "kxsim/world.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// Calls kernel services inside simulated worlds and compares what a driver gets back with what the
// world has recorded. The registry tests write through one side and read through the other, so the
// two constants spell one path for narrow and wide strings. The pool and contiguous memory tests
// finish by asking the world whether anything is still allocated. The user memory and APC tests
// create processes and run code in their threads, and the test's own thread moves the world on
// with runFor or runUntil.
constexpr const char* kKey =
    "\\REGISTRY\\Machine\\System\\CurrentControlSet\\Services\\kx\\Parameters";
constexpr const wchar_t* kWideKey =
    L"\\REGISTRY\\Machine\\System\\CurrentControlSet\\Services\\kx\\Parameters";

// The fallback stands in for a missing value, not for a missing key, which gives
// STATUS_OBJECT_NAME_NOT_FOUND.
NTSTATUS queryDword(PCWSTR name, ULONG& value, ULONG fallback)
{
    // The second entry stays zeroed and ends the table.
    RTL_QUERY_REGISTRY_TABLE table[2] = {};
    // Direct means that the value is written straight to EntryContext with no callback; the type
    // check refuses a value of another type before it can be written there.
    table[0].Flags = RTL_QUERY_REGISTRY_DIRECT | RTL_QUERY_REGISTRY_TYPECHECK;
    table[0].Name = name;
    table[0].EntryContext = &value;
    // Holds two types: the shifted one is what the stored value must be, the low one describes the
    // default data.
    table[0].DefaultType = (REG_DWORD << RTL_QUERY_REGISTRY_TYPECHECK_SHIFT) | REG_DWORD;
    table[0].DefaultData = &fallback;
    table[0].DefaultLength = sizeof fallback;
    return RtlQueryRegistryValues(RTL_REGISTRY_ABSOLUTE | RTL_REGISTRY_OPTIONAL, kWideKey, table,
                                  nullptr, nullptr);
}

TEST(Registry, QueryTableReadsDwordsDefaultsAndRefusesOtherTypes)
{
    kxsim::World world;
    ULONG value = 1;
    // Nothing has created the key yet; setDword below does.
    EXPECT_EQ(queryDword(L"Latency", value, 5), STATUS_OBJECT_NAME_NOT_FOUND);
    world.registry().setDword(kKey, "Latency", 48);
    world.registry().setString(kKey, "Name", "KZX-8");
    // The lower-case name finds "Latency", as value names are matched without regard to case.
    EXPECT_EQ(queryDword(L"latency", value, 5), STATUS_SUCCESS);
    EXPECT_EQ(value, 48u);
    EXPECT_EQ(queryDword(L"Missing", value, 5), STATUS_SUCCESS);
    EXPECT_EQ(value, 5u);
    EXPECT_EQ(queryDword(L"Name", value, 5), STATUS_OBJECT_TYPE_MISMATCH);
    EXPECT_EQ(value, 5u);
}

TEST(Registry, WriteCreatesTheLastKeyAndZwReadsItBack)
{
    kxsim::World world;
    ULONG data = 0x1234;
    // The parent "None" does not exist, and a write creates just the last key of a path, so this
    // one fails.
    EXPECT_EQ(RtlWriteRegistryValue(RTL_REGISTRY_ABSOLUTE, L"\\REGISTRY\\Machine\\None\\Deeper",
                                    L"V", REG_DWORD, &data, sizeof data),
              STATUS_OBJECT_NAME_NOT_FOUND);
    // Makes everything but "Parameters", leaving exactly one key for the write to create.
    world.registry().createKey("\\REGISTRY\\Machine\\System\\CurrentControlSet\\Services\\kx");
    ASSERT_EQ(RtlWriteRegistryValue(RTL_REGISTRY_ABSOLUTE, kWideKey, L"Mix", REG_DWORD, &data,
                                    sizeof data),
              STATUS_SUCCESS);
    EXPECT_EQ(world.registry().dword(kKey, "Mix"), 0x1234u);

    UNICODE_STRING path, name;
    RtlInitUnicodeString(&path, kWideKey);
    RtlInitUnicodeString(&name, L"Mix");
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &path, OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE,
                               nullptr, nullptr);
    HANDLE key;
    ASSERT_EQ(ZwOpenKey(&key, KEY_READ, &attributes), STATUS_SUCCESS);
    unsigned char buffer[64];
    ULONG length;
    // 13 bytes hold the 12-byte header and a single byte of data, so the 4-byte value does not
    // fit.
    EXPECT_EQ(ZwQueryValueKey(key, &name, KeyValuePartialInformation, buffer, 13, &length),
              STATUS_BUFFER_OVERFLOW);
    ASSERT_EQ(
        ZwQueryValueKey(key, &name, KeyValuePartialInformation, buffer, sizeof buffer, &length),
        STATUS_SUCCESS);
    auto* info = reinterpret_cast<PKEY_VALUE_PARTIAL_INFORMATION>(buffer);
    EXPECT_EQ(info->Type, ULONG(REG_DWORD));
    EXPECT_EQ(*reinterpret_cast<ULONG*>(info->Data), 0x1234u);
    ZwClose(key);
}

TEST(DebugOutput, KernelFormatsBecomeLines)
{
    kxsim::World world;
    DbgPrint("WARNING registryGetLong failed %ws %ws default:%d\n", L"\\x", L"Latency", -1);
    // Has no newline, so its text waits for the next call to end the line: three calls give two
    // lines.
    DbgPrint("error:%08X %p ", 0xC0000001u, reinterpret_cast<void*>(0x1234));
    DbgPrint("%s\n", "done");
    auto lines = world.log();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "WARNING registryGetLong failed \\x Latency default:-1");
    EXPECT_EQ(lines[1], "error:C0000001 0000000000001234 done");
    world.clearLog();
    EXPECT_FALSE(world.logContains("done"));
}

TEST(Pool, FreshBlocksCarryAPatternAndAChosenAllocationFails)
{
    kxsim::World world;
    auto* block = static_cast<unsigned char*>(ExAllocatePool(NonPagedPool, 16));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block[0], 0xCD);
    EXPECT_EQ(block[15], 0xCD);
    // Counts from here: the next allocation succeeds and the one after it fails, though they ask
    // for different pools. The block allocated earlier does not count.
    world.failAllocation(2);
    void* first = ExAllocatePool(NonPagedPool, 8);
    EXPECT_NE(first, nullptr);
    EXPECT_EQ(ExAllocatePool(PagedPool, 8), nullptr);
    ExFreePool(first);
    ExFreePool(block);
    EXPECT_TRUE(world.outstanding().empty());
}

// A contiguous block never crosses a multiple of the boundary it was given.
TEST(ContiguousMemory, BlocksStayWithinTheirBoundary)
{
    kxsim::World world;
    auto at = [](LONGLONG value) {
        PHYSICAL_ADDRESS address;
        address.QuadPart = value;
        return address;
    };
    const PHYSICAL_ADDRESS below4G = at(0xFFFFFFFF);
    // Two pages cannot fit between multiples of one page, so the answer is null and not a block
    // that breaks the limit.
    EXPECT_EQ(MmAllocateContiguousMemorySpecifyCache(2 * PAGE_SIZE, at(0), below4G, at(PAGE_SIZE),
                                                     MmCached),
              nullptr);
    // A boundary of 0 sets no limit.
    PVOID first =
        MmAllocateContiguousMemorySpecifyCache(PAGE_SIZE, at(0), below4G, at(0), MmCached);
    PVOID second = MmAllocateContiguousMemorySpecifyCache(2 * PAGE_SIZE, at(0), below4G,
                                                          at(2 * PAGE_SIZE), MmCached);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // A block as long as its boundary avoids crossing a multiple only by starting on one.
    EXPECT_EQ(MmGetPhysicalAddress(second).QuadPart % (2 * PAGE_SIZE), 0);
    MmFreeContiguousMemory(second);
    MmFreeContiguousMemory(first);
    EXPECT_TRUE(world.outstanding().empty());
}

TEST(UserMemory, ProbesTellUserMemoryFromKernelMemory)
{
    kxsim::World world;
    kxsim::Process process = world.createProcess();
    void* user = process.allocate(64);
    // Announces the one real fault of this test, the kernel probe at the end of the thread. Bad
    // user addresses raise a status instead, which is a different exception type.
    kxsim::ExpectFault kernelProbe{"ProbeForRead of kernel address"};
    process.startThread([&] {
        ProbeForRead(user, 64, 1);
        // 64 bytes from offset 1 reach one byte past the allocation.
        EXPECT_THROW(ProbeForWrite(static_cast<char*>(user) + 1, 64, 1), kxsim::RaisedStatus);
        process.release(user);
        // The same address passed before its release, so this shows that probes follow what is
        // allocated now.
        EXPECT_THROW(ProbeForRead(user, 4, 1), kxsim::RaisedStatus);
        // A value no allocation can have, beyond the lower half of the address space: Windows
        // refuses it as user memory like any bad user address.
        EXPECT_THROW(ProbeForRead(reinterpret_cast<void*>(0xCDCDCDCDCDCDCDCDull), 4, 1),
                     kxsim::RaisedStatus);
        // A local variable of the test counts as kernel memory, which is a fault even when the
        // probe runs in a user thread.
        int kernel = 0;
        EXPECT_THROW(ProbeForRead(&kernel, sizeof kernel, 1), kxsim::Fault);
    });
    // A fault of another thread reaches the test's thread too.
    EXPECT_THROW(world.runFor(1), kxsim::Fault);
    EXPECT_TRUE(kernelProbe.seen());
}

struct ApcRecord {
    KAPC apc;
    int kernelRuns = 0;
    int normalRuns = 0;
};

TEST(Apc, UserApcRunsInTheAlertableWaitOfItsThread)
{
    kxsim::World world;
    kxsim::Process process = world.createProcess();
    // Static so that the APC routines, which capture nothing, can reach it. The assignment below
    // clears the counts of an earlier run.
    static ApcRecord record;
    record = ApcRecord{};
    // Starts as something other than the expected STATUS_USER_APC, so the check cannot pass unless
    // the sleep returned.
    NTSTATUS waited = STATUS_SUCCESS;
    PKTHREAD thread = process.startThread([&] { waited = kxsim::sleepAlertable(60000); });
    // Gives the thread time to enter its alertable sleep before the APC is queued.
    world.runFor(5);
    KeInitializeApc(
        &record.apc, thread, OriginalApcEnvironment,
        [](PKAPC, PKNORMAL_ROUTINE*, PVOID*, PVOID*, PVOID*) { record.kernelRuns++; }, nullptr,
        [](PVOID, PVOID, PVOID) { record.normalRuns++; }, UserMode, nullptr);
    ASSERT_TRUE(KeInsertQueueApc(&record.apc, nullptr, nullptr, 0));
    world.runFor(5);
    // About 10 ms of a 60000 ms sleep have passed, so it was the APC that ended it.
    EXPECT_TRUE(world.finished(thread));
    EXPECT_EQ(waited, STATUS_USER_APC);
    EXPECT_EQ(record.kernelRuns, 1);
    EXPECT_EQ(record.normalRuns, 1);
}

// Two processes map the same kernel pages, each through an MDL of its own: natively both views
// have one address, and each is unmapped in its own process whatever the order.
TEST(UserMemory, TwoProcessesViewOneBlockAndEachUnmapsItsOwnView)
{
    kxsim::World world;
    void* block = ExAllocatePool(NonPagedPool, 4096);
    PMDL mdls[2] = {IoAllocateMdl(block, 4096, FALSE, FALSE, nullptr),
                    IoAllocateMdl(block, 4096, FALSE, FALSE, nullptr)};
    kxsim::Process processes[2] = {world.createProcess("first"), world.createProcess("second")};
    void* views[2] = {};
    // Mapping and unmapping act on the process whose thread makes the call, so each body runs in a
    // thread of the chosen process. Waiting for that thread to finish keeps the steps in order and
    // the captured locals valid.
    auto inProcess = [&](int which, const std::function<void()>& body) {
        PKTHREAD thread = processes[which].startThread(body);
        world.runUntil([&] { return world.finished(thread); }, 100);
    };
    for (int which : {0, 1}) {
        // Fills the MDL with the block's pages, which has to happen before they can be mapped.
        MmBuildMdlForNonPagedPool(mdls[which]);
        inProcess(which, [&, which] {
            views[which] = MmMapLockedPagesSpecifyCache(mdls[which], UserMode, MmCached, nullptr,
                                                        FALSE, NormalPagePriority);
            ProbeForWrite(views[which], 4096, 1);
        });
    }
    EXPECT_EQ(views[0], views[1]);
    // The first process unmaps while the second still has its view at the same address, so the
    // address alone cannot tell the two apart.
    for (int which : {0, 1})
        inProcess(which, [&, which] { MmUnmapLockedPages(views[which], mdls[which]); });
    // The order matters: the views are gone before their MDLs are freed, and the MDLs before the
    // block they describe.
    for (PMDL mdl : mdls)
        IoFreeMdl(mdl);
    ExFreePool(block);
    for (kxsim::Process& process : processes)
        process.exit();
}

} // namespace
