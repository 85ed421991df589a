// The device object of the MIDI driver, one per MIDI child of the USB audio driver. It links to
// the kernel driver through the link record, learns the device's bulk MIDI pipes and moves
// USB-MIDI event packets: the render streams' packets are gathered from the 16 cables' out queues
// into bulk OUT transfers, and bulk IN transfers bring packets that are split by cable and handed
// to that cable's capture streams.
//
// No lock anywhere: the counts are interlocked, the send cycle is serialised by the OUT pending
// count (its token), the transfer contexts by their busy counts, and each ring has one reader and
// one writer.
#pragma once

#include "midi/dmus_stream_array.h"
#include "midi/usb_transfer.h"
#include "shared/midi_link.h"

class DMusStream;

class USBMidiAdapterBase : public KxPoolObject {
public:
    static constexpr ULONG kCables = 16;
    static constexpr ULONG kInTransfers = 4;
    static constexpr ULONG kOutTransfers = 2;
    static constexpr ULONG kInFlight = 3; // IN transfers kept in flight
    static constexpr UCHAR kPacketBytes = 4;

    using TermCallback = void (*)(USBMidiAdapterBase* adapter);

    USBMidiAdapterBase() = default;
    USBMidiAdapterBase(const USBMidiAdapterBase&) = delete;
    USBMidiAdapterBase& operator=(const USBMidiAdapterBase&) = delete;
    virtual ~USBMidiAdapterBase() = default;

    void init(TermCallback onTerm, PDEVICE_OBJECT target);
    LONG addRef() { return mRefs.increment(); }
    // The last holder's release terminates and frees the adapter (passive level).
    LONG release();

    // Passive level. Stops every transfer and waits for those in flight.
    void cancelTransfers(bool freeOutQueues);

    // Passive level (a stream starting or stopping).
    void registerStream(DMusStream* stream);
    void unregisterStream(DMusStream* stream);

    // The packet callback of every render stream's packet builder.
    static bool on_MIDI_SEND_MSG(TgMidiMsgData* message);

    // Any IRQL up to dispatch.
    void kickSend();
    void restartReceive();

protected:
    bool allocLinkIrp();
    void setPipes(const USBD_PIPE_INFORMATION& in, const USBD_PIPE_INFORMATION& out);
    PIRP linkIrp() const { return mLinkIrp; }
    PDEVICE_OBJECT target() const { return mTarget; }

private:
    void term();
    void onStreamRunning(bool running);
    DmusStreamArray* arrayOf(DMusStream* stream);

    // The send cycle (usb_midi_send.cpp).
    bool sendPending(UsbTransfer* completed);
    UsbTransfer* acquireOutTransfer();
    ULONG gatherPackets(UCHAR* buffer, ULONG capacity);
    bool anyPacketQueued();
    void endSendToken(bool retryNewPackets);
    static IO_COMPLETION_ROUTINE outComplete;

    // Receiving (usb_midi_receive.cpp).
    void receive(UsbTransfer* completed);
    void deliverPackets(const UCHAR* bytes, ULONG count);
    static IO_COMPLETION_ROUTINE inComplete;
    static void cancelIfStopped(PIRP irp, const USBD_PIPE_INFORMATION& pipe);
    static void dropPending(KeAtomicCounter& count, KEVENT& idle);
    static void waitIdle(KeAtomicCounter& count, KEVENT& idle);

    PDEVICE_OBJECT mTarget = nullptr;
    USBD_PIPE_INFORMATION mInPipe = {};
    USBD_PIPE_INFORMATION mOutPipe = {};
    DmusStreamArray mCapture[kCables];
    DmusStreamArray mRender[kCables];
    UsbTransfer mIn[kInTransfers];
    UsbTransfer mOut[kOutTransfers];
    TermCallback mTermCallback = nullptr;
    KeAtomicCounter mInPending;
    KEVENT mInIdle = {};
    KeAtomicCounter mOutPending;
    KEVENT mOutIdle = {};
    PIRP mLinkIrp = nullptr;
    KeAtomicCounter mRunningStreams;
    KeAtomicCounter mRefs;
    BOOLEAN mTerminated = FALSE;
};

class USBMidiAdapter : public USBMidiAdapterBase {
public:
    // Passive level (the start of the MIDI child).
    static USBMidiAdapter* create(PDEVICE_OBJECT functionalDevice, PDEVICE_OBJECT physicalDevice,
                                  PIRP startIrp);
    void init(PDEVICE_OBJECT functionalDevice, PDEVICE_OBJECT target);

    // True when the kernel driver took the link; a second attempt always fails.
    bool linkToUSBDriver();
    static ULONG callUSBDriver(USBMidiAdapter* adapter, ULONG code, ULONG argument, PVOID pointer);

    bool linked() const { return mLinked != 0; }
    const KxMidiLink& link() const { return mLink; }

private:
    static void onTerm(USBMidiAdapterBase* base);
    static void onNotify(void* clientContext, uint32_t code, uint64_t argument);
    static void spareCallback2(void* clientContext, const uint8_t* data);
    static void spareCallback3(void* clientContext, const uint8_t* data, uint32_t count);
    static IO_COMPLETION_ROUTINE linkIrpComplete;
    static KDEFERRED_ROUTINE delayedStartDpc;

    void fillLinkRecord();
    NTSTATUS sendLinkRequest();
    void handleNotify(ULONG code);
    void onRemoved();
    void onConfigured();
    void queryPipe(ULONG endpointAddress, USBD_PIPE_INFORMATION& pipe);
    void dropLowerDevice();

    BOOLEAN mLinked = FALSE;
    PDEVICE_OBJECT mFunctionalDevice = nullptr;
    KxMidiLink mLink = {};
    KTIMER mDelayedStartTimer = {};
    KDPC mDelayedStartDpc = {};
    LONG mConfigurationCount = 0;
    KeAtomicCounter mDelayedStartTimerCounter;
    PDEVICE_OBJECT mLowerDevice = nullptr; // referenced while linked
    KEVENT mLinkDone = {};
};
