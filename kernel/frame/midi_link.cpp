// The internal requests of the driver's device objects, and the link of the MIDI child: the
// connect handshake with the MIDI driver, its direct calls, the notifications and the table that
// maps the child's local handles to the real ones.
//
// mMidiLink is read without a lock. Its writers are the connect request and the detach call;
// every reader tests the callback and the context before it calls.
#include "kernel/device/kx_device.h"
#include "kernel/device/usb_descriptors.h"
#include "kernel/frame/kx_kernel_device.h"
#include "kernel/frame/kx_sub_device.h"
#include "shared/version.h"

namespace {

constexpr ULONG kConfigurationHandleIndex = 1;
constexpr ULONG kInterfaceHandleIndex = 2;
constexpr ULONG kFirstPipeHandleIndex = 3;
constexpr ULONG kPipeInfoClearedBytes = 8;
constexpr USHORT kPacketSizeMask = 0x7FF;

NTSTATUS completeWith(PIRP irp, NTSTATUS status)
{
    irp->IoStatus.Status = status;
    irp->IoStatus.Information = 0;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return status;
}

KxSubDeviceExtension* childOf(PDEVICE_OBJECT deviceObject)
{
    return static_cast<KxSubDeviceExtension*>(deviceObject->DeviceExtension);
}

// First bulk endpoint of a direction, else the first interrupt one, else 0.
ULONG endpointFor(USBInterface* iface, bool in)
{
    if (!iface)
        return 0;
    for (bool bulk : {true, false}) {
        for (LONG i = 0; i < iface->endpointCount(); ++i) {
            USBEndpoint* ep = iface->getEndpointAt(i);
            if (ep && ep->isIn() == in &&
                (bulk ? (in ? ep->isBulkIn() : ep->isBulkOut())
                      : (in ? ep->isInterruptIn() : ep->isInterruptOut())))
                return ep->bEndpointAddress;
        }
    }
    return 0;
}

} // namespace

NTSTATUS NTAPI KxKernelDevice::DISPInternalDeviceControl(PDEVICE_OBJECT deviceObject, PIRP irp)
{
    if (!deviceObject || !deviceObject->DeviceExtension)
        return completeWith(irp, STATUS_INVALID_PARAMETER);
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    DEVICE_TYPE type = deviceObject->DeviceType;
    KeDispatchIOIncDec guard;
    if (type == KXDEVICE_TYPE_FDO) {
        auto* device = static_cast<KxKernelDevice*>(deviceObject->DeviceExtension);
        guard.lock(device, "KxKernelDevice::DISPInternalDeviceControl");
        if (device->mbRemoved)
            return completeWith(irp, STATUS_DEVICE_REMOVED);
        IoSkipCurrentIrpStackLocation(irp);
        return IoCallDriver(device->m_pLowerDriver, irp);
    }
    KxSubDeviceExtension* child = childOf(deviceObject);
    KxKernelDevice* parent = child->mpParent;
    if (type == KXDEVICE_TYPE_MIDI && parent) {
        guard.lock(parent, "KxKernelDevice::DISPInternalDeviceControl-MIDI");
        return parent->onMidiInternalRequest(stack, irp);
    }
    if (type == KXDEVICE_TYPE_MME && parent) {
        guard.lock(parent, "KxKernelDevice::DISPInternalDeviceControl-MME");
        return parent->onMmeInternalRequest(stack, irp);
    }
    return completeWith(irp, STATUS_INVALID_PARAMETER);
}

// At the client's level, up to DISPATCH_LEVEL.
NTSTATUS KxKernelDevice::onMidiInternalRequest(PIO_STACK_LOCATION stack, PIRP irp)
{
    ioIncrement();
    KxSubDeviceExtension* child = mpMidiChild;
    NTSTATUS status;
    bool forward = false;
    ULONG code = stack->Parameters.DeviceIoControl.IoControlCode;
    if (!child || child->mbSurpriseRemoved)
        status = STATUS_DEVICE_REMOVED;
    else if (!child->isStarted())
        status = child->isLowPower() ? STATUS_POWER_STATE_INVALID : STATUS_INVALID_DEVICE_STATE;
    else if (code == KXMIDI_LINK_CONNECT)
        status = onMidiConnect(static_cast<KxMidiLink*>(irp->UserBuffer));
    else if (code == IOCTL_INTERNAL_USB_SUBMIT_URB)
        status = onMidiUrb(irp, static_cast<PURB>(stack->Parameters.Others.Argument1), forward);
    else if (code == IOCTL_INTERNAL_USB_RESET_PORT)
        status = STATUS_SUCCESS;
    else if (code == IOCTL_INTERNAL_USB_GET_PORT_STATUS)
        status = onMidiPortStatus(stack);
    else
        status = STATUS_INVALID_PARAMETER;
    if (forward)
        status = child->forwardUrb(irp);
    else
        completeWith(irp, status);
    ioDecrement();
    return status;
}

