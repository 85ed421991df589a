#include "midi/dmus_miniport.h"

#include "midi/dmus_stream.h"
#include "midi/midi_ids.h"
#include "midi/usb_midi_adapter.h"

NTSTATUS createDMusMiniport(PUNKNOWN* unknown, REFCLSID classId, PUNKNOWN outerUnknown,
                            POOL_TYPE poolType)
{
    (void)classId;
    (void)outerUnknown;
    (void)poolType;
    if (!unknown)
        return STATUS_INVALID_PARAMETER;
    auto* miniport = new DMusMiniport;
    if (!miniport) {
        *unknown = nullptr;
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    miniport->addRef();
    *unknown = static_cast<IMiniportDMus*>(miniport);
    return STATUS_SUCCESS;
}

DMusMiniport::~DMusMiniport()
{
    if (mServiceGroup)
        mServiceGroup->Release();
    if (mPort)
        mPort->Release();
    if (mAdapter) {
        mAdapter->cancelTransfers(true);
        mAdapter->release();
    }
}

NTSTATUS DMusMiniport::QueryInterface(REFIID iid, PVOID* object)
{
    if (!object)
        return STATUS_INVALID_PARAMETER;
    if (IsEqualGUID(iid, IID_KxMidiMiniport)) {
        *object = this;
    } else if (IsEqualGUID(iid, MidiIds::kUnknown) || IsEqualGUID(iid, MidiIds::kMiniport) ||
               IsEqualGUID(iid, MidiIds::kMiniportDMus)) {
        *object = static_cast<IMiniportDMus*>(this);
    } else {
        *object = nullptr;
        return STATUS_INVALID_PARAMETER;
    }
    addRef();
    return STATUS_SUCCESS;
}

NTSTATUS DMusMiniport::GetDescription(PPCFILTER_DESCRIPTOR* description)
{
    *description = const_cast<PPCFILTER_DESCRIPTOR>(&kFilterDescriptor);
    return STATUS_SUCCESS;
}

NTSTATUS DMusMiniport::DataRangeIntersection(ULONG, PKSDATARANGE, PKSDATARANGE, ULONG, PVOID,
                                             PULONG)
{
    return STATUS_INVALID_PARAMETER;
}

NTSTATUS DMusMiniport::Init(PUNKNOWN unknownAdapter, PRESOURCELIST resourceList, PPORTDMUS port,
                            PSERVICEGROUP* serviceGroup)
{
    (void)unknownAdapter;
    (void)resourceList;
    *serviceGroup = nullptr;
    mPort = port;
    mPort->AddRef();
    mRenderCount = 0;
    mCaptureCount = 0;
    NTSTATUS status = PcNewServiceGroup(&mServiceGroup, nullptr);
    if (NT_SUCCESS(status) && mServiceGroup) {
        *serviceGroup = mServiceGroup;
        mServiceGroup->AddRef();
        mPort->RegisterServiceGroup(mServiceGroup);
        return STATUS_SUCCESS;
    }
    if (mServiceGroup)
        mServiceGroup->Release();
    mServiceGroup = nullptr;
    mPort->Release();
    mPort = nullptr;
    return STATUS_INSUFFICIENT_RESOURCES;
}

void DMusMiniport::Service() {}

// Passive level, from the port. The counts bound the streams that exist, not those running.
NTSTATUS DMusMiniport::NewStream(PMXF* mxf, PUNKNOWN outerUnknown, POOL_TYPE poolType, ULONG pinId,
                                 DMUS_STREAM_TYPE streamType, PKSDATAFORMAT dataFormat,
                                 PSERVICEGROUP* serviceGroup, PAllocatorMXF allocator,
                                 PMASTERCLOCK masterClock, PULONGLONG schedulePrefetch)
{
    (void)outerUnknown;
    (void)poolType;
    (void)pinId;
    (void)dataFormat;
    if (!mxf || !allocator || !masterClock)
        return STATUS_INVALID_PARAMETER;
    *mxf = nullptr;
    if (streamType != DMUS_STREAM_MIDI_RENDER && streamType != DMUS_STREAM_MIDI_CAPTURE)
        return STATUS_INVALID_PARAMETER;
    bool capture = streamType == DMUS_STREAM_MIDI_CAPTURE;
    if (*countOf(capture) >= kMaxStreams)
        return STATUS_INVALID_DEVICE_REQUEST;
    InterlockedIncrement(countOf(capture)); // the stream gives it back when it goes
    auto* stream =
        new DMusStream(this, mAdapter, mCableBase, capture, allocator, mPort, masterClock);
    if (!stream) {
        InterlockedDecrement(countOf(capture));
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    if (!stream->serviceGroup()) {
        stream->Release();
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    *mxf = stream;
    if (serviceGroup) {
        *serviceGroup = stream->serviceGroup();
        (*serviceGroup)->AddRef();
    }
    if (schedulePrefetch)
        *schedulePrefetch = 0;
    return STATUS_SUCCESS;
}

void DMusMiniport::setAdapter(USBMidiAdapter* adapter, ULONG cableBase)
{
    if (adapter)
        adapter->addRef();
    if (mAdapter)
        mAdapter->release();
    mAdapter = adapter;
    mCableBase = cableBase;
}

void DMusMiniport::streamGone(bool capture)
{
    InterlockedDecrement(countOf(capture));
}
