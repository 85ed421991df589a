// The MME child's link: the kernel's side of the link record, its client block, the callbacks
// into the outside audio driver and the internal requests that driver sends.
//
// The internal requests arrive at PASSIVE_LEVEL on the client's threads with an I/O reference of
// the parent. The callbacks are called from those threads, the work thread and the real-time
// thread; the link is read there without a lock.
#include "kernel/device/kx_device.h"
#include "kernel/frame/kx_driver_sm.h"
#include "kernel/frame/kx_kernel_device.h"
#include "kernel/frame/kx_sub_device.h"
#include "shared/kernel/ke_alloc.h"
#include "shared/version.h"

namespace {

constexpr ULONG kMmeDefaultChannels = 2;
constexpr ULONG kMmeDefaultRate = 44100;
constexpr LONG kNotAttached = -1;

NTSTATUS completeWith(PIRP irp, NTSTATUS status)
{
    irp->IoStatus.Status = status;
    irp->IoStatus.Information = 0;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return status;
}

} // namespace

void MmeAttachment::init(KxDriverSM* driverSM)
{
    RtlZeroMemory(&mLink, sizeof(mLink));
    mLink.mpDriverSM = driverSM;
    mpFile = nullptr;
    mpSlot = nullptr;
    mClientShape = {};
    mpClientBlock = static_cast<AudioSMClient*>(kxAllocZeroed(sizeof(AudioSMClient)));
}

void MmeAttachment::resetSM()
{
    AudioSMClient* block = mpClientBlock;
    if (!block)
        return;
    mClientShape = block->mRing.init(kMmeDefaultChannels, kMmeDefaultRate);
    block->mTriggerFrames = kMmeTriggerFrames;
    block->rtsFramePosIn = kNotAttached;
    block->mAttached = 0;
}

void MmeAttachment::freeSM()
{
    kxFree(mpClientBlock, sizeof(AudioSMClient));
    mpClientBlock = nullptr;
}

void MmeAttachment::notify(ULONG code)
{
    KxMmeNotify callback = mLink.mNotify;
    void* context = mLink.mpContext;
    if (!callback || !context)
        return;
    mLink.mpClientBlock = mpClientBlock;
    callback(context, code, &mLink);
}

ULONG MmeAttachment::query(ULONG code, ULONG argument)
{
    KxMmeQuery callback = mLink.mQuery;
    void* context = mLink.mpContext;
    return callback && context ? callback(context, code, argument) : 0;
}

void KxKernelDevice::initMmeLink()
{
    mMmeBusy.reset();
    mMme.init(mpDriverSM);
    mMme.resetSM();
    mpMmeChild = nullptr;
}

NTSTATUS KxKernelDevice::onMmeInternalRequest(PIO_STACK_LOCATION stack, PIRP irp)
{
    KxSubDeviceExtension* child = mpMmeChild;
    if (!child || child->mbSurpriseRemoved)
        return completeWith(irp, STATUS_DEVICE_REMOVED);
    if (!child->isStarted())
        return completeWith(irp, STATUS_INVALID_DEVICE_STATE);
    ULONG code = stack->Parameters.DeviceIoControl.IoControlCode;
    auto* record = static_cast<KxMmeLink*>(irp->UserBuffer);
    bool needsRecord =
        code == KXMME_CONNECT || code == KXMME_ATTACH_WITH_FORMAT || code == KXMME_SET_FORMAT;
    if (needsRecord && !record)
        return completeWith(irp, STATUS_INVALID_PARAMETER);
    NTSTATUS status = STATUS_SUCCESS;
    switch (code) {
    case KXMME_CONNECT:
        connectMme(*record);
        break;
    case KXMME_DISCONNECT:
        disconnectMme();
        break;
    case KXMME_ATTACH:
        if (mpDevice) {
            StreamFormat format = *mpDevice->currentFormat();
            attachWDM(format);
        }
        break;
    case KXMME_ATTACH_WITH_FORMAT:
        status = attachWDM(record->mFormat) ? STATUS_SUCCESS : STATUS_INVALID_DEVICE_STATE;
        break;
    case KXMME_SET_FORMAT:
        status = setWDMFormat(record->mFormat) ? STATUS_SUCCESS : STATUS_INVALID_DEVICE_STATE;
        if (mpDevice)
            record->mFormat = *mpDevice->currentFormat();
        break;
    case KXMME_TIMED_ATTACH:
        postWork(WORK_TIMED_CALL_ATTACH_MME);
        break;
    default:
        status = STATUS_INVALID_PARAMETER;
        break;
    }
    return completeWith(irp, status);
}

// A client of another interface version stays unconnected and reads null pointers.
void KxKernelDevice::connectMme(KxMmeLink& record)
{
    if (record.mVersion != KX_INTERFACE_VERSION || !mpDevice) {
        record.mAttached = 0;
        record.mpSettings = nullptr;
        record.mpDeviceInfo = nullptr;
        return;
    }
    KxMmeLink& link = mMme.mLink;
    link.mIdVendor = record.mIdVendor = mpDevice->usbId().idVendor;
    link.mIdProduct = record.mIdProduct = mpDevice->usbId().idProduct;
    link.mQuery = record.mQuery;
    link.mNotify = record.mNotify;
    link.mService = record.mService;
    link.mpContext = record.mpContext;
    link.mVersion = record.mVersion;
    link.mAttached = record.mAttached = 0;
    link.mpDeviceInfo = record.mpDeviceInfo = getDeviceDescription();
    link.mpSettings = record.mpSettings = &mpDevice->settings();
    record.mFormat = *mpDevice->currentFormat();
    link.mFormat = record.mFormat;
}

void KxKernelDevice::disconnectMme()
{
    KxMmeLink& link = mMme.mLink;
    link.mpContext = nullptr;
    link.mQuery = nullptr;
    link.mNotify = nullptr;
    link.mService = nullptr;
    detachWDM(false, true);
}
