// The MIDI and control pipes of the small device families: two OUT request blocks fed from the
// two MIDI port queues and the control-byte queue, five IN request blocks whose completion hands
// MIDI in to the MIDI child's client, and the codec parameter block of the one product that has
// one.
//
// Senders run from the MIDI driver's direct calls, control requests and OUT completions at up to
// DISPATCH_LEVEL; each queue's reads and writes are serialised by the queue lock, which is never
// held while a request is passed down. The real-time thread of a bulk-streaming device reads the
// control queue, and the port-1 queue when there is no MIDI pipe, without the lock: it is their
// only reader then.
#pragma once

#include "kernel/streaming/bulk_rb.h"
#include "kernel/streaming/usb_midi_pattern.h"
#include "platform/kernel.h"
#include "platform/usb.h"
#include "shared/codec_parameters.h"
#include "shared/kernel/ke_atomic_counter.h"
#include "shared/kernel/ke_byte_fifo.h"

class KxDevice;
class KxKernelDevice;
class USBEndpoint;
class USBInterface;

inline constexpr ULONG kWzOutRequests = 2;
inline constexpr ULONG kWzInRequests = 5;
inline constexpr ULONG kWzShortPacketBytes = 9;
inline constexpr UCHAR kWzDefaultControlByte = 0xE0;
inline constexpr UCHAR kWzBulkStreamingControlByte = 0xFF;
inline constexpr UCHAR kWzUnusedByte = 0xFD;
inline constexpr UCHAR kWzBulkControlBits = 0x18;
inline constexpr ULONG kWzMaxWritePasses = 10;

class Wz {
public:
    // Delivery of one completed IN request of the family.
    using InCompletion = void (Wz::*)(BulkRB* request, ULONG length);
    using Sender = void (Wz::*)();

    Wz();
    ~Wz();
    Wz(const Wz&) = delete;
    Wz& operator=(const Wz&) = delete;

    // --- Life (wz_setup.cpp) ---
    void reset(KxDevice* device);
    void setPipes(PDEVICE_OBJECT lowerDevice);
    void clearPipes();
    void init(CCHAR stackSize, bool highSpeed);
    void start();
    // PASSIVE_LEVEL: waits at most 1000 ms for the requests in flight.
    void stop();
    void term();

    // --- Data in and out (wz_out.cpp) ---
    // Answer the count taken.
    ULONG writeMidiPort1(const UCHAR* bytes, ULONG count);
    ULONG writeMidiPort2(const UCHAR* bytes, ULONG count);
    // PASSIVE_LEVEL (it sleeps between passes). Nothing is sent without a sender.
    NTSTATUS writeControlBytes(const UCHAR* bytes, ULONG count);
    // The parameter block (wz_codec.cpp).
    NTSTATUS getParams(void* buffer, ULONG length, ULONG_PTR& information);
    NTSTATUS setParams(const void* buffer, ULONG length, ULONG_PTR& information);
    // The MIDI byte of one bulk audio OUT packet (bulk-streaming devices without a MIDI pipe).
    // Real-time thread, the port-1 queue's only reader while the family has no MIDI pipe.
    bool takeBulkMidiByte(UCHAR& byte) { return mcPort1.read(&byte, 1) == 1; }
    UCHAR controlByte() const { return mControlByte; }
    // The control byte of the next bulk audio OUT packet: a queued byte becomes the current one,
    // with the bits that every such byte carries.
    UCHAR nextBulkControlByte()
    {
        UCHAR byte = 0;
        if (mControlQueue.read(&byte, 1) == 1) {
            mControlByte = static_cast<UCHAR>(byte | kWzBulkControlBits);
        }
        return mControlByte;
    }
    // Whether a bulk audio OUT packet may carry a MIDI byte.
    LONG nextBulkMidiSlot() { return mPattern.nextSlot(); }
    bool hasMidiOutPipe() const { return mpOutEndpoint != nullptr; }

