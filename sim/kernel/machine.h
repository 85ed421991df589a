// The state of one simulated machine. Only the simulated thread that holds the baton touches it,
// so none of it is locked; the baton itself is handed over under Machine::baton.
#pragma once

#include "kxsim/world.h"

#include <pthread.h>
#include <sched.h>

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <random>
#include <thread>
#include <unordered_map>

namespace kxsim::detail {

struct SimThread;
struct Machine;
struct RegistryStore;

// Dispatcher object types, in DISPATCHER_HEADER::Type.
enum ObjectKind : UCHAR {
    kNotificationEvent = 0x41,
    kSynchronizationEvent,
    kMutex,
    kNotificationTimer,
    kSynchronizationTimer,
    kThread,
};

enum class ThreadState { Ready, Running, Waiting, Finished };

// Thrown into a thread to end it (PsTerminateSystemThread, the end of the World).
struct ThreadExit {};

// What a kernel object is, for handles and references.
enum class ObType { Thread, Process, Event, File, Device, Key };
const char* obTypeName(ObType type);

struct ObEntry {
    ObType type;
    LONG references;
    std::function<void()> destroy; // when the last reference goes
};

struct HandleEntry {
    void* object;
    ObType type;
    ACCESS_MASK access;
};

struct WaitState {
    std::vector<DISPATCHER_HEADER*> objects;
    WAIT_TYPE type = WaitAny;
    int64_t deadline = -1; // virtual time, -1 without limit
    bool alertable = false;
    bool userMode = false;
    bool idleOnly = false; // runFor: wakes only when nothing else can run
    KSPIN_LOCK* spinLock = nullptr;
    bool dpcIdle = false;
    NTSTATUS result = STATUS_SUCCESS;
    uint64_t sequence = 0;
};

} // namespace kxsim::detail

struct _KTHREAD {
    DISPATCHER_HEADER Header;
    kxsim::detail::SimThread* sim;
};

struct _ETHREAD {
    _KTHREAD Tcb;
};

struct _EPROCESS {
    kxsim::detail::ProcessState* state;
};

namespace kxsim::detail {

struct SimThread {
    _ETHREAD object{};
    uint64_t id = 0;
    std::string name;
    ThreadState state = ThreadState::Ready;
    std::condition_variable wake;
    std::thread os;
    std::function<void()> body;
    KIRQL irql = PASSIVE_LEVEL;
    KPRIORITY priority = 8;
    bool isTest = false;
    bool isDpc = false;
    bool killed = false;
    bool unwinding = false;
    ProcessState* process = nullptr; // a user thread's process, or the process it acts for
    bool userThread = false;
    int criticalRegion = 0;
    std::vector<KSPIN_LOCK*> spinLocks;
    std::deque<KAPC*> userApcs;
    std::deque<KAPC*> kernelApcs;
    WaitState wait;
    const void* module = nullptr;
    int64_t heldUntil = 0; // not scheduled before this virtual time
};

struct PoolBlock {
    size_t size;
    POOL_TYPE type;
    ULONG tag;
    uint64_t number;
    const void* module;
};

enum class IrpState { Owned, InFlight, Completed };

struct IrpInfo {
    IrpState state = IrpState::Owned;
    bool built = false; // IoBuildDeviceIoControlRequest or a user request: freed at completion
    bool copyOut = false;
    void* outputBuffer = nullptr;
    ULONG outputLength = 0;
    const void* module = nullptr;
    uint64_t number = 0;
};

struct MdlInfo {
    bool locked = false;
    bool userMapped = false;
    const void* module = nullptr;
};

// User memory of a process, or kernel memory mapped into it. Released user memory stays
// reserved and inaccessible, so its addresses are never taken for kernel memory.
struct UserBlock {
    size_t size;
    ProcessState* process;
    bool live;
    bool mapping;
    // A view of kernel pages: natively every process that maps them sees them at the same
    // address, each with a view of its own. `process` is the first of them.
    std::vector<ProcessState*> viewers = {};
};

struct LoadedDriver {
    std::string name;
    void* handle = nullptr; // dlopen's, null for a built-in driver
    const void* base = nullptr;
    DRIVER_OBJECT object{};
    DRIVER_EXTENSION extension{};
    std::u16string serviceKey;
    std::u16string driverName;
    NTSTATUS entryStatus = STATUS_UNSUCCESSFUL;
    bool loaded = false;
};

struct DeviceNode {
    PDEVICE_OBJECT pdo = nullptr;
    DeviceNode* parent = nullptr;
    std::vector<DeviceNode*> children;
    DeviceState state = DeviceState::Added;
    std::vector<std::string> hardwareIds;
    LoadedDriver* driver = nullptr;
    int openFiles = 0;
    bool removeWhenClosed = false;
};

struct ProcessState {
    std::string name;
    _EPROCESS object{};
    std::map<uintptr_t, HandleEntry> handles;
    uint64_t id = 0;
};

// A periodic callback of the World; its timer comes first, its period may be below 1 ms.
struct Tick {
    KTIMER timer;
    KDPC dpc;
    int64_t period = 0;
    std::function<void()> callback;
};

struct Machine {
    explicit Machine(uint64_t seed);
    ~Machine();

    static Machine& get();
    static Machine* maybe();

    uint64_t seed;
    std::mt19937_64 random;
    int64_t now = 0;
    uint64_t sequence = 0;

