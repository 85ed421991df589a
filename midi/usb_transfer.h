// One bulk transfer context of the MIDI adapter: a request, its URB and a 4096-byte buffer, made
// once and reused for every transfer. A busy count makes a context the property of one user at a
// time, without a lock.
#pragma once

#include "platform/usb.h"
#include "shared/kernel/ke_atomic_counter.h"

class USBMidiAdapterBase;

// The request block goes to the USB stack as it is.
static_assert(sizeof(struct _URB_BULK_OR_INTERRUPT_TRANSFER) == 0x80);

class UsbTransfer {
public:
    static constexpr ULONG kBufferBytes = 4096;

    // False when the request or the buffer could not be had: the context is then never used.
    bool init(USBMidiAdapterBase* owner, PDEVICE_OBJECT target, ULONG bufferSize);
    // Passive level, once no transfer of the context is in flight.
    void term();

    bool usable() const { return mIrp && mBuffer; }
    bool tryAcquire();
    void release() { mBusy.decrement(); }
    void cancel();

    PIRP buildBulkIn(ULONG length, USBD_PIPE_HANDLE pipe);
    PIRP buildBulkOut(ULONG length, USBD_PIPE_HANDLE pipe);

    USBMidiAdapterBase* owner() const { return mOwner; }
    bool cancelMarked() const { return mCancel != 0; }
    void markCancelled() { mCancel = 1; }
    UCHAR* buffer() const { return mBuffer; }
    // What the stack reports as transferred.
    ULONG transferredBytes() const { return mUrb.TransferBufferLength; }

private:
    PIRP buildBulk(ULONG length, USBD_PIPE_HANDLE pipe, ULONG flags);

    USBMidiAdapterBase* mOwner = nullptr;
    KeAtomicCounter mBusy;
    PIRP mIrp = nullptr;
    PDEVICE_OBJECT mTarget = nullptr;
    volatile UCHAR mCancel = 0;
    UCHAR* mBuffer = nullptr;
    ULONG mBufferSize = 0;
    struct _URB_BULK_OR_INTERRUPT_TRANSFER mUrb = {};
};
