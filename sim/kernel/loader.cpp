// Driver load and unload: the module, its driver object and the checks at unload.
#include "machine.h"

#include <cstdlib>
#include <dlfcn.h>

namespace kxsim::detail {

// Brings drivers into the simulated machine and takes them out again. World::loadDriver opens a
// shared object and World::startDriver takes an entry point already in the program; both go
// through start, which fills in the driver object, hands the record to the machine and calls the
// entry point. A Driver is a handle that unloads in its destructor. Unloading calls DriverUnload,
// then checks for leftovers, and only then closes the module.
std::vector<std::string> leftBy(const void* module);

namespace {

LoadedDriver* start(std::unique_ptr<LoadedDriver> driver, PDRIVER_INITIALIZE entry,
                    std::string_view serviceKeyPath)
{
    Machine& machine = Machine::get();
    std::string key(serviceKeyPath);
    // Without a path, a driver named echo gets the key that ends in \Services\echo.
    if (key.empty())
        key = "\\REGISTRY\\Machine\\System\\CurrentControlSet\\Services\\" + driver->name;
    World::current().registry().createKey(key);
    // RtlInitUnicodeString stores a pointer and copies nothing, so both strings live in the record
    // as long as the driver object does.
    driver->serviceKey = wide(key);
    driver->driverName = wide("\\Driver\\" + driver->name);
    DRIVER_OBJECT& object = driver->object;
    object.Type = 4;
    object.Size = sizeof(DRIVER_OBJECT);
    object.DriverExtension = &driver->extension;
    driver->extension.DriverObject = &object;
    RtlInitUnicodeString(&object.DriverName, reinterpret_cast<PCWSTR>(driver->driverName.c_str()));
    RtlInitUnicodeString(&driver->extension.ServiceKeyName,
                         reinterpret_cast<PCWSTR>(driver->serviceKey.c_str()));
    object.DriverInit = entry;
    LoadedDriver* raw = driver.get();
    // The machine owns the record before the entry point runs, so it outlives a failed start.
    // `driver` is empty from here on, hence `raw`.
    machine.drivers.push_back(std::move(driver));
    // This structure lives on the stack: a driver that wants the path after DriverEntry must copy
    // it.
    UNICODE_STRING path;
    RtlInitUnicodeString(&path, reinterpret_cast<PCWSTR>(raw->serviceKey.c_str()));
    raw->entryStatus = entry(&object, &path);
    raw->loaded = NT_SUCCESS(raw->entryStatus);
    // A failed driver never gets its DriverUnload call, so DriverEntry has to delete its devices
    // itself.
    if (!raw->loaded && object.DeviceObject)
        fault("DriverEntry of " + raw->name + " failed and left device objects");
    return raw;
}

// Collects every leftover first, so one fault names them all. Modules are searched only for
// drivers opened with dlopen, as the others have no base.
void checkUnloaded(LoadedDriver* driver)
{
    std::vector<std::string> left;
    for (PDEVICE_OBJECT device = driver->object.DeviceObject; device; device = device->NextDevice)
        left.push_back("device object " + describe(device));
    if (driver->handle)
        for (auto& line : leftBy(driver->base))
            left.push_back(line);
    if (left.empty())
        return;
    std::string message = "driver " + driver->name + " unloaded with what it made still there:";
    for (auto& line : left)
        message += " " + line + ";";
    // Drops the last semicolon: two leftovers read "a; b".
    message.pop_back();
    fault(message);
}

} // namespace

void unloadDriver(LoadedDriver* driver)
{
    if (!driver || !driver->loaded)
        return;
    Machine& machine = Machine::get();
    requireIrqlAtMost(PASSIVE_LEVEL, "driver unload");
    // Cleared before anything below can fault, so the destructor of Driver does not try a second
    // unload.
    driver->loaded = false;
    if (!driver->object.DriverUnload)
        fault("driver " + driver->name + " has no DriverUnload and cannot be unloaded");
    for (auto& node : machine.nodes)
        if (node->driver == driver && node->state != DeviceState::Removed &&
            node->state != DeviceState::Failed)
            fault("driver " + driver->name + " unloaded while it drives a device");
    driver->object.DriverUnload(&driver->object);
    checkUnloaded(driver);
    // Comes last because DriverUnload is code inside the module and leftBy is asked about its base
    // address.
    if (driver->handle)
        dlclose(driver->handle);
    driver->handle = nullptr;
}

} // namespace kxsim::detail

namespace kxsim {

using detail::LoadedDriver;

Driver World::loadDriver(std::string_view name, std::string_view serviceKeyPath)
{
    std::string path = std::string(KX_MODULE_DIR) + "/" + std::string(name) + ".so";
    // The environment variable wins over the built-in folder at run time.
    if (const char* folder = std::getenv("KX_MODULE_DIR"))
        path = std::string(folder) + "/" + std::string(name) + ".so";
    // RTLD_NOW makes an unresolved symbol fail here and not at its first call; RTLD_LOCAL keeps
    // one driver's symbols from resolving another's.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        detail::fault("cannot load driver " + path + ": " + dlerror());
    auto entry = reinterpret_cast<PDRIVER_INITIALIZE>(dlsym(handle, "DriverEntry"));
    if (!entry)
        detail::fault("driver " + path + " has no DriverEntry");
    auto driver = std::make_unique<LoadedDriver>();
    driver->name = std::string(name);
    driver->handle = handle;
    driver->base = detail::moduleOf(reinterpret_cast<const void*>(entry));
    LoadedDriver* loaded = detail::start(std::move(driver), entry, serviceKeyPath);
    // The record stays with the machine after the module is closed, so the returned Driver can
    // still answer entryStatus.
    if (!loaded->loaded) {
        detail::checkUnloaded(loaded);
        dlclose(handle);
        loaded->handle = nullptr;
    }
    return Driver(loaded);
}

// handle and base stay null, so unloading checks device objects only and closes nothing.
Driver World::startDriver(std::string_view name, PDRIVER_INITIALIZE entry,
                          std::string_view serviceKeyPath)
{
    auto driver = std::make_unique<LoadedDriver>();
    driver->name = std::string(name);
    return Driver(detail::start(std::move(driver), entry, serviceKeyPath));
}

Driver::Driver(Driver&& other) noexcept : driver_(other.driver_)
{
    other.driver_ = nullptr;
}

// The driver held here moves to `other` and is unloaded when that object dies, not at the
// assignment.
Driver& Driver::operator=(Driver&& other) noexcept
{
    std::swap(driver_, other.driver_);
    return *this;
}

Driver::~Driver()
{
    if (!driver_ || !driver_->loaded || !detail::Machine::maybe())
        return;
    // Destructors are noexcept by default, so an escaping Fault would end in std::terminate.
    try {
        unload();
    } catch (const Fault&) {
        // Recorded by the ExpectFault scope that asked for it.
    }
}

void Driver::unload()
{
    detail::unloadDriver(driver_);
}

bool Driver::loaded() const
{
    return driver_ && driver_->loaded;
}

NTSTATUS Driver::entryStatus() const
{
    return driver_ ? driver_->entryStatus : STATUS_UNSUCCESSFUL;
}

PDRIVER_OBJECT Driver::object() const
{
    return driver_ ? &driver_->object : nullptr;
}

} // namespace kxsim