NTSTATUS KxKernelDevice::onMidiPortStatus(PIO_STACK_LOCATION stack)
{
    auto* value = static_cast<ULONG*>(stack->Parameters.Others.Argument1);
    if (!value)
        return STATUS_INVALID_PARAMETER;
    if (!mpMidiChild) {
        *value = 0;
        return STATUS_NO_SUCH_DEVICE;
    }
    *value = mpMidiChild->isStarted() ? KX_PORT_ENABLED | KX_PORT_CONNECTED : KX_PORT_CONNECTED;
    return STATUS_SUCCESS;
}

// The record is the MIDI driver's; the answers go through its own pointer to itself.
NTSTATUS KxKernelDevice::onMidiConnect(KxMidiLink* record)
{
    if (!record || !record->mNotify || !record->mpClientContext ||
        record->mVersion != KX_INTERFACE_VERSION)
        return STATUS_INVALID_PARAMETER;
    if (isMidiClientLinked())
        return STATUS_UNSUCCESSFUL;
    KxMidiLink* self = record->mpSelf;
    if (!self)
        return STATUS_SUCCESS;
    ioIncrement(); // held until the client detaches
    USBInterface* midi = mpDevice ? mpDevice->interfaceMidi() : nullptr;
    self->mpKernelContext = this;
    self->mpLowerDeviceObject = m_pLowerDriver;
    self->mDriverCall = onMidiDriverCall;
    self->mIdVendor = mpDevice ? mpDevice->usbId().idVendor : 0;
    self->mIdProduct = mpDevice ? mpDevice->usbId().idProduct : 0;
    self->mInterfaceNumber = midi ? midi->bInterfaceNumber : 0;
    self->mAlternateSetting = midi ? midi->bAlternateSetting : 0;
    self->mInEndpointAddress = endpointFor(midi, true);
    self->mOutEndpointAddress = endpointFor(midi, false);
    mMidiLink = *self;
    return STATUS_SUCCESS;
}

uint64_t KxKernelDevice::onMidiDriverCall(void* kernelContext, uint32_t code, uint32_t argument,
                                          void* pointer)
{
    auto* device = static_cast<KxKernelDevice*>(kernelContext);
    if (!device || !device->isMidiClientLinked())
        return 0;
    return device->handleMidiDriverCall(code, argument, pointer);
}

ULONG64 KxKernelDevice::handleMidiDriverCall(ULONG code, ULONG argument, void* pointer)
{
    switch (code) {
    case KXMIDI_CALL_ATTACH:
        if (pointer == mMidiLink.mpClientContext)
            notifyMidiClient(KXMIDI_NOTIFY_CONFIGURED);
        return 1;
    case KXMIDI_CALL_DETACH:
        RtlZeroMemory(&mMidiLink, sizeof(mMidiLink));
        ioDecrement(); // the connect's reference
        return 1;
    case KXMIDI_CALL_GET_PIPE_INFO:
        return fillMidiPipeInfo(argument, pointer);
    case KXMIDI_CALL_WRITE_OUT:
    case KXMIDI_CALL_WRITE_OUT2: {
        if (!mpDevice || !pointer)
            return 0;
        auto* bytes = static_cast<const UCHAR*>(pointer);
        return code == KXMIDI_CALL_WRITE_OUT ? mpDevice->wz().writeMidiPort1(bytes, argument)
                                             : mpDevice->wz().writeMidiPort2(bytes, argument);
    }
    default:
        return 0;
    }
}

