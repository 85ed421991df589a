// The simulated machine as tests see it: one World per test, with virtual time, a registry, debug
// output, drivers, Plug and Play and simulated user processes.
#pragma once

#include <ntddk.h>

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#define KXSIM_API __attribute__((visibility("default")))

namespace kxsim {

namespace detail {
struct Machine;
struct FaultAccess;
struct DeviceNode;
struct ProcessState;
struct LoadedDriver;
} // namespace detail

// A fault of the code under test, raised as an exception only inside an ExpectFault scope that
// names it; any other fault ends the run with its message and the seed.
class KXSIM_API Fault : public std::exception {
public:
    explicit Fault(std::string message) : message_(std::move(message)) {}
    const char* what() const noexcept override { return message_.c_str(); }

private:
    std::string message_;
};

// While it lives, a fault whose message contains `text` throws kxsim::Fault at the point of the
// fault (a fault of another thread ends that thread and is thrown in the test's thread).
class KXSIM_API ExpectFault {
public:
    explicit ExpectFault(std::string text);
    ~ExpectFault();
    ExpectFault(const ExpectFault&) = delete;
    ExpectFault& operator=(const ExpectFault&) = delete;

    bool seen() const { return !message_.empty(); }
    const std::string& message() const { return message_; }

private:
    friend struct detail::FaultAccess;
    std::string text_;
    std::string message_;
    ExpectFault* outer_;
};

struct RegistryValue {
    uint32_t type;
    std::vector<uint8_t> data;
};

// The registry on absolute kernel paths ("\REGISTRY\Machine\..."); names compare case-blind.
class KXSIM_API Registry {
public:
    void createKey(std::string_view path);
    bool exists(std::string_view path) const;
    void removeKey(std::string_view path);
    std::vector<std::string> subkeys(std::string_view path) const;
    std::vector<std::string> valueNames(std::string_view path) const;

    void setValue(std::string_view path, std::string_view name, uint32_t type,
                  std::vector<uint8_t> data);
    std::optional<RegistryValue> value(std::string_view path, std::string_view name) const;
    void removeValue(std::string_view path, std::string_view name);
    void setDword(std::string_view path, std::string_view name, uint32_t value);
    std::optional<uint32_t> dword(std::string_view path, std::string_view name) const;
    void setString(std::string_view path, std::string_view name, std::string_view value);
    std::optional<std::string> string(std::string_view path, std::string_view name) const;
};

// A driver, loaded from its module or built into the test program; unloaded at the latest when
// the handle goes away.
class KXSIM_API Driver {
public:
    Driver() = default;
    Driver(Driver&& other) noexcept;
    Driver& operator=(Driver&& other) noexcept;
    ~Driver();

    // DriverUnload, then the check that everything the driver made is gone.
    void unload();
    bool loaded() const;
    NTSTATUS entryStatus() const;
    PDRIVER_OBJECT object() const;

private:
    friend class World;
    friend class Pnp;
    explicit Driver(detail::LoadedDriver* driver) : driver_(driver) {}
    detail::LoadedDriver* driver_ = nullptr;
};

enum class DeviceState { Added, Started, Stopped, SurpriseRemoved, Removed, Failed };

// The Plug and Play manager and the power manager. Devices are reported by a bus (a physical
// device object made by a bus driver); a function driver is chosen by hardware id.
class KXSIM_API Pnp {
public:
    using Device = detail::DeviceNode*;

    // Devices that report `hardwareId` among their hardware ids get `driver` as function driver.
    void bindDriver(std::string_view hardwareId, const Driver& driver);
    // A bus reports a new device at the root: AddDevice, then IRP_MN_START_DEVICE.
    Device deviceArrived(PDEVICE_OBJECT pdo);
    // Query stop and stop; false (after cancel stop) when a driver refused.
    bool stop(Device device);
    NTSTATUS start(Device device);
    // Query remove and remove; false (after cancel remove) when a driver refused.
    bool remove(Device device);
    // The device is gone: surprise removal, and removal once its last handle is closed.
    void surpriseRemove(Device device);
    // Sends a system power request (and the drivers' device requests follow) to every stack.
    void setSystemPower(SYSTEM_POWER_STATE state);

    DeviceState state(Device device) const;
    PDEVICE_OBJECT pdo(Device device) const;
    PDEVICE_OBJECT top(Device device) const;
    std::vector<Device> children(Device device) const;
    Device find(std::string_view hardwareId) const;
};

// A simulated user process with its own memory and handles.
class KXSIM_API Process {
public:
    // User memory of this process, filled with a pattern.
    void* allocate(size_t size);
    void release(void* block);

