// The Plug and Play manager and the power manager.
#include "machine.h"

#include <algorithm>

namespace kxsim::detail {
namespace {

std::vector<std::string> hardwareIds(PDEVICE_OBJECT pdo)
{
    ULONG_PTR information = 0;
    NTSTATUS status = sendAndWait(
        pdo, IRP_MJ_PNP, IRP_MN_QUERY_ID,
        [](PIO_STACK_LOCATION next) { next->Parameters.QueryId.IdType = BusQueryHardwareIDs; },
        &information);
    std::vector<std::string> ids;
    auto* text = reinterpret_cast<PCWSTR>(information);
    if (!NT_SUCCESS(status) || !text)
        return ids;
    for (PCWSTR id = text; *id; id += ids.back().size() + 1)
        ids.push_back(narrow(id));
    ExFreePool(const_cast<PWSTR>(text));
    return ids;
}

LoadedDriver* driverFor(const std::vector<std::string>& ids)
{
    for (auto& [bound, driver] : Machine::get().bindings)
        for (auto& id : ids)
            if (lower(id) == bound)
                return driver;
    return nullptr;
}

NTSTATUS pnp(DeviceNode* node, UCHAR minor,
             const std::function<void(PIO_STACK_LOCATION)>& setUp = nullptr,
             ULONG_PTR* information = nullptr)
{
    return sendAndWait(node->pdo, IRP_MJ_PNP, minor, setUp, information);
}

void queryCapabilities(DeviceNode* node)
{
    DEVICE_CAPABILITIES capabilities{};
    capabilities.Size = sizeof capabilities;
    capabilities.Version = 1;
    capabilities.Address = capabilities.UINumber = ULONG(-1);
    pnp(node, IRP_MN_QUERY_CAPABILITIES, [&](PIO_STACK_LOCATION next) {
        next->Parameters.DeviceCapabilities.Capabilities = &capabilities;
    });
}

void removeNode(DeviceNode* node);
void queryRelations(DeviceNode* node);

DeviceNode* addNode(PDEVICE_OBJECT pdo, DeviceNode* parent)
{
    Machine& machine = Machine::get();
    auto owned = std::make_unique<DeviceNode>();
    DeviceNode* node = owned.get();
    node->pdo = pdo;
    node->parent = parent;
    machine.nodes.push_back(std::move(owned));
    if (parent)
        parent->children.push_back(node);
    pdo->Flags &= ~DO_DEVICE_INITIALIZING;
    node->hardwareIds = hardwareIds(pdo);
    node->driver = driverFor(node->hardwareIds);
    if (!node->driver)
        return node;
    auto addDevice = node->driver->extension.AddDevice;
    if (!addDevice || !NT_SUCCESS(addDevice(&node->driver->object, pdo))) {
        node->state = DeviceState::Failed;
        return node;
    }
    queryCapabilities(node);
    World::current().pnp().start(node);
    return node;
}

void removeNode(DeviceNode* node)
{
    for (DeviceNode* child : node->children)
        if (child->state != DeviceState::Removed)
            removeNode(child);
    if (node->driver || node->state != DeviceState::Added)
        pnp(node, IRP_MN_REMOVE_DEVICE);
    node->state = DeviceState::Removed;
    ObDereferenceObject(node->pdo);
}

void surpriseNode(DeviceNode* node)
{
    for (DeviceNode* child : node->children)
        if (child->state != DeviceState::Removed && child->state != DeviceState::SurpriseRemoved)
            surpriseNode(child);
    if (node->state == DeviceState::Started || node->state == DeviceState::Stopped)
        pnp(node, IRP_MN_SURPRISE_REMOVAL);
    node->state = DeviceState::SurpriseRemoved;
    if (node->openFiles == 0)
        removeNode(node);
    else
        node->removeWhenClosed = true;
}

// The bus reports its children: new ones get a node (and keep the reference the bus took),
// missing ones are removed.
void queryRelations(DeviceNode* node)
{
    ULONG_PTR information = 0;
    NTSTATUS status = pnp(
        node, IRP_MN_QUERY_DEVICE_RELATIONS,
        [](PIO_STACK_LOCATION next) { next->Parameters.QueryDeviceRelations.Type = BusRelations; },
        &information);
    auto* relations = reinterpret_cast<PDEVICE_RELATIONS>(information);
    if (!NT_SUCCESS(status) || !relations)
        return;
    std::vector<PDEVICE_OBJECT> reported(relations->Objects, relations->Objects + relations->Count);
    ExFreePool(relations);
    for (DeviceNode* child : std::vector<DeviceNode*>(node->children))
        if (child->state != DeviceState::Removed &&
            std::find(reported.begin(), reported.end(), child->pdo) == reported.end())
            surpriseNode(child);
    for (PDEVICE_OBJECT pdo : reported) {
        auto& children = node->children;
        bool known = std::any_of(children.begin(), children.end(), [&](DeviceNode* child) {
            return child->pdo == pdo && child->state != DeviceState::Removed;
        });
        if (known)
            ObDereferenceObject(pdo);
        else
            addNode(pdo, node);
    }
}

void setPower(DeviceNode* node, POWER_STATE_TYPE type, POWER_STATE state)
{
    sendAndWait(node->pdo, IRP_MJ_POWER, IRP_MN_SET_POWER, [&](PIO_STACK_LOCATION next) {
        next->Parameters.Power.Type = type;
        next->Parameters.Power.State = state;
        next->Parameters.Power.ShutdownType =
            state.SystemState == PowerSystemWorking ? PowerActionNone : PowerActionSleep;
    });
}

} // namespace

void nodeClosed(DeviceNode* node)
{
    if (--node->openFiles == 0 && node->removeWhenClosed) {
        node->removeWhenClosed = false;
        removeNode(node);
    }
}

void removeAllDevices()
{
    Machine& machine = Machine::get();
    for (size_t i = 0; i < machine.nodes.size(); ++i) {
        DeviceNode* node = machine.nodes[i].get();
        if (!node->parent && node->state != DeviceState::Removed)
            removeNode(node);
    }
}

} // namespace kxsim::detail