    // Threads and the baton.
    std::mutex baton;
    // The one processor that the machine's threads share, -1 when they are not held to one; and
    // the processors the test thread had before.
    int processor = -1;
    cpu_set_t testProcessors{};
    void holdToProcessor(pthread_t thread) const;
    std::vector<std::unique_ptr<SimThread>> threads;
    SimThread* current = nullptr;
    SimThread* testThread = nullptr;
    SimThread* dpcThread = nullptr;
    std::string pendingFault;

    SimThread* self() { return current; }
    void yield();
    void block();
    void switchTo(SimThread* next);
    SimThread* pickNext();
    bool advanceTime();
    void makeReady(SimThread* thread, NTSTATUS result);
    void afterResume();
    SimThread* createThread(std::string name, std::function<void()> body, KPRIORITY priority);
    void threadMain(SimThread* thread);
    void finishThread(SimThread* thread);
    [[noreturn]] void deadlock();

    // Dispatcher objects.
    void signalled(DISPATCHER_HEADER* object);
    bool trySatisfy(SimThread* thread);
    NTSTATUS wait(std::vector<DISPATCHER_HEADER*> list, WAIT_TYPE type, bool userMode,
                  bool alertable, const LARGE_INTEGER* timeout, const char* what);
    bool deliverUserApcs(SimThread* thread);
    void deliverKernelApcs(SimThread* thread);
    void rundownApcs(SimThread* thread);

    // Timers and DPCs.
    std::vector<KTIMER*> timers;
    std::deque<KDPC*> dpcs;
    std::map<uint64_t, std::unique_ptr<Tick>> ticks;
    uint64_t nextTick = 1;
    void fireTimers();
    void queueDpc(KDPC* dpc, PVOID argument1, PVOID argument2);
    void dpcLoop();

    // Pool and memory.
    std::unordered_map<void*, PoolBlock> pool;
    uint64_t poolNumber = 0;
    uint64_t failAt = 0;
    std::unordered_map<PIRP, IrpInfo> irps;
    uint64_t irpNumber = 0;
    std::unordered_map<PMDL, MdlInfo> mdls;
    std::map<uintptr_t, UserBlock> userMemory;
    struct Contiguous {
        size_t size;
        int64_t physical;
        const void* module;
    };
    std::map<uintptr_t, Contiguous> contiguous;
    int64_t nextPhysical = 0x20000000;
    void checkFreedRange(void* block, size_t size);

    // Objects and handles.
    std::unordered_map<void*, ObEntry> objects;
    std::map<uintptr_t, HandleEntry> kernelHandles;
    uintptr_t nextHandle = 4;
    void obCreate(void* object, ObType type, std::function<void()> destroy);
    HANDLE handleCreate(std::map<uintptr_t, HandleEntry>& table, void* object, ObType type,
                        ACCESS_MASK access);
    std::map<uintptr_t, HandleEntry>& handleTable(KPROCESSOR_MODE mode);

    // Registry, debug output.
    std::unique_ptr<RegistryStore> registry;
    std::vector<std::string> log;
    std::string partialLine;
    void print(const std::string& text);

    // I/O manager, Plug and Play, drivers, processes.
    std::vector<std::unique_ptr<LoadedDriver>> drivers;
    std::map<std::string, PDEVICE_OBJECT> deviceNames; // "\Device\X"
    std::map<std::string, std::string> symbolicLinks;  // "\??\X" -> "\Device\X"
    struct Interface {
        std::string link;
        GUID guid;
        PDEVICE_OBJECT pdo;
        std::string reference;
        bool enabled;
    };
    std::vector<Interface> interfaces;
    std::vector<std::unique_ptr<DeviceNode>> nodes;
    std::vector<std::pair<std::string, LoadedDriver*>> bindings;
    std::vector<std::unique_ptr<ProcessState>> processes;
    KSPIN_LOCK cancelLock = 0;
    uint64_t deviceNumber = 0;
    DeviceNode* nodeOf(PDEVICE_OBJECT device) const;

    bool finished = false;
    bool faulted = false; // after a fault the run ends without further checks
    void finish();
    std::vector<std::string> outstanding() const;
    void teardown();
};

// The system time at virtual time 0 (1 January 2026), in 100 ns units since 1601.
constexpr int64_t kBootTime = 134116128000000000;

// The caller's module, for telling what a driver made.
const void* moduleOf(const void* address);
#define KX_CALLER kxsim::detail::moduleOf(__builtin_return_address(0))

// Object names in messages.
std::string describe(const void* pointer);
std::string narrow(const UNICODE_STRING* string);
std::string narrow(PCWSTR string);
std::u16string wide(std::string_view text);
std::string lower(std::string_view text);

// Raises a fault unless the condition holds.
inline void check(bool condition, const char* message)
{
    if (!condition)
        fault(message);
}

void requireIrqlAtMost(KIRQL level, const char* what);
const char* irqlName(KIRQL irql);
void dereference(void* object, const char* what);
ProcessState* currentProcess();

// Sends a request to the top of a device's stack and waits for it at PASSIVE_LEVEL.
NTSTATUS sendAndWait(PDEVICE_OBJECT target, UCHAR major, UCHAR minor,
                     const std::function<void(PIO_STACK_LOCATION)>& setUp,
                     ULONG_PTR* information = nullptr, PFILE_OBJECT file = nullptr,
                     KPROCESSOR_MODE mode = KernelMode);
PDEVICE_OBJECT stackTop(PDEVICE_OBJECT device);

} // namespace kxsim::detail