    // --- IN side (wz_in.cpp) ---
    void submitIn();
    // The work thread's handler of a halted IN pipe.
    void resumeIn(bool resubmit);
    void inACR_M4_M4_C1(BulkRB* request, ULONG length);
    void inCompleteB(BulkRB* request, ULONG length);
    void inCompleteC(BulkRB* request, ULONG length);
    void inCompleteFiltered(BulkRB* request, ULONG length);
    void inCompleteCounted(BulkRB* request, ULONG length);
    void inCompleteLx50(BulkRB* request, ULONG length);

    // --- LX50 controls (wz_lx50.cpp) ---
    void lx50ParseMidi(const UCHAR* group);
    void lx50Note(UCHAR status, UCHAR data1, UCHAR data2);
    // The property commands' mapping flags.
    ULONG controlMapping() const { return (ULONG(mModeA) << 16) | ULONG(mModeB); }
    void setControlMapping(ULONG value);

    bool isStarted() const { return mbStarted != 0; }
    TervaloParameters* parameters() const { return mpParameters; }

private:
    // Life (wz_setup.cpp).
    void createRequests(BulkRB** requests, ULONG count, CCHAR stackSize);
    void disposeRequests(BulkRB** requests, ULONG count);
    void chooseInFormat();
    void cancelAll();
    void dropPending();
    // Senders (wz_out.cpp).
    template <typename Queue>
    ULONG writeQueue(Queue& queue, const UCHAR* bytes, ULONG count);
    template <typename Queue>
    bool readLocked(Queue& queue, UCHAR* byte)
    {
        KIRQL irql;
        KeAcquireSpinLock(&mQueueLock, &irql);
        const bool taken = queue.read(byte, 1) == 1;
        KeReleaseSpinLock(&mQueueLock, irql);
        return taken;
    }
    bool hasTwoPortBytes() const;
    bool hasOnePortBytes() const;
    bool hasBulkBytes() const;
    bool beginPacket(bool (Wz::*hasBytes)() const, BulkRB*& request, KIRQL& irql);
    BulkRB* acquireOut();
    UCHAR takeControlByte();
    void sendTwoPort();
    void sendOnePort();
    void sendBulk();
    void runSender();
    void emptyQueues();
    void send(BulkRB* request, ULONG length);
    static NTSTATUS NTAPI outComplete(PDEVICE_OBJECT deviceObject, PIRP irp, PVOID context);
    // IN side (wz_in.cpp).
    BulkRB* acquireIn();
    KxKernelDevice* midiTarget() const;
    static NTSTATUS NTAPI inComplete(PDEVICE_OBJECT deviceObject, PIRP irp, PVOID context);
    void lx50Control(UCHAR controller, UCHAR value);
    // The codec (wz_codec.cpp).
    static bool codecFlush(void* context, const UCHAR* bytes, ULONG count);
    void programCodec();
    void loadParameters();
    void saveParameters();
    void freeParameters();

    // LX50 state.
    USHORT mLx50Value;
    UCHAR mLx50Controller;
    LONG mModeA;
    LONG mModeB;
    LONG mCountdown; // -1 = idle
    InCompletion mInCompletion;
    volatile BOOLEAN mbRestart; // the IN pipe halted and waits for its reset
    KEVENT mIdle;               // set when the pending count falls to 0
    KeAtomicCounter mPending;   // 1 while started, plus one per request in flight
    ByteFifo256 mControlQueue;
    ByteFifo2048 mcPort1;
    ByteFifo256 mcPort2;
    KSPIN_LOCK mQueueLock;
    BulkRB* mOutRequests[kWzOutRequests];
    ULONG mInLength; // 9 or 512
    BulkRB* mInRequests[kWzInRequests];
    USBMidiPattern mPattern;
    UCHAR mControlByte; // the last byte taken from the control queue
    PDEVICE_OBJECT mpLowerDevice;
    TervaloParameters* mpParameters; // only the one product that has one
    Sender mSender;                  // null: none
    USBInterface* mpInterface;
    USBEndpoint* mpInEndpoint;
    USBEndpoint* mpOutEndpoint;
    volatile BOOLEAN mbStarted;
    KxDevice* mpDevice;
};
