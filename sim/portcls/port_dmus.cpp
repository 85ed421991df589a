// The DirectMusic port: it initialises its miniport, keeps the subdevice registrations and
// passes the miniport's notifications to the service groups.
#include "sim/portcls/port_class.h"

#include <algorithm>

namespace kxsim::portcls {

namespace {

// Keeps a list of named subdevices, each with one reference on its port, through which the pins
// find a miniport. PcRegisterSubdevice adds entries and releaseSubdevices removes those of a
// device. A port gains its miniport in Init, and disconnect() drops it along with the service
// groups. Notify only forwards to a group, which does the servicing later.
std::string narrow(PCWSTR name)
{
    std::string text;
    for (; name && *name; ++name)
        text.push_back(static_cast<char>(*name));
    return text;
}

void forgetSubdevices()
{
    subdevices().clear();
}

} // namespace

std::vector<Subdevice>& subdevices()
{
    static std::vector<Subdevice> all;
    static bool hooked = false;
    if (!hooked) {
        hooked = true;
        detail::atWorldEnd(forgetSubdevices);
    }
    return all;
}

void releaseSubdevices(PDEVICE_OBJECT device)
{
    auto& all = subdevices();
    // The entries leave the list before any port is let go, so code that runs during the releases
    // no longer finds them.
    std::vector<PortDMus*> gone;
    for (auto it = all.begin(); it != all.end();) {
        if (it->device == device) {
            gone.push_back(it->port);
            it = all.erase(it);
        } else {
            ++it;
        }
    }
    for (PortDMus* port : gone) {
        // Needed before the Release: the miniport can hold a reference on the port, and then the
        // count would not reach zero by itself.
        port->disconnect();
        port->Release();
    }
}

// The first entry wins if a name is registered twice. No reference is added for the caller.
PortDMus* findPort(std::string_view name)
{
    for (auto& subdevice : subdevices()) {
        if (subdevice.name == name)
            return subdevice.port;
    }
    return nullptr;
}

PortDMus::~PortDMus()
{
    disconnect();
}

// Can run twice, from releaseSubdevices and then from the destructor; the second run finds
// everything null or empty.
void PortDMus::disconnect()
{
    std::vector<PSERVICEGROUP> groups;
    // The members are emptied before the releases, here and for the miniport below, so a call back
    // into the port finds nothing left to release again.
    groups.swap(groups_);
    for (PSERVICEGROUP group : groups)
        group->Release();
    if (miniportGroup_)
        miniportGroup_->Release();
    miniportGroup_ = nullptr;
    IMiniportDMus* miniport = miniport_;
    miniport_ = nullptr;
    filter_ = nullptr;
    if (miniport)
        miniport->Release();
}

HRESULT PortDMus::QueryInterface(REFIID iid, void** object)
{
    *object = nullptr;
    if (!IsEqualGUID(iid, IID_IPortDMus))
        return STATUS_INVALID_PARAMETER;
    *object = static_cast<IPortDMus*>(this);
    AddRef();
    return STATUS_SUCCESS;
}

NTSTATUS PortDMus::Init(PDEVICE_OBJECT, PIRP, PUNKNOWN unknownMiniport, PUNKNOWN unknownAdapter,
                        PRESOURCELIST resources)
{
    if (miniport_)
        detail::fault("kxsim: IPortDMus::Init called twice");
    IMiniportDMus* miniport = nullptr;
    NTSTATUS status =
        unknownMiniport->QueryInterface(IID_IMiniportDMus, reinterpret_cast<void**>(&miniport));
    if (!NT_SUCCESS(status) || !miniport)
        return STATUS_INVALID_PARAMETER;
    // The miniport receives the port itself and may hand back a service group, which Notify uses
    // when it is given none.
    status = miniport->Init(unknownAdapter, resources, this, &miniportGroup_);
    if (!NT_SUCCESS(status)) {
        miniport->Release();
        return status;
    }
    // Set only after success, so a port whose miniport failed to initialise still has none and
    // Init may be called again. The reference from QueryInterface is kept until disconnect().
    miniport_ = miniport;
    miniport_->GetDescription(&filter_);
    return STATUS_SUCCESS;
}

NTSTATUS PortDMus::GetDeviceProperty(DEVICE_REGISTRY_PROPERTY, ULONG, PVOID, PULONG)
{
    return STATUS_NOT_SUPPORTED;
}

NTSTATUS PortDMus::NewRegistryKey(PREGISTRYKEY*, PUNKNOWN, ULONG, ACCESS_MASK, POBJECT_ATTRIBUTES,
                                  ULONG, PULONG)
{
    return STATUS_NOT_SUPPORTED;
}

// Any IRQL up to dispatch: the group's members are serviced in a DPC.
void PortDMus::Notify(PSERVICEGROUP group)
{
    if (group)
        group->RequestService();
    else if (miniportGroup_)
        miniportGroup_->RequestService();
}

void PortDMus::RegisterServiceGroup(PSERVICEGROUP group)
{
    // A group already registered is ignored, so each has one reference here for disconnect() to
    // drop.
    if (!group || std::find(groups_.begin(), groups_.end(), group) != groups_.end())
        return;
    group->AddRef();
    groups_.push_back(group);
}

} // namespace kxsim::portcls

using kxsim::portcls::PortDMus;

PORTCLASSAPI NTSTATUS NTAPI PcNewPort(PPORT* OutPort, REFCLSID ClassId)
{
    *OutPort = nullptr;
    if (!IsEqualGUID(ClassId, CLSID_PortDMus))
        return STATUS_NOT_SUPPORTED;
    *OutPort = new PortDMus;
    return STATUS_SUCCESS;
}

// The simulated port class brings no miniports of its own.
PORTCLASSAPI NTSTATUS NTAPI PcNewMiniport(PMINIPORT* OutMiniport, REFCLSID)
{
    *OutMiniport = nullptr;
    return STATUS_NOT_SUPPORTED;
}

PORTCLASSAPI NTSTATUS NTAPI PcRegisterSubdevice(PDEVICE_OBJECT DeviceObject, PWCHAR Name,
                                                PUNKNOWN Unknown)
{
    // QueryInterface adds the reference that the list entry then owns; releaseSubdevices gives it
    // back.
    PortDMus* port = nullptr;
    if (!Unknown ||
        !NT_SUCCESS(Unknown->QueryInterface(IID_IPortDMus, reinterpret_cast<void**>(&port))))
        return STATUS_INVALID_PARAMETER;
    kxsim::portcls::subdevices().push_back({DeviceObject, kxsim::portcls::narrow(Name), port});
    return STATUS_SUCCESS;
}
