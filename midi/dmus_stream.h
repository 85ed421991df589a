// One open pin of the DirectMusic subdevice. A render stream takes the port's kernel events and
// turns their MIDI bytes into USB-MIDI packets for its cable's out queue; a capture stream takes
// the packets of its cable from the device and hands MIDI events to the port's sink.
#pragma once

#include "midi/ke_ref_object.h"
#include "midi/midi_packet_builder.h"
#include "midi/midi_ring.h"
#include "platform/portcls.h"

class DMusMiniport;
class USBMidiAdapter;

class DMusStream : public IMXF, public KeRefObject {
public:
    DMusStream(DMusMiniport* miniport, USBMidiAdapter* adapter, ULONG cable, bool capture,
               PAllocatorMXF allocator, PPORTDMUS port, PMASTERCLOCK masterClock);
    ~DMusStream() override;

    STDMETHODIMP_(NTSTATUS) QueryInterface(REFIID iid, PVOID* object) override;
    KX_REF_OBJECT_UNKNOWN
    STDMETHODIMP_(NTSTATUS) SetState(KSSTATE state) override;
    STDMETHODIMP_(NTSTATUS) PutMessage(PDMUS_KERNEL_EVENT events) override;
    STDMETHODIMP_(NTSTATUS) ConnectOutput(PMXF sink) override;
    STDMETHODIMP_(NTSTATUS) DisconnectOutput(PMXF sink) override;

    // Null when the stream could not make it; such a stream is not handed out.
    PSERVICEGROUP serviceGroup() const { return mServiceGroup; }
    ULONG cable() const { return mCable; }
    bool isCapture() const { return mCapture != 0; }

    // The cable's out queue was being written by another stream when this one offered a packet.
    void onWriterBusy() { InterlockedExchange(&mWriterBusy, 1); }

    // Dispatch level, from the adapter's IN completion (the capture queue's only writer).
    void onUSBDataArrived(const UCHAR* bytes, ULONG count);

private:
    // Render (dmus_stream_render.cpp). One pass at a time, by the busy count.
    void pushIncoming(PDMUS_KERNEL_EVENT events);
    bool incomingPending();
    void runRenderPasses();
    void processRenderEvents();
    PDMUS_KERNEL_EVENT takeNextEvent();
    void pushFront(PDMUS_KERNEL_EVENT events);
    bool renderEvent(PDMUS_KERNEL_EVENT event);
    void flushRenderQueue();
    void returnEvents(PDMUS_KERNEL_EVENT events);
    static KDEFERRED_ROUTINE retryTimerDpc;

    // Capture (dmus_stream_capture.cpp).
    void resetCapture();
    void processCapturePackets();
    bool capturePacket(const UCHAR* packet);
    bool parseCaptureByte(UCHAR b);
    bool parseCaptureData(UCHAR b);
    void openMessage(UCHAR status, ULONG length, USHORT group);
    bool sendEvent(ULONG count, USHORT group, UCHAR b0, UCHAR b1, UCHAR b2);

    void setRunning(bool running);

    // The render queue. The incoming list is a stack of whole event chains, newest first, that
    // writers push with an interlocked exchange; the pass holding the busy count moves it, in
    // order, behind the head list, which only that pass touches.
    PDMUS_KERNEL_EVENT mHead = nullptr;
    PDMUS_KERNEL_EVENT volatile mIncoming = nullptr;
    volatile LONG mRenderBusy = 0; // requests for a pass; the one that raised it from 0 runs
    volatile UCHAR mFlushing = 0;
    ULONG mHeadOffset = 0; // bytes of the first head event already built into packets
    volatile LONG mWriterBusy = 0;
    KTIMER mRetryTimer = {};
    KDPC mRetryDpc = {};

    volatile KSSTATE mState = KSSTATE_STOP;
    DMusMiniport* mMiniport;
    USBMidiAdapter* mAdapter;
    ULONG mCable;
    UCHAR mCapture;
    PAllocatorMXF mAllocator;
    PMXF mSink; // the allocator until a sink is connected; not referenced
    PMASTERCLOCK mMasterClock;
    PPORTDMUS mPort;
    PSERVICEGROUP mServiceGroup = nullptr;

    MidiRing mInQueue;
    struct CaptureParser {
        UCHAR inSysEx;
        ULONG sysExCount;
        UCHAR sysEx[4];
        ULONG messageCount;
        UCHAR message[3];
        UCHAR runningStatus;
        ULONG expectedLength;
        USHORT group;
    } mParser = {};

    UCHAR mRunning = 0;
    MidiPacketBuilder mBuilder = {};
};