ULONG64 KxKernelDevice::fillMidiPipeInfo(ULONG argument, void* pipeInformation)
{
    auto* info = static_cast<PUSBD_PIPE_INFORMATION>(pipeInformation);
    if (!info)
        return 1;
    RtlZeroMemory(info, kPipeInfoClearedBytes);
    USBConfiguration* configuration = mpDevice ? mpDevice->configuration() : nullptr;
    USBInterface* iface =
        configuration ? configuration->findInterface(static_cast<UCHAR>(argument >> 8)) : nullptr;
    USBInterface* alternate = iface ? iface->getAlternate(static_cast<UCHAR>(argument)) : nullptr;
    USBEndpoint* ep =
        alternate ? alternate->findEndpointByAddress(static_cast<UCHAR>(argument >> 16)) : nullptr;
    if (!ep)
        return 1;
    info->MaximumPacketSize = static_cast<USHORT>(ep->wMaxPacketSize & kPacketSizeMask);
    info->EndpointAddress = ep->bEndpointAddress;
    info->Interval = 0;
    info->PipeHandle = ep->mPipeHandle;
    info->MaximumTransferSize = KXMIDI_PIPE_MAX_TRANSFER;
    info->PipeFlags = ep->bmAttributes;
    return 1;
}

void KxKernelDevice::notifyMidiClient(ULONG code)
{
    KxMidiNotifyCallback notify = mMidiLink.mNotify;
    void* context = mMidiLink.mpClientContext;
    if (notify && context)
        notify(context, code, 0);
}

// The client is expected to detach from inside the callback.
void KxKernelDevice::notifyMidiClientRemoved()
{
    notifyMidiClient(KXMIDI_NOTIFY_REMOVED);
}

// The MIDI interface itself, or the MIDI streaming interface that follows an AudioControl one.
USBInterface* KxKernelDevice::midiStreamingInterface() const
{
    USBInterface* midi = mpDevice ? mpDevice->interfaceMidi() : nullptr;
    if (!midi || !midi->isAudioControl())
        return midi;
    USBConfiguration* configuration = mpDevice->configuration();
    USBInterface* next =
        configuration ? configuration->findInterface(midi->bInterfaceNumber + 1) : nullptr;
    return next && next->isMidiStreaming() ? next : nullptr;
}

void KxKernelDevice::buildMidiPipeTable()
{
    clearMidiPipeTable();
    USBConfiguration* configuration = mpDevice ? mpDevice->configuration() : nullptr;
    if (!configuration)
        return;
    mMidiPipeTable[kConfigurationHandleIndex] =
        reinterpret_cast<ULONG_PTR>(configuration->mConfigurationHandle);
    USBInterface* streaming = midiStreamingInterface();
    if (!streaming)
        return;
    mMidiPipeTable[kInterfaceHandleIndex] =
        reinterpret_cast<ULONG_PTR>(streaming->mInterfaceHandle);
    for (LONG i = 0; i < streaming->endpointCount(); ++i) {
        ULONG slot = kFirstPipeHandleIndex + static_cast<ULONG>(i);
        USBEndpoint* ep = streaming->getEndpointAt(i);
        if (slot >= kMidiPipeTableEntries || !ep)
            break;
        mMidiPipeTable[slot] = reinterpret_cast<ULONG_PTR>(ep->mPipeHandle);
    }
}

void KxKernelDevice::clearMidiPipeTable()
{
    RtlZeroMemory(mMidiPipeTable, sizeof(mMidiPipeTable));
}

ULONG_PTR KxKernelDevice::translateMidiHandle(ULONG_PTR value) const
{
    return value < kMidiPipeTableEntries ? mMidiPipeTable[value] : value;
}

// In place, following the chain of linked control requests.
void KxKernelDevice::translateUrbHandles(PURB urb) const
{
    for (; urb; urb = urb->UrbControlVendorClassRequest.UrbLink) {
        USHORT function = urb->UrbHeader.Function;
        if (function == URB_FUNCTION_ABORT_PIPE) {
            auto& handle = urb->UrbPipeRequest.PipeHandle;
            handle = reinterpret_cast<USBD_PIPE_HANDLE>(
                translateMidiHandle(reinterpret_cast<ULONG_PTR>(handle)));
            return;
        }
        if (function == URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER) {
            auto& handle = urb->UrbBulkOrInterruptTransfer.PipeHandle;
            handle = reinterpret_cast<USBD_PIPE_HANDLE>(
                translateMidiHandle(reinterpret_cast<ULONG_PTR>(handle)));
            return;
        }
        bool control =
            (function >= URB_FUNCTION_VENDOR_DEVICE && function <= URB_FUNCTION_CLASS_ENDPOINT) ||
            function == URB_FUNCTION_CLASS_OTHER || function == URB_FUNCTION_VENDOR_OTHER;
        if (!control)
            return;
    }
}
