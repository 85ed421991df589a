// The MIDI child as a USB device of its own: a configuration that holds only the device's MIDI
// interfaces. Selection and the configuration descriptor are answered here with local handles;
// transfers go down to the real device (midi_forward.cpp).
#include "kernel/device/kx_device.h"
#include "kernel/device/usb_descriptors.h"
#include "kernel/frame/kx_kernel_device.h"

namespace {

constexpr ULONG kLocalConfigurationHandle = 1;
constexpr ULONG kLocalInterfaceHandle = 2;
constexpr ULONG kFirstLocalPipeHandle = 3;
constexpr ULONG kMostSelectedPipes = 10;
constexpr ULONG kConfigHeaderBytes = 9;
constexpr UCHAR kConfigurationDescriptorType = 2;
constexpr USHORT kIsocBigPacket = 32;
// The answer to a selection of an audio streaming interface: the child has none to give.
constexpr NTSTATUS kStreamingInterfaceRefused = static_cast<NTSTATUS>(0xC00002B9);
// The device whose configuration descriptor always comes from the device itself.
constexpr USHORT kOwnDescriptorVendor = 0x041E;
constexpr USHORT kOwnDescriptorProduct = 0x3000;

void* localHandle(ULONG value)
{
    return reinterpret_cast<void*>(static_cast<ULONG_PTR>(value));
}

USBD_PIPE_TYPE selectedPipeType(const USBEndpoint& ep)
{
    switch (ep.bmAttributes & 3) {
    case 1:
        return ep.wMaxPacketSize > kIsocBigPacket ? UsbdPipeTypeIsochronous : UsbdPipeTypeControl;
    case 2:
        return UsbdPipeTypeBulk;
    case 3:
        return UsbdPipeTypeInterrupt;
    default:
        return UsbdPipeTypeControl;
    }
}

void fillPipe(USBD_PIPE_INFORMATION& pipe, const USBEndpoint& ep, ULONG index)
{
    pipe.MaximumPacketSize = ep.wMaxPacketSize;
    pipe.EndpointAddress = ep.bEndpointAddress;
    pipe.Interval = ep.bInterval;
    pipe.PipeHandle = localHandle(kFirstLocalPipeHandle + index);
}

void fillInterface(USBD_INTERFACE_INFORMATION& info, const USBInterface& iface)
{
    info.Class = iface.bInterfaceClass;
    info.SubClass = iface.bInterfaceSubClass;
    info.Protocol = iface.bInterfaceProtocol;
    info.InterfaceHandle = localHandle(kLocalInterfaceHandle);
}

} // namespace

NTSTATUS KxKernelDevice::onMidiUrb(PIRP, PURB urb, bool& forward)
{
    if (!urb)
        return STATUS_INVALID_PARAMETER;
    switch (urb->UrbHeader.Function) {
    case URB_FUNCTION_SELECT_CONFIGURATION:
        return onMidiSelectConfiguration(urb);
    case URB_FUNCTION_SELECT_INTERFACE:
        return onMidiSelectInterface(urb, forward);
    case URB_FUNCTION_ABORT_PIPE:
        return STATUS_SUCCESS;
    case URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE:
        return onMidiGetDescriptor(urb, forward);
    case URB_FUNCTION_SYNC_RESET_PIPE_AND_CLEAR_STALL:
        urb->UrbHeader.Status = 0;
        return STATUS_SUCCESS;
    case URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER:
    case URB_FUNCTION_VENDOR_DEVICE:
    case URB_FUNCTION_VENDOR_INTERFACE:
    case URB_FUNCTION_VENDOR_ENDPOINT:
    case URB_FUNCTION_CLASS_DEVICE:
    case URB_FUNCTION_CLASS_INTERFACE:
    case URB_FUNCTION_CLASS_ENDPOINT:
    case URB_FUNCTION_CLASS_OTHER:
    case URB_FUNCTION_VENDOR_OTHER:
        forward = true;
        return STATUS_PENDING;
    default:
        return STATUS_INVALID_PARAMETER;
    }
}

