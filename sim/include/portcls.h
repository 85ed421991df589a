// The port-class library of the simulated platform: adapter drivers, ports, miniports and service
// groups, with the names and signatures of the Windows headers, as far as the MIDI driver uses
// them.
#pragma once

#include <ntddk.h>
#include <punknown.h>
#include <ks.h>
#include <ksmedia.h>

// Declares how an adapter driver builds its audio subdevices. The driver registers its add-device
// routine, whose PcAddAdapterDevice call names the start routine. At start the driver creates a
// port and a miniport, joins them with IPort::Init and registers the port as a subdevice. The
// miniport describes its pins, nodes and connections through constant tables, and a service group
// carries service requests to its member sinks.
#define PORTCLASSAPI EXTERN_C __attribute__((visibility("default")))
// All bits set, 0xFFFFFFFF, so it cannot clash with a real node index. In a connection it stands
// for the filter itself.
#define PCFILTER_NODE ((ULONG)-1)

#define PCPROPERTY_ITEM_FLAG_GET KSPROPERTY_TYPE_GET
#define PCPROPERTY_ITEM_FLAG_SET KSPROPERTY_TYPE_SET
#define PCPROPERTY_ITEM_FLAG_BASICSUPPORT KSPROPERTY_TYPE_BASICSUPPORT

struct _PCPROPERTY_REQUEST;
typedef struct _PCPROPERTY_REQUEST* PPCPROPERTY_REQUEST;
typedef NTSTATUS(NTAPI* PCPFNPROPERTY_HANDLER)(PPCPROPERTY_REQUEST PropertyRequest);

// Set and Id together identify the property, and Flags says which request kinds Handler accepts.
typedef struct {
    const GUID* Set;
    ULONG Id;
    ULONG Flags;
    PCPFNPROPERTY_HANDLER Handler;
} PCPROPERTY_ITEM, *PPCPROPERTY_ITEM;

// Left incomplete: a table can point at such items, but their fields cannot be read here. A table
// without methods or events uses a null pointer and a count of 0.
typedef struct _PCMETHOD_ITEM PCMETHOD_ITEM;
typedef struct _PCEVENT_ITEM PCEVENT_ITEM;

// Each item size is the distance in bytes between entries, so an array may use a larger item that
// begins with the standard fields. It must match the real array element.
typedef struct {
    ULONG PropertyItemSize;
    ULONG PropertyCount;
    const PCPROPERTY_ITEM* Properties;
    ULONG MethodItemSize;
    ULONG MethodCount;
    const PCMETHOD_ITEM* Methods;
    ULONG EventItemSize;
    ULONG EventCount;
    const PCEVENT_ITEM* Events;
    ULONG Reserved;
} PCAUTOMATION_TABLE, *PPCAUTOMATION_TABLE;

// Data flows from the first pair to the second. When a node is PCFILTER_NODE, the pin number
// beside it is a pin of the filter, an index into the Pins table.
typedef struct {
    ULONG FromNode;
    ULONG FromNodePin;
    ULONG ToNode;
    ULONG ToNodePin;
} PCCONNECTION_DESCRIPTOR, *PPCCONNECTIONDESCRIPTOR;

typedef struct {
    ULONG MaxGlobalInstanceCount;
    ULONG MaxFilterInstanceCount;
    ULONG MinFilterInstanceCount;
    const PCAUTOMATION_TABLE* AutomationTable;
    KSPIN_DESCRIPTOR KsPinDescriptor;
} PCPIN_DESCRIPTOR, *PPCPIN_DESCRIPTOR;

typedef struct {
    ULONG Flags;
    const PCAUTOMATION_TABLE* AutomationTable;
    const GUID* Type;
    const GUID* Name;
} PCNODE_DESCRIPTOR, *PPCNODE_DESCRIPTOR;

// The counts must match the arrays they describe, because the arrays have no end marker. As in the
// automation table, PinSize and NodeSize are strides.
typedef struct {
    ULONG Version;
    const PCAUTOMATION_TABLE* AutomationTable;
    ULONG PinSize;
    ULONG PinCount;
    const PCPIN_DESCRIPTOR* Pins;
    ULONG NodeSize;
    ULONG NodeCount;
    const PCNODE_DESCRIPTOR* Nodes;
    ULONG ConnectionCount;
    const PCCONNECTION_DESCRIPTOR* Connections;
    ULONG CategoryCount;
    const GUID* Categories;
} PCFILTER_DESCRIPTOR, *PPCFILTER_DESCRIPTOR;

// The resource list of a start; the MIDI driver has none to look at.
struct IResourceList : public IUnknown {};
typedef IResourceList* PRESOURCELIST;

// Adds no methods to IUnknown, so through this type a key can only be queried, referenced and
// released.
struct IRegistryKey : public IUnknown {};
typedef IRegistryKey* PREGISTRYKEY;

