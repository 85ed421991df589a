// The select-configuration request and what the driver takes from its answer: the handles, the
// streaming interfaces and the pipe roles.
#include "kernel/device/device_settings_store.h"
#include "kernel/device/kx_device.h"
#include "kernel/frame/driver_entry.h"
#include "kernel/frame/kx_kernel_device.h"
#include "shared/kernel/ke_alloc.h"
#include "shared/kernel/ke_registry.h"
#include "shared/kernel/ke_urb_sync.h"

namespace {

// Products whose input pipe carries nothing when the firmware reports no input channels.
constexpr UsbId kInputPipeNeedsChannels[] = {
    {0x15E4, 0x0070}, {0x15E4, 0x0074}, {0x15E4, 0x0078}, {0x15E4, 0x0040}};
constexpr UCHAR kFixedOutInterface = 0;
constexpr UCHAR kFixedInInterface = 1;
constexpr UCHAR kFixedAlternate = 1;
constexpr USHORT kKeepAlivePacketBytes = 4;

USBInterface* fixedAlternate(USBConfiguration* configuration, UCHAR interfaceNumber)
{
    USBInterface* iface = configuration->findInterface(interfaceNumber);
    return iface ? iface->getAlternate(kFixedAlternate) : nullptr;
}

USBEndpoint* firstBulkOrInterruptIn(USBInterface* iface)
{
    if (!iface)
        return nullptr;
    USBEndpoint* bulk = iface->findBulkIn(0);
    return bulk ? bulk : iface->findInterruptIn();
}

} // namespace

void KxKernelDevice::clearSelection()
{
    mpDevice->configuration() = nullptr;
    mpDevice->interfaceIn() = nullptr;
    mpDevice->interfaceOut() = nullptr;
    USBEndpoint** roles[] = {&mpDevice->inPipeBulk(),       &mpDevice->outPipeBulk(),
                             &mpDevice->inPipeIsoc(),       &mpDevice->inPipeFeedback(),
                             &mpDevice->outPipeKeepAlive(), &mpDevice->outPipe(),
                             &mpDevice->inPipeHid()};
    for (USBEndpoint** role : roles)
        *role = nullptr;
}

// A failed selection starts the next attempt from the defaults.
void KxKernelDevice::onSelectionFailed(NTSTATUS status, USBD_STATUS urbStatus)
{
    DbgPrint("Select configuration failed - ntStatus:%08X USBDStatus:%08X\n", status, urbStatus);
    deviceSettingsSetDefaults(mpDevice->settings(), mpDevice->deviceSpecific(),
                              mpDevice->routingIn(), mpDevice->routingOut());
    mpDevice->findInterfacesInConfig();
}

// One answered interface: its handles, and its role unless it is excluded from roles.
void KxKernelDevice::takeInterface(USBInterface* iface, const USBD_INTERFACE_INFORMATION& info)
{
    if (!iface->mExcludedFromRoles) {
        if (iface->isStreamingIn())
            mpDevice->interfaceIn() = iface;
        else if (iface->isStreamingOut())
            mpDevice->interfaceOut() = iface;
        else if (iface->isHid())
            mpDevice->interfaceHid() = iface;
    }
    iface->mInterfaceHandle = info.InterfaceHandle;
    for (ULONG i = 0; i < info.NumberOfPipes; ++i) {
        USBEndpoint* endpoint = iface->findEndpointByAddress(info.Pipes[i].EndpointAddress);
        if (!endpoint)
            continue;
        endpoint->mPipeHandle = info.Pipes[i].PipeHandle;
        if (iface == mpDevice->interfaceIn() && endpoint->isIsocDataIn())
            mpDevice->inPipeIsoc() = endpoint;
        if (iface == mpDevice->interfaceOut() && endpoint->isIsocDataOut())
            mpDevice->outPipe() = endpoint;
    }
}

// The answered interfaces, in the order of the entries that were sent.
void KxKernelDevice::takeSelectedInterfaces(PUSBD_INTERFACE_LIST_ENTRY entries, USBInterface** sent,
                                            ULONG count, NTSTATUS& status)
{
    for (ULONG i = 0; i < count; ++i) {
        if (!entries[i].Interface) {
            status = STATUS_INVALID_PARAMETER;
            continue;
        }
        takeInterface(sent[i], *entries[i].Interface);
    }
}

// At high speed these devices stream on alternate 1 of interfaces 0 (OUT) and 1 (IN), whatever
// those interfaces call themselves.
void KxKernelDevice::assignFixedStreamingPipes()
{
    USBConfiguration* configuration = mpDevice->configuration();
    USBInterface* out = fixedAlternate(configuration, kFixedOutInterface);
    USBInterface* in = fixedAlternate(configuration, kFixedInInterface);
    mpDevice->interfaceOut() = out;
    mpDevice->interfaceIn() = in;
    mpDevice->inPipeIsoc() = nullptr;
    mpDevice->outPipe() = out ? out->findIsocDataOut() : nullptr;
    mpDevice->inPipeFeedback() = in ? in->findIsocDataIn() : nullptr;
    assignInputPipe(in);
}

