// Submission and completion of the bulk audio transfers. Submission runs on the real-time thread
// (and once at stream start); the completion routine runs at DISPATCH_LEVEL and only records the
// result and counts it for the thread, which processes the packets and submits again.
#include "kernel/device/kx_device.h"
#include "kernel/frame/kx_kernel_device.h"

namespace {

constexpr ULONG kBulkTransferBytes = kBulkPacketBytes * kBulkPacketsPerTransfer;

void storeMarker(UCHAR* packet, ULONG offset, ULONG value)
{
    RtlCopyMemory(packet + offset, &value, sizeof(value));
}

// Only a slot that is idle, has its buffer and holds no unfinished transfer is taken.
bool reserve(AudioBulkIRP& slot, bool out)
{
    if (InterlockedIncrement(&slot.mBusyCount) == 1 && slot.mpBuffer && slot.mpIrp &&
        slot.mSequence == 0 && (!out || slot.mMidiSequence == 0)) {
        return true;
    }
    InterlockedDecrement(&slot.mBusyCount);
    return false;
}

void releaseSlot(AudioBulkIRP& slot)
{
    if (slot.mBusyCount > 0) {
        InterlockedDecrement(&slot.mBusyCount);
    }
}

void fillUrb(AudioBulkIRP& slot, USBD_PIPE_HANDLE pipe, ULONG flags)
{
    auto& transfer = slot.urb()->UrbBulkOrInterruptTransfer;
    RtlZeroMemory(&transfer, sizeof(transfer));
    transfer.Hdr.Length = sizeof(transfer);
    transfer.Hdr.Function = URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER;
    transfer.PipeHandle = pipe;
    transfer.TransferFlags = flags;
    transfer.TransferBufferMDL = nullptr;
    transfer.UrbLink = nullptr;
    transfer.TransferBuffer = slot.mpBuffer;
    transfer.TransferBufferLength = kBulkTransferBytes;
}

void startSlot(AudioBulkIRP& slot, LONG sequence)
{
    slot.mbCompleted = FALSE;
    slot.mSequenceCopy = sequence;
    slot.mProcessedBlockA = 0;
    IoReuseIrp(slot.mpIrp, STATUS_SUCCESS);
}

} // namespace

AudioBulkIRP* KxDevice::reserveBulkSlot(bool out)
{
    ULONG first = out ? kBulkSlotsPerDirection : 0;
    for (ULONG i = first; i < first + kBulkSlotsPerDirection; ++i) {
        if (reserve(mBulkIRPs[i], out)) {
            return &mBulkIRPs[i];
        }
    }
    return nullptr;
}

bool KxDevice::mayStartBulk(USBEndpoint* pipe, const char* name)
{
    bool suspended = mbStreamingSuspended.load();
    bool started = m_bStreamingStarted.load();
    bool failure = mbDeviceHardwareFailure.load();
    void* handle = pipe ? pipe->mPipeHandle : nullptr;
    if (!suspended && started && handle && !failure) {
        return true;
    }
    DbgPrint("KxDevice::%s() StreamingSuspended:%d bStreamingStarted:%d pipe:%p handle:%p "
             "DeviceHardwareFailure:%d\n",
             name, suspended, started, pipe, handle, failure);
    return false;
}

// The completion routine and the release on a refused call share the slot's busy count.
void KxDevice::passBulkDown(AudioBulkIRP& slot)
{
    PIO_STACK_LOCATION stack = IoGetNextIrpStackLocation(slot.mpIrp);
    stack->MajorFunction = IRP_MJ_INTERNAL_DEVICE_CONTROL;
    stack->Parameters.DeviceIoControl.IoControlCode = IOCTL_INTERNAL_USB_SUBMIT_URB;
    stack->Parameters.Others.Argument1 = slot.urb();
    IoSetCompletionRoutine(slot.mpIrp, bulkComplete, &slot, TRUE, TRUE, TRUE);
    NTSTATUS status = IoCallDriver(m_cKernelDevice->lowerDriver(), slot.mpIrp);
    if (status != STATUS_SUCCESS && status != STATUS_PENDING) {
        releaseSlot(slot);
    }
}

