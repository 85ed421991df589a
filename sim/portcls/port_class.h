// The inside of the simulated port class: its objects are ordinary heap objects of the simulator,
// counted by COM references, outside the kernel pool that the checks look at.
#pragma once

#include "kxsim/dmusic.h"

#include <atomic>
#include <string>
#include <vector>

namespace kxsim::portcls {

// IUnknown's counting for the simulator's objects.
template <class Interface>
class Counted : public Interface {
public:
    virtual ~Counted() = default;
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    ULONG STDMETHODCALLTYPE Release() override
    {
        ULONG left = --refs_;
        if (left == 0)
            delete this;
        return left;
    }

private:
    std::atomic<ULONG> refs_{1};
};

class ServiceGroup : public Counted<IServiceGroup> {
public:
    ServiceGroup();
    ~ServiceGroup() override;
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
    void STDMETHODCALLTYPE RequestService() override;
    NTSTATUS STDMETHODCALLTYPE AddMember(PSERVICESINK sink) override;
    void STDMETHODCALLTYPE RemoveMember(PSERVICESINK sink) override;
    void STDMETHODCALLTYPE SupportDelayedService() override {}
    void STDMETHODCALLTYPE RequestDelayedService(ULONGLONG) override { RequestService(); }
    void STDMETHODCALLTYPE CancelDelayedService() override {}

private:
    static KDEFERRED_ROUTINE serviceDpc;
    KDPC dpc_{};
    std::vector<PSERVICESINK> members_;
};

class PortDMus : public Counted<IPortDMus> {
public:
    ~PortDMus() override;
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
    NTSTATUS STDMETHODCALLTYPE Init(PDEVICE_OBJECT device, PIRP irp, PUNKNOWN unknownMiniport,
                                    PUNKNOWN unknownAdapter, PRESOURCELIST resources) override;
    NTSTATUS STDMETHODCALLTYPE GetDeviceProperty(DEVICE_REGISTRY_PROPERTY, ULONG, PVOID,
                                                 PULONG) override;
    NTSTATUS STDMETHODCALLTYPE NewRegistryKey(PREGISTRYKEY*, PUNKNOWN, ULONG, ACCESS_MASK,
                                              POBJECT_ATTRIBUTES, ULONG, PULONG) override;
    void STDMETHODCALLTYPE Notify(PSERVICEGROUP group) override;
    void STDMETHODCALLTYPE RegisterServiceGroup(PSERVICEGROUP group) override;

    // The subdevice goes: the port lets its miniport go, which holds the port in turn.
    void disconnect();
    IMiniportDMus* miniport() const { return miniport_; }
    const PCFILTER_DESCRIPTOR* filter() const { return filter_; }

private:
    IMiniportDMus* miniport_ = nullptr;
    PSERVICEGROUP miniportGroup_ = nullptr;
    PPCFILTER_DESCRIPTOR filter_ = nullptr;
    std::vector<PSERVICEGROUP> groups_;
};

struct Subdevice {
    PDEVICE_OBJECT device;
    std::string name;
    PortDMus* port; // one reference, held until the device goes
};

std::vector<Subdevice>& subdevices();
// Drops the subdevices of a device that is stopped or removed.
void releaseSubdevices(PDEVICE_OBJECT device);
PortDMus* findPort(std::string_view name);

} // namespace kxsim::portcls