void KxKernelDevice::assignBulkStreamingPipes()
{
    USBConfiguration* configuration = mpDevice->configuration();
    USBInterface* out = fixedAlternate(configuration, kFixedOutInterface);
    USBInterface* in = fixedAlternate(configuration, kFixedInInterface);
    mpDevice->interfaceOut() = out;
    mpDevice->interfaceIn() = in;
    mpDevice->outPipeBulk() = out ? out->findBulkOut(0) : nullptr;
    mpDevice->outPipeKeepAlive() =
        out ? out->findIsocOutInRange(kKeepAlivePacketBytes, kKeepAlivePacketBytes) : nullptr;
    assignInputPipe(in);
}

void KxKernelDevice::assignInputPipe(USBInterface* in)
{
    mpDevice->inPipeBulk() = firstBulkOrInterruptIn(in);
    if (listContains(kInputPipeNeedsChannels, mpDevice->usbId()) &&
        mpDevice->deviceSpecific().getFirmwareInChannels() == 0)
        mpDevice->inPipeBulk() = nullptr;
}

// The entries of the interfaces found in the configuration descriptor, in list order; `sent`
// receives the interface of each entry. The entry after the last stays empty.
ULONG KxKernelDevice::buildInterfaceEntries(PUSB_CONFIGURATION_DESCRIPTOR descriptor,
                                            USBInterface** list, ULONG count,
                                            PUSBD_INTERFACE_LIST_ENTRY entries, USBInterface** sent)
{
    ULONG used = 0;
    for (ULONG i = 0; i < count; ++i) {
        PUSB_INTERFACE_DESCRIPTOR found =
            USBD_ParseConfigurationDescriptorEx(descriptor, descriptor, list[i]->bInterfaceNumber,
                                                list[i]->bAlternateSetting, -1, -1, -1);
        if (!found)
            continue;
        entries[used].InterfaceDescriptor = found;
        sent[used++] = list[i];
    }
    return used;
}

NTSTATUS KxKernelDevice::submitSelection(PURB urb, PUSBD_INTERFACE_LIST_ENTRY entries,
                                         USBInterface** sent, ULONG used,
                                         USBConfiguration* configuration)
{
    NTSTATUS status = submitUrbSync(urb, m_pLowerDriver);
    USBD_STATUS urbStatus = urb->UrbHeader.Status;
    if (NT_SUCCESS(status) && !USBD_SUCCESS(urbStatus))
        status = STATUS_UNSUCCESSFUL;
    registrySetLong(kxRegistryPath, L"LAST_CONFIG_RESULT", status);
    registrySetLong(kxRegistryPath, L"LAST_CONFIG_RESULT_USBD", urbStatus);
    if (!NT_SUCCESS(status)) {
        onSelectionFailed(status, urbStatus);
        return status;
    }
    configuration->mConfigurationHandle = urb->UrbSelectConfiguration.ConfigurationHandle;
    mpDevice->configuration() = configuration;
    mbConfigurationSelected = TRUE;
    takeSelectedInterfaces(entries, sent, used, status);
    return status;
}

NTSTATUS KxKernelDevice::selectConfiguration(USBConfiguration* configuration, USBInterface** list,
                                             ULONG count)
{
    if (KeGetCurrentIrql() > PASSIVE_LEVEL)
        return STATUS_INVALID_LEVEL;
    mpDevice->checkDeviceConnected();
    if (mpDevice->hasHardwareFailure()) {
        DbgPrint("KxKernelDevice::selectConfiguration - STATUS_INVALID_DEVICE_STATE\n");
        return STATUS_INVALID_DEVICE_STATE;
    }
    clearSelection();
    auto* descriptor = reinterpret_cast<PUSB_CONFIGURATION_DESCRIPTOR>(
        const_cast<UCHAR*>(configuration->rawData()));
    if (!descriptor || configuration->rawLength() < sizeof(USB_CONFIGURATION_DESCRIPTOR))
        return STATUS_INVALID_PARAMETER;
    ULONG entryBytes = (count + 1) * sizeof(USBD_INTERFACE_LIST_ENTRY);
    auto* entries = static_cast<PUSBD_INTERFACE_LIST_ENTRY>(kxAllocZeroed(entryBytes));
    if (!entries)
        return STATUS_INSUFFICIENT_RESOURCES;
    USBInterface* sent[kMaxSelectedInterfaces] = {};
    ULONG used = buildInterfaceEntries(descriptor, list, count, entries, sent);
    PURB urb = USBD_CreateConfigurationRequestEx(descriptor, entries);
    NTSTATUS status = STATUS_INSUFFICIENT_RESOURCES;
    if (urb) {
        status = submitSelection(urb, entries, sent, used, configuration);
        ExFreePool(urb);
    }
    kxFree(entries, entryBytes);
    if (!mpDevice->configuration())
        return status;
    if (mpDevice->usesFixedStreamingInterfaces())
        assignFixedStreamingPipes();
    if (mpDevice->isBulkStreamingDevice())
        assignBulkStreamingPipes();
    return status;
}
