#include "midi/usb_transfer.h"

#include "shared/kernel/ke_alloc.h"

#include <algorithm>

bool UsbTransfer::init(USBMidiAdapterBase* owner, PDEVICE_OBJECT target, ULONG bufferSize)
{
    mOwner = owner;
    mTarget = target;
    mBusy.reset();
    mCancel = 0;
    mIrp = IoAllocateIrp(static_cast<CCHAR>(target->StackSize + 1), FALSE);
    mBuffer = static_cast<UCHAR*>(kxAlloc(bufferSize));
    mBufferSize = mBuffer ? bufferSize : 0;
    return usable();
}

void UsbTransfer::term()
{
    mOwner = nullptr;
    if (mIrp)
        IoFreeIrp(mIrp);
    mIrp = nullptr;
    kxFree(mBuffer, mBufferSize);
    mBuffer = nullptr;
}

bool UsbTransfer::tryAcquire()
{
    if (mBusy.increment() == 1) {
        mCancel = 0;
        return true;
    }
    mBusy.decrement();
    return false;
}

// Any IRQL. The mark tells the completion not to go on; a request in flight is cancelled.
void UsbTransfer::cancel()
{
    mCancel = 1;
    if (mBusy.value() > 0 && mIrp)
        IoCancelIrp(mIrp);
}

PIRP UsbTransfer::buildBulkIn(ULONG length, USBD_PIPE_HANDLE pipe)
{
    return buildBulk(length, pipe, USBD_TRANSFER_DIRECTION_IN | USBD_SHORT_TRANSFER_OK);
}

PIRP UsbTransfer::buildBulkOut(ULONG length, USBD_PIPE_HANDLE pipe)
{
    return buildBulk(length, pipe, 0);
}

// The request comes back to its context after every transfer; it is made ready again here.
PIRP UsbTransfer::buildBulk(ULONG length, USBD_PIPE_HANDLE pipe, ULONG flags)
{
    if (!usable())
        return nullptr;
    IoReuseIrp(mIrp, STATUS_SUCCESS);
    RtlZeroMemory(&mUrb, sizeof(mUrb));
    mUrb.Hdr.Length = sizeof(mUrb);
    mUrb.Hdr.Function = URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER;
    mUrb.PipeHandle = pipe;
    mUrb.TransferFlags = flags;
    mUrb.TransferBufferLength = std::min(length, mBufferSize);
    mUrb.TransferBuffer = mBuffer;
    PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(mIrp);
    next->MajorFunction = IRP_MJ_INTERNAL_DEVICE_CONTROL;
    next->Parameters.DeviceIoControl.IoControlCode = IOCTL_INTERNAL_USB_SUBMIT_URB;
    next->Parameters.Others.Argument1 = &mUrb;
    return mIrp;
}
