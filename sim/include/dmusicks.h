// The DirectMusic port and miniport interfaces of the port class, with the names and signatures
// of the Windows headers.
#pragma once

#include <portcls.h>

// Counted in units of 100 ns, so 10000 is one millisecond.
typedef LONGLONG REFERENCE_TIME;

// Events form a chain through `pNextEvt`, with null at the end. `cbEvent` counts the data bytes,
// not the size of this record.
typedef struct _DMUS_KERNEL_EVENT {
    BYTE bReserved;
    BYTE cbStruct;
    USHORT cbEvent;
    USHORT usChannelGroup;
    USHORT usFlags;
    REFERENCE_TIME ullPresTime100ns;
    ULONGLONG ullBytePosition;
    struct _DMUS_KERNEL_EVENT* pNextEvt;
    union {
        // Short data sits in the record itself: up to 8 bytes with 64-bit pointers, 4 with 32-bit
        // ones. Longer data goes through `pbData`, so test `cbEvent` before choosing a member.
        BYTE abData[sizeof(PBYTE)];
        PBYTE pbData;
        // A package event carries another chain here instead of bytes; `usFlags` tells the two
        // apart.
        struct _DMUS_KERNEL_EVENT* pPackageEvt;
    } uData;
} DMUS_KERNEL_EVENT, *PDMUS_KERNEL_EVENT;

typedef enum {
    DMUS_STREAM_MIDI_INVALID = -1,
    DMUS_STREAM_MIDI_RENDER = 0,
    DMUS_STREAM_MIDI_CAPTURE,
    DMUS_STREAM_WAVE_SINK
} DMUS_STREAM_TYPE;

DEFINE_GUID(CLSID_PortDMus, 0xb7902fe9, 0xfb0a, 0x11d1, 0x81, 0xb0, 0x00, 0x60, 0x08, 0x33, 0x16,
            0xc1);
DEFINE_GUID(IID_IPortDMus, 0xc096df9c, 0xfb09, 0x11d1, 0x81, 0xb0, 0x00, 0x60, 0x08, 0x33, 0x16,
            0xc1);
DEFINE_GUID(IID_IMiniportDMus, 0xc096df9d, 0xfb09, 0x11d1, 0x81, 0xb0, 0x00, 0x60, 0x08, 0x33, 0x16,
            0xc1);

DEFINE_GUID(IID_IMXF, 0xc096df9e, 0xfb09, 0x11d1, 0x81, 0xb0, 0x00, 0x60, 0x08, 0x33, 0x16, 0xc1);

struct IMasterClock : public IUnknown {
    STDMETHOD_(NTSTATUS, GetTime)(REFERENCE_TIME* pTime) PURE;
};
typedef IMasterClock* PMASTERCLOCK;

// Declared ahead because the interface's own methods take PMXF.
struct IMXF;
typedef IMXF* PMXF;

// Methods are called through the vtable, so their order here is part of the contract with
// implementers.
struct IMXF : public IUnknown {
    STDMETHOD_(NTSTATUS, SetState)(KSSTATE State) PURE;
    // The receiver takes over the whole chain and has to pass it on or give it back to the
    // allocator.
    STDMETHOD_(NTSTATUS, PutMessage)(PDMUS_KERNEL_EVENT pDMKEvt) PURE;
    STDMETHOD_(NTSTATUS, ConnectOutput)(PMXF sinkMXF) PURE;
    STDMETHOD_(NTSTATUS, DisconnectOutput)(PMXF sinkMXF) PURE;
};

// The allocator is itself a sink: PutMessage on it returns events to the pool that GetMessage
// draws from.
struct IAllocatorMXF : public IMXF {
    STDMETHOD_(NTSTATUS, GetMessage)(PDMUS_KERNEL_EVENT* ppDMKEvt) PURE;
    STDMETHOD_(USHORT, GetBufferSize)() PURE;
    STDMETHOD_(NTSTATUS, GetBuffer)(PBYTE* ppBuffer) PURE;
    STDMETHOD_(NTSTATUS, PutBuffer)(PBYTE pBuffer) PURE;
};
typedef IAllocatorMXF* PAllocatorMXF;

struct IPortDMus : public IPort {
    STDMETHOD_(void, Notify)(PSERVICEGROUP ServiceGroup) PURE;
    STDMETHOD_(void, RegisterServiceGroup)(PSERVICEGROUP ServiceGroup) PURE;
};
typedef IPortDMus* PPORTDMUS;

// Init and NewStream hand results back through their pointer arguments, among them the service
// group whose notification leads to Service.
struct IMiniportDMus : public IMiniport {
    STDMETHOD_(NTSTATUS, Init)
    (PUNKNOWN UnknownAdapter, PRESOURCELIST ResourceList, PPORTDMUS Port,
     PSERVICEGROUP* ServiceGroup) PURE;
    STDMETHOD_(void, Service)() PURE;
    STDMETHOD_(NTSTATUS, NewStream)
    (PMXF* MXF, PUNKNOWN OuterUnknown, POOL_TYPE PoolType, ULONG PinID, DMUS_STREAM_TYPE StreamType,
     PKSDATAFORMAT DataFormat, PSERVICEGROUP* ServiceGroup, PAllocatorMXF AllocatorMXF,
     PMASTERCLOCK MasterClock, PULONGLONG SchedulePreFetch) PURE;
};
typedef IMiniportDMus* PMINIPORTDMUS;