    // Opens a device by its symbolic name ("\??\Name" or an interface's name); null on failure.
    HANDLE open(std::string_view path, NTSTATUS* status = nullptr);
    NTSTATUS deviceIoControl(HANDLE file, ULONG code, const void* input, ULONG inputLength,
                             void* output, ULONG outputLength, ULONG* returned = nullptr);
    // Closes a handle of this process: a file (cleanup and close requests), a thread or an event.
    NTSTATUS close(HANDLE handle);

    // A handle of this process to a thread, as a thread handle that a client passes to a driver.
    HANDLE openThread(PKTHREAD thread);
    // A new notification event of this process, not signalled; `eventSignalled` reads its state.
    HANDLE createEvent();
    bool eventSignalled(HANDLE event) const;
    // The same with the kinds and state that CreateEvent offers; eventObject answers the event
    // behind such a handle (null for any other handle). An event lives until its last handle is
    // closed and its last reference is gone.
    HANDLE createEvent(bool manualReset, bool signalled);
    PKEVENT eventObject(HANDLE handle) const;

    // The process ends as Windows ends one: every handle it still holds is closed (a file gets
    // its cleanup and close requests), then its memory goes. Its own threads must have ended.
    void exit();

    // A user thread of this process. It can wait alertably (sleepAlertable, or the kernel waits
    // in UserMode with Alertable set) and then runs its queued user APCs.
    PKTHREAD startThread(std::function<void()> body);
    PEPROCESS object() const;
    // The id that PsGetCurrentProcessId answers in this process.
    uint32_t id() const;

private:
    friend class World;
    friend struct detail::Machine;
    explicit Process(detail::ProcessState* state) : state_(state) {}
    detail::ProcessState* state_;
};

// The id that PsGetCurrentThreadId answers on `thread`.
KXSIM_API uint32_t threadIdOf(PKTHREAD thread);

// An alertable wait of the current user thread, as SleepEx: STATUS_USER_APC when APCs ran.
KXSIM_API NTSTATUS sleepAlertable(int64_t milliseconds);

class KXSIM_API World {
public:
    explicit World(uint64_t seed = 1);
    ~World();
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    static World& current();
    uint64_t seed() const;

    // Virtual time in 100 ns units. runFor lets it pass while threads, timers and DPCs run.
    int64_t now() const;
    void runFor(uint64_t milliseconds);
    // Runs until done() holds (checked whenever the test's thread runs) or the time is up.
    bool runUntil(const std::function<bool()>& done, uint64_t milliseconds);

    // A system thread at PASSIVE_LEVEL running body.
    PKTHREAD startThread(std::function<void()> body, KPRIORITY priority = 8);
    bool finished(PKTHREAD thread) const;
    // Keeps a thread off the processor for this many milliseconds of virtual time from now, as a
    // loaded machine may: what it waits for can still happen, but it runs again only after that.
    void holdThread(PKTHREAD thread, uint64_t milliseconds);

    // A callback at DISPATCH_LEVEL every `period` (100 ns units), the first one a period from now.
    using TickId = uint64_t;
    TickId every(int64_t period, std::function<void()> atDispatch);
    void cancelTick(TickId tick);

    std::vector<std::string> log() const;
    bool logContains(std::string_view text) const;
    void clearLog();

    // The n-th pool allocation from now (1 = the next one) fails.
    void failAllocation(unsigned n);
    // How many allocations that failAllocation counts (pool, requests, descriptor lists) were
    // made so far.
    uint64_t allocationsSoFar() const;

    Registry& registry();
    Pnp& pnp();

    // Loads <name>.so from the module folder and calls its DriverEntry with the service key.
    Driver loadDriver(std::string_view name, std::string_view serviceKeyPath = {});
    // A driver whose entry point is a function of the calling program (a bus, a test's driver).
    Driver startDriver(std::string_view name, PDRIVER_INITIALIZE entry,
                       std::string_view serviceKeyPath = {});

    Process createProcess(std::string_view name = "user");
    // The symbolic names of the enabled interfaces of a class.
    std::vector<std::string> deviceInterfaces(const GUID& interfaceClass) const;

    // What is still allocated or held now (pool, requests, lists, locked pages, references,
    // handles, devices), one line each.
    std::vector<std::string> outstanding() const;
    // The end-of-run checks, now; the destructor runs them when this was not called.
    void finish();

private:
    std::unique_ptr<detail::Machine> machine_;
};

namespace detail {
// Ends the run with `message` (or throws it into an ExpectFault scope that names it).
[[noreturn]] KXSIM_API void fault(const std::string& message);
// Called at the end of every World, before its checks (other simulated services clean up here).
KXSIM_API void atWorldEnd(void (*hook)());
} // namespace detail

} // namespace kxsim