using namespace kxsim::detail;
using kxsim::DeviceState;

extern "C" {

VOID NTAPI IoInvalidateDeviceRelations(PDEVICE_OBJECT DeviceObject, DEVICE_RELATION_TYPE Type)
{
    Machine& machine = Machine::get();
    machine.yield();
    requireIrqlAtMost(DISPATCH_LEVEL, "IoInvalidateDeviceRelations");
    DeviceNode* node = machine.nodeOf(DeviceObject);
    if (!node || Type != BusRelations)
        return;
    machine.createThread(
        "pnp",
        [node] {
            if (node->state == DeviceState::Started)
                queryRelations(node);
        },
        8);
}

NTSTATUS NTAPI PoCallDriver(PDEVICE_OBJECT DeviceObject, PIRP Irp)
{
    return IofCallDriver(DeviceObject, Irp);
}

VOID NTAPI PoStartNextPowerIrp(PIRP)
{
    Machine::get().yield();
}

POWER_STATE NTAPI PoSetPowerState(PDEVICE_OBJECT DeviceObject, POWER_STATE_TYPE Type,
                                  POWER_STATE State)
{
    Machine::get().yield();
    static std::map<std::pair<PDEVICE_OBJECT, int>, POWER_STATE> states;
    POWER_STATE old{};
    auto found = states.find({DeviceObject, Type});
    if (found != states.end())
        old = found->second;
    states[{DeviceObject, Type}] = State;
    return old;
}

// The request goes out from a thread of the power manager at PASSIVE_LEVEL.
NTSTATUS NTAPI PoRequestPowerIrp(PDEVICE_OBJECT DeviceObject, UCHAR MinorFunction,
                                 POWER_STATE PowerState, PREQUEST_POWER_COMPLETE CompletionFunction,
                                 PVOID Context, PIRP* Irp)
{
    Machine& machine = Machine::get();
    machine.yield();
    requireIrqlAtMost(DISPATCH_LEVEL, "PoRequestPowerIrp");
    if (MinorFunction != IRP_MN_SET_POWER && MinorFunction != IRP_MN_QUERY_POWER)
        return STATUS_INVALID_PARAMETER_2;
    if (Irp)
        *Irp = nullptr;
    machine.createThread(
        "power",
        [=] {
            IO_STATUS_BLOCK status{};
            status.Status = sendAndWait(DeviceObject, IRP_MJ_POWER, MinorFunction,
                                        [&](PIO_STACK_LOCATION next) {
                                            next->Parameters.Power.Type = DevicePowerState;
                                            next->Parameters.Power.State = PowerState;
                                        });
            if (CompletionFunction)
                CompletionFunction(DeviceObject, MinorFunction, PowerState, Context, &status);
        },
        8);
    return STATUS_PENDING;
}

} // extern "C"

namespace kxsim {

Pnp& World::pnp()
{
    static Pnp manager;
    return manager;
}

void Pnp::bindDriver(std::string_view hardwareId, const Driver& driver)
{
    Machine::get().bindings.emplace_back(lower(hardwareId), driver.driver_);
}

Pnp::Device Pnp::deviceArrived(PDEVICE_OBJECT pdo)
{
    ObfReferenceObject(pdo);
    return addNode(pdo, nullptr);
}

NTSTATUS Pnp::start(Device device)
{
    NTSTATUS status = pnp(device, IRP_MN_START_DEVICE);
    if (!NT_SUCCESS(status)) {
        device->state = DeviceState::Failed;
        pnp(device, IRP_MN_REMOVE_DEVICE);
        return status;
    }
    device->state = DeviceState::Started;
    queryRelations(device);
    return status;
}

bool Pnp::stop(Device device)
{
    if (!NT_SUCCESS(pnp(device, IRP_MN_QUERY_STOP_DEVICE))) {
        pnp(device, IRP_MN_CANCEL_STOP_DEVICE);
        return false;
    }
    pnp(device, IRP_MN_STOP_DEVICE);
    device->state = DeviceState::Stopped;
    return true;
}

bool Pnp::remove(Device device)
{
    if (!NT_SUCCESS(pnp(device, IRP_MN_QUERY_REMOVE_DEVICE))) {
        pnp(device, IRP_MN_CANCEL_REMOVE_DEVICE);
        return false;
    }
    removeNode(device);
    return true;
}

void Pnp::surpriseRemove(Device device)
{
    surpriseNode(device);
}

void Pnp::setSystemPower(SYSTEM_POWER_STATE state)
{
    POWER_STATE power;
    power.SystemState = state;
    for (auto& node : Machine::get().nodes)
        if (node->state == DeviceState::Started)
            setPower(node.get(), SystemPowerState, power);
}

DeviceState Pnp::state(Device device) const
{
    return device->state;
}

PDEVICE_OBJECT Pnp::pdo(Device device) const
{
    return device->pdo;
}

PDEVICE_OBJECT Pnp::top(Device device) const
{
    return stackTop(device->pdo);
}

std::vector<Pnp::Device> Pnp::children(Device device) const
{
    return device->children;
}

Pnp::Device Pnp::find(std::string_view hardwareId) const
{
    for (auto& node : Machine::get().nodes)
        for (auto& id : node->hardwareIds)
            if (lower(id) == lower(hardwareId) && node->state != DeviceState::Removed)
                return node.get();
    return nullptr;
}

} // namespace kxsim