// Only the first interface record is answered; NumberOfPipes keeps what the caller asked.
NTSTATUS KxKernelDevice::onMidiSelectConfiguration(PURB urb)
{
    USBD_INTERFACE_INFORMATION& info = urb->UrbSelectConfiguration.Interface;
    ULONG pipes = info.NumberOfPipes < kMostSelectedPipes ? info.NumberOfPipes : kMostSelectedPipes;
    USBConfiguration* configuration = mpDevice ? mpDevice->configuration() : nullptr;
    if (!configuration)
        return STATUS_INVALID_PARAMETER;
    urb->UrbSelectConfiguration.ConfigurationHandle = localHandle(kLocalConfigurationHandle);
    USBInterface* iface = configuration->findInterface(info.InterfaceNumber);
    if (!iface)
        return STATUS_INVALID_PARAMETER;
    fillInterface(info, *iface);
    for (ULONG i = 0; i < pipes; ++i) {
        USBEndpoint* ep = iface->getEndpointAt(static_cast<LONG>(i));
        if (!ep)
            break;
        fillPipe(info.Pipes[i], *ep, i);
        info.Pipes[i].PipeType = static_cast<USBD_PIPE_TYPE>(ep->bmAttributes & 3);
    }
    return STATUS_SUCCESS;
}

NTSTATUS KxKernelDevice::onMidiSelectInterface(PURB urb, bool& forward)
{
    USBD_INTERFACE_INFORMATION& info = urb->UrbSelectInterface.Interface;
    USBConfiguration* configuration = mpDevice ? mpDevice->configuration() : nullptr;
    USBInterface* iface =
        configuration ? configuration->findInterface(info.InterfaceNumber) : nullptr;
    if (iface && (iface->isStreamingIn() || iface->isStreamingOut()))
        return kStreamingInterfaceRefused;
    if (!iface || !iface->isMidiStreaming()) {
        forward = true;
        return STATUS_PENDING;
    }
    fillInterface(info, *iface);
    info.Reserved = 0;
    if (iface->bNumEndpoints > info.NumberOfPipes)
        return STATUS_INVALID_PARAMETER;
    info.NumberOfPipes = iface->bNumEndpoints;
    for (ULONG i = 0; i < info.NumberOfPipes; ++i) {
        USBEndpoint* ep = iface->getEndpointAt(static_cast<LONG>(i));
        if (!ep)
            break;
        fillPipe(info.Pipes[i], *ep, i);
        info.Pipes[i].PipeType = selectedPipeType(*ep);
    }
    return STATUS_SUCCESS;
}

NTSTATUS KxKernelDevice::onMidiGetDescriptor(PURB urb, bool& forward)
{
    auto& request = urb->UrbControlDescriptorRequest;
    USBInterface* midi = mpDevice ? mpDevice->interfaceMidi() : nullptr;
    USBConfiguration* configuration = mpDevice ? mpDevice->configuration() : nullptr;
    bool local = mpDevice && !mpDevice->isProduct(kOwnDescriptorVendor, kOwnDescriptorProduct) &&
                 request.DescriptorType == kConfigurationDescriptorType && midi && configuration &&
                 request.TransferBuffer && request.TransferBufferLength > kConfigHeaderBytes - 1;
    if (!local) {
        forward = true;
        return STATUS_PENDING;
    }
    // The MIDI interface, then each following interface while the one before is AudioControl
    // and the next is MIDI streaming.
    USBInterface* parts[kMidiPipeTableEntries] = {};
    ULONG count = 0;
    ULONG total = kConfigHeaderBytes;
    for (USBInterface* at = midi; at && count < kMidiPipeTableEntries;) {
        parts[count++] = at;
        total += at->rawLength();
        USBInterface* next = configuration->findInterface(at->bInterfaceNumber + 1);
        at = at->isAudioControl() && next && next->isMidiStreaming() ? next : nullptr;
    }
    auto* out = static_cast<UCHAR*>(request.TransferBuffer);
    const UCHAR header[kConfigHeaderBytes] = {kConfigHeaderBytes,
                                              kConfigurationDescriptorType,
                                              static_cast<UCHAR>(total),
                                              static_cast<UCHAR>(total >> 8),
                                              static_cast<UCHAR>(count),
                                              configuration->bConfigurationValue,
                                              configuration->iConfiguration,
                                              configuration->bmAttributes,
                                              configuration->bMaxPower};
    RtlCopyMemory(out, header, kConfigHeaderBytes);
    if (request.TransferBufferLength < total) {
        request.TransferBufferLength = kConfigHeaderBytes;
        return STATUS_SUCCESS;
    }
    ULONG at = kConfigHeaderBytes;
    for (ULONG i = 0; i < count; ++i) {
        if (parts[i]->rawData())
            RtlCopyMemory(out + at, parts[i]->rawData(), parts[i]->rawLength());
        at += parts[i]->rawLength();
    }
    request.TransferBufferLength = total;
    return STATUS_SUCCESS;
}