DEFINE_GUID(IID_IServiceSink, 0x22C6AC64L, 0x851B, 0x11D0, 0x9A, 0x7F, 0x00, 0xAA, 0x00, 0x38, 0xAC,
            0xFE);
// Differs from IID_IServiceSink only in the last digit of the first field, 65 against 64.
DEFINE_GUID(IID_IServiceGroup, 0x22C6AC65L, 0x851B, 0x11D0, 0x9A, 0x7F, 0x00, 0xAA, 0x00, 0x38,
            0xAC, 0xFE);

struct IServiceSink : public IUnknown {
    STDMETHOD_(void, RequestService)() PURE;
};
typedef IServiceSink* PSERVICESINK;

// A group is itself a sink, so it can be passed wherever a sink is expected, and a request made on
// it is passed on to its members.
struct IServiceGroup : public IServiceSink {
    STDMETHOD_(NTSTATUS, AddMember)(PSERVICESINK pServiceSink) PURE;
    STDMETHOD_(void, RemoveMember)(PSERVICESINK pServiceSink) PURE;
    // Must be called before the first RequestDelayedService, as it sets up what the delay needs.
    STDMETHOD_(void, SupportDelayedService)() PURE;
    STDMETHOD_(void, RequestDelayedService)(ULONGLONG ullDelay) PURE;
    STDMETHOD_(void, CancelDelayedService)() PURE;
};
typedef IServiceGroup* PSERVICEGROUP;

// The declaration order of the methods fixes their vtable slots. Reordering or inserting one
// breaks callers and implementers that are not rebuilt together; this holds for the other
// interfaces too.
struct IPort : public IUnknown {
    // Binds the miniport to the port, and has to succeed before the port is registered as a
    // subdevice.
    STDMETHOD_(NTSTATUS, Init)
    (PDEVICE_OBJECT DeviceObject, PIRP Irp, PUNKNOWN UnknownMiniport, PUNKNOWN UnknownAdapter,
     PRESOURCELIST ResourceList) PURE;
    STDMETHOD_(NTSTATUS, GetDeviceProperty)
    (DEVICE_REGISTRY_PROPERTY DeviceProperty, ULONG BufferLength, PVOID PropertyBuffer,
     PULONG ResultLength) PURE;
    STDMETHOD_(NTSTATUS, NewRegistryKey)
    (PREGISTRYKEY* OutRegistryKey, PUNKNOWN OuterUnknown, ULONG RegistryKeyType,
     ACCESS_MASK DesiredAccess, POBJECT_ATTRIBUTES ObjectAttributes, ULONG CreateOptions,
     PULONG Disposition) PURE;
};
typedef IPort* PPORT;

struct IMiniport : public IUnknown {
    // Hands out a pointer to the miniport's own descriptor, not a copy, so the tables must live as
    // long as the miniport.
    STDMETHOD_(NTSTATUS, GetDescription)(PPCFILTER_DESCRIPTOR* Description) PURE;
    // With OutputBufferLength 0 the caller is asking only for the size, which comes back through
    // ResultantFormatLength.
    STDMETHOD_(NTSTATUS, DataRangeIntersection)
    (ULONG PinId, PKSDATARANGE DataRange, PKSDATARANGE MatchingDataRange, ULONG OutputBufferLength,
     PVOID ResultantFormat, PULONG ResultantFormatLength) PURE;
};
typedef IMiniport* PMINIPORT;

typedef NTSTATUS(NTAPI* PCPFNSTARTDEVICE)(PDEVICE_OBJECT DeviceObject, PIRP Irp,
                                          PRESOURCELIST ResourceList);

// MaxObjects limits how many subdevices the device can later register.
PORTCLASSAPI NTSTATUS NTAPI PcAddAdapterDevice(PDRIVER_OBJECT DriverObject,
                                               PDEVICE_OBJECT PhysicalDeviceObject,
                                               PCPFNSTARTDEVICE StartDevice, ULONG MaxObjects,
                                               ULONG DeviceExtensionSize);
PORTCLASSAPI NTSTATUS NTAPI PcInitializeAdapterDriver(PDRIVER_OBJECT DriverObject,
                                                      PUNICODE_STRING RegistryPathName,
                                                      PDRIVER_ADD_DEVICE AddDevice);
PORTCLASSAPI NTSTATUS NTAPI PcNewMiniport(PMINIPORT* OutMiniport, REFCLSID ClassId);
// The caller owns the reference it gets in OutPort and must release it, also when a later setup
// step fails.
PORTCLASSAPI NTSTATUS NTAPI PcNewPort(PPORT* OutPort, REFCLSID ClassId);
PORTCLASSAPI NTSTATUS NTAPI PcNewServiceGroup(PSERVICEGROUP* OutServiceGroup,
                                              PUNKNOWN OuterUnknown);
PORTCLASSAPI NTSTATUS NTAPI PcRegisterSubdevice(PDEVICE_OBJECT DeviceObject, PWCHAR Name,
                                                PUNKNOWN Unknown);