void KxDevice::bulkAudioIn()
{
    if (!mayStartBulk(m_pcInPipeBulk, "bulkAudioIn")) {
        return;
    }
    AudioBulkIRP* slot = reserveBulkSlot(false);
    if (!slot) {
        DbgPrint("KxDevice::bulkAudioIn() no free-irp found\n");
        return;
    }
    LONG sequence = static_cast<LONG>(mBulkInSequence);
    startSlot(*slot, sequence);
    fillUrb(*slot, m_pcInPipeBulk->mPipeHandle, USBD_TRANSFER_DIRECTION_IN);
    for (ULONG i = 0; i < kBulkPacketsPerTransfer; ++i) {
        storeMarker(slot->packet(i), kBulkInMarkerOffset1, kBulkInMarker1);
        storeMarker(slot->packet(i), kBulkInMarkerOffset2, kBulkInMarker2);
    }
    slot->mSequence = sequence;
    ++mBulkInSequence;
    passBulkDown(*slot);
}

// Each packet starts silent, so that a packet the device reaches before the clients' audio is
// rendered into it plays nothing rather than what the slot carried half a second ago. A queued
// control byte goes into one packet; the last one repeats after it.
void KxDevice::bulkAudioOut()
{
    if (!mayStartBulk(m_pcOutPipeBulk, "bulkAudioOut")) {
        return;
    }
    AudioBulkIRP* slot = reserveBulkSlot(true);
    if (!slot) {
        DbgPrint("KxDevice::bulkAudioOut() no free-irp found\n");
        return;
    }
    LONG sequence = static_cast<LONG>(mBulkOutSequence);
    startSlot(*slot, sequence);
    slot->mMidiBlock = 0;
    fillUrb(*slot, m_pcOutPipeBulk->mPipeHandle, 0);
    for (ULONG i = 0; i < kBulkPacketsPerTransfer; ++i) {
        UCHAR* packet = slot->packet(i);
        RtlZeroMemory(packet, kBulkOutAudioBytes);
        packet[kBulkOutMidiByte] = kBulkNoMidi;
        packet[kBulkOutControlByte] = mWz.nextBulkControlByte();
    }
    slot->mSequence = sequence;
    slot->mMidiSequence = sequence;
    ++mBulkOutSequence;
    passBulkDown(*slot);
}

NTSTATUS NTAPI KxDevice::bulkComplete(PDEVICE_OBJECT, PIRP irp, PVOID context)
{
    auto* slot = static_cast<AudioBulkIRP*>(context);
    NTSTATUS status = irp->IoStatus.Status;
    bool gone = status == STATUS_DEVICE_NOT_CONNECTED || status == STATUS_CANCELLED;
    if (!irp->Cancel && slot->mBlock.mpBlock && !gone) {
        KxDevice* device = slot->mpDevice;
        if (slot < &device->mBulkIRPs[kBulkSlotsPerDirection]) {
            device->bulkInpEvent(slot, status);
        } else {
            device->bulkOutEvent(slot, status);
        }
    }
    releaseSlot(*slot);
    return STATUS_MORE_PROCESSING_REQUIRED;
}

void KxDevice::bulkInpEvent(AudioBulkIRP* slot, NTSTATUS status)
{
    if (status == STATUS_SUCCESS) {
        slot->mbCompleted = TRUE;
        InterlockedIncrement(&mThreadBank.mCountBulkIn);
    } else if (m_bStreamingStarted.load()) {
        irqlOnStreamBroken("KxDevice::bulkInpEvent");
    }
}

void KxDevice::bulkOutEvent(AudioBulkIRP* slot, NTSTATUS status)
{
    if (status == STATUS_SUCCESS) {
        mLastBulkOutSequence = static_cast<ULONG>(slot->mSequenceCopy);
        mLastBulkOutFrame = m_cKernelDevice->getCurrentFrameNumber();
        slot->mMidiSequence = 0;
        slot->mbCompleted = TRUE;
        InterlockedIncrement(&mThreadBank.mCountBulkOut);
    } else if (m_bStreamingStarted.load()) {
        irqlOnStreamBroken("KxDevice::bulkOutEvent");
    }
}
