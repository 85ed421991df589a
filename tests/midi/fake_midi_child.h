// A stand-in for the USB audio driver's MIDI child: a bus driver whose one device speaks the link
// record and answers the forwarded bulk transfers like a USB-MIDI device with a loopback from its
// OUT endpoint to its IN endpoint. Transfers pend and complete in a 1 ms tick at dispatch level;
// a pending transfer can be cancelled.
#pragma once

#include "kxsim/world.h"
#include "platform/usb.h"
#include "shared/midi_link.h"

#include <cstdint>
#include <deque>
#include <vector>

class FakeMidiChild {
public:
    static constexpr const char* kHardwareId = "KX\\MIDI_CHILD";
    static constexpr UCHAR kInEndpoint = 0x81;
    static constexpr UCHAR kOutEndpoint = 0x01;
    static constexpr USHORT kMaxPacket = 64;

    explicit FakeMidiChild(kxsim::World& world);
    ~FakeMidiChild();

    PDEVICE_OBJECT pdo() const;
    static FakeMidiChild& current();

    // The kernel driver's side of a device restart: unconfigure, then configure again.
    void unconfigure();
    void configure();

    bool linked() const { return mLink.mpClientContext != nullptr; }
    const KxMidiLink& link() const { return mLink; }
    // Refuse the link request with this status.
    void refuseLink(NTSTATUS status) { mLinkAnswer = status; }

    // What the device got on its OUT endpoint, and the size of each OUT transfer.
    const std::vector<uint8_t>& outBytes() const { return mOutBytes; }
    const std::vector<ULONG>& outTransfers() const { return mOutTransfers; }
    // Bytes the device sends, as if they came in on its MIDI IN.
    void sendIn(const std::vector<uint8_t>& bytes);
    // The next IN transfer fails with this status.
    void failNextIn(NTSTATUS status) { mFailNextIn = status; }
    size_t pendingIn() const { return mPendingIn.size(); }
    size_t pendingOut() const { return mPendingOut.size(); }
    // Off: OUT bytes are not looped back to the IN endpoint.
    void setLoopback(bool on) { mLoopback = on; }
    // The transfers stay pending until this is turned off again.
    void holdTransfers(bool hold) { mHold = hold; }
    ULONG calls(uint32_t code) const;

private:
    struct Pipe {
        UCHAR address;
    };

    static NTSTATUS NTAPI entry(PDRIVER_OBJECT driver, PUNICODE_STRING);
    static NTSTATUS NTAPI dispatchPnp(PDEVICE_OBJECT device, PIRP irp);
    static NTSTATUS NTAPI dispatchInternal(PDEVICE_OBJECT device, PIRP irp);
    static NTSTATUS NTAPI dispatchPower(PDEVICE_OBJECT device, PIRP irp);
    static VOID NTAPI cancelTransfer(PDEVICE_OBJECT device, PIRP irp);
    static uint64_t driverCall(void* context, uint32_t code, uint32_t argument, void* pointer);

    NTSTATUS connect(PIRP irp);
    NTSTATUS submit(PIRP irp);
    void notify(uint32_t code);
    void fillPipe(uint32_t argument, USBD_PIPE_INFORMATION* pipe);
    void onTick();
    bool completeOneIn();
    PIRP popFront(std::deque<PIRP>& queue);
    void completeOut(PIRP irp);
    void finish(PIRP irp, NTSTATUS status);
    static PURB urbOf(PIRP irp);

    kxsim::World& mWorld;
    kxsim::Driver mDriver;
    kxsim::World::TickId mTick;
    KxMidiLink mLink = {};
    NTSTATUS mLinkAnswer = STATUS_SUCCESS;
    bool mConfigured = true;
    bool mLoopback = true;
    bool mHold = false;
    NTSTATUS mFailNextIn = STATUS_SUCCESS;
    Pipe mInPipe{kInEndpoint};
    Pipe mOutPipe{kOutEndpoint};
    std::deque<uint8_t> mInFifo;
    std::deque<PIRP> mPendingIn;
    std::deque<PIRP> mPendingOut;
    std::vector<uint8_t> mOutBytes;
    std::vector<ULONG> mOutTransfers;
    ULONG mCalls[8] = {};
    KSPIN_LOCK mLock = 0;
};
