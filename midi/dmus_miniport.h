// The miniport of the DirectMusic subdevice. The port drives it through IMiniportDMus: it
// describes the filter (five pins, two synthesizer nodes), makes one stream per opened render or
// capture pin and hands out the service group. It holds the port, its service group and the
// adapter; the streams and the adapter move the MIDI.
#pragma once

#include "midi/ke_ref_object.h"
#include "platform/portcls.h"

class USBMidiAdapter;

class DMusMiniport : public IMiniportDMus, public KeRefObject {
public:
    static constexpr LONG kMaxStreams = 16; // of each direction

    DMusMiniport() = default;
    ~DMusMiniport() override;

    STDMETHODIMP_(NTSTATUS) QueryInterface(REFIID iid, PVOID* object) override;
    KX_REF_OBJECT_UNKNOWN
    STDMETHODIMP_(NTSTATUS) GetDescription(PPCFILTER_DESCRIPTOR* description) override;
    STDMETHODIMP_(NTSTATUS)
    DataRangeIntersection(ULONG pinId, PKSDATARANGE dataRange, PKSDATARANGE matchingDataRange,
                          ULONG outputBufferLength, PVOID resultantFormat,
                          PULONG resultantFormatLength) override;
    STDMETHODIMP_(NTSTATUS)
    Init(PUNKNOWN unknownAdapter, PRESOURCELIST resourceList, PPORTDMUS port,
         PSERVICEGROUP* serviceGroup) override;
    STDMETHODIMP_(void) Service() override;
    STDMETHODIMP_(NTSTATUS)
    NewStream(PMXF* mxf, PUNKNOWN outerUnknown, POOL_TYPE poolType, ULONG pinId,
              DMUS_STREAM_TYPE streamType, PKSDATAFORMAT dataFormat, PSERVICEGROUP* serviceGroup,
              PAllocatorMXF allocator, PMASTERCLOCK masterClock,
              PULONGLONG schedulePrefetch) override;

    // Reached through IID_KxMidiMiniport; the miniport keeps a reference of its own.
    void setAdapter(USBMidiAdapter* adapter, ULONG cableBase);
    // Any thread: a stream's last reference went.
    void streamGone(bool capture);

    static const PCFILTER_DESCRIPTOR kFilterDescriptor;

private:
    volatile LONG* countOf(bool capture) { return capture ? &mCaptureCount : &mRenderCount; }

    USBMidiAdapter* mAdapter = nullptr;
    PSERVICEGROUP mServiceGroup = nullptr;
    PPORTDMUS mPort = nullptr;
    volatile LONG mRenderCount = 0; // the streams that exist now
    volatile LONG mCaptureCount = 0;
    ULONG mCableBase = 0;
};

// The creation routine handed to the subdevice installation.
NTSTATUS createDMusMiniport(PUNKNOWN* unknown, REFCLSID classId, PUNKNOWN outerUnknown,
                            POOL_TYPE poolType);
