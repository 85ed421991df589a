// Configuring the device and undoing it: the selection list, the configuration waits, and the
// stop, restart and reset sequences built on them. PASSIVE_LEVEL, under the device mutex.
#include "kernel/device/device_settings_store.h"
#include "kernel/device/kx_device.h"
#include "kernel/frame/kx_kernel_device.h"
#include "shared/kernel/ke_alloc.h"
#include "shared/kernel/ke_urb_sync.h"
#include "shared/kernel/ke_wait.h"

namespace {

constexpr ULONG kLongestConfigurationWaitMs = 2000;
constexpr ULONG kAfterConfigurationMs = 50;
constexpr ULONG kPortSettleMs = 20;

// Devices that keep working with a latched hardware failure: configuring them is a no-op.
constexpr UsbId kConfigureDespiteFailure[] = {{0x0644, 0x8017}, {0x0644, 0x8030}, {0x0644, 0x8025}};

ULONG cappedWait(ULONG milliseconds)
{
    return milliseconds > kLongestConfigurationWaitMs ? kLongestConfigurationWaitMs : milliseconds;
}

bool sameInterfaceNumber(const USBInterface* a, const USBInterface* b)
{
    return a && b && a->bInterfaceNumber == b->bInterfaceNumber;
}

} // namespace

void KxKernelDevice::addInterfaceToList(USBInterface* iface, USBInterface** list, ULONG& count,
                                        bool excluded)
{
    if (!iface || count >= kMaxSelectedInterfaces)
        return;
    for (ULONG i = 0; i < count; ++i) {
        if (list[i] == iface)
            return;
    }
    iface->mExcludedFromRoles = excluded;
    list[count++] = iface;
}

// Every interface of the configuration is selected; only the streaming, HID and MIDI ones that
// the interface choice made take a role.
ULONG KxKernelDevice::buildSelectionList(USBConfiguration* configuration, USBInterface** list)
{
    USBInterface* roles[] = {mpDevice->interfaceOut(), mpDevice->interfaceIn(),
                             mpDevice->interfaceHid(), mpDevice->interfaceMidi()};
    ULONG count = 0;
    for (LONG i = 0; USBInterface* iface = configuration->getInterface(i); ++i) {
        bool hasRole = false;
        for (USBInterface* role : roles)
            hasRole = hasRole || sameInterfaceNumber(iface, role);
        if (!hasRole)
            addInterfaceToList(iface, list, count, true);
    }
    for (USBInterface* role : roles)
        addInterfaceToList(role, list, count, false);
    return count;
}

void KxKernelDevice::applyConfigurationWaits()
{
    DeviceSpecific& device = mpDevice->deviceSpecific();
    if (device.mMilliSecsWaitAfterConfigInitial) {
        ULONG wait = cappedWait(device.mMilliSecsWaitAfterConfigInitial);
        DbgPrint("mMilliSecsWaitAfterConfigInitial:%d\n", wait);
        mpDevice->sleep(wait);
        device.mMilliSecsWaitAfterConfigInitial = 0;
    }
    if (device.mMilliSecsWaitAfterConfig) {
        ULONG wait = cappedWait(device.mMilliSecsWaitAfterConfig);
        DbgPrint("mMilliSecsWaitAfterConfig:%d\n", wait);
        mpDevice->sleep(wait);
    }
}

NTSTATUS KxKernelDevice::configureDevice(bool forDescriptorUpdate)
{
    if (!mbDescriptorsRead || !mpDevice)
        return STATUS_INVALID_DEVICE_STATE;
    if (mpDevice->hasHardwareFailure()) {
        if (listContains(kConfigureDespiteFailure, mpDevice->usbId()))
            return STATUS_SUCCESS;
        if (mpDevice->hardwareFailureStatus() == STATUS_DEVICE_NOT_CONNECTED)
            return STATUS_DEVICE_NOT_CONNECTED;
    }
    if (!mpDevice->findInterfacesInConfig())
        return STATUS_INVALID_DEVICE_STATE;
    USBConfiguration* configuration =
        mpDevice->getConfiguration(static_cast<LONG>(mpDevice->currentFormat()->Configuration));
    if (!configuration)
        return STATUS_INVALID_DEVICE_STATE;
    USBInterface* list[kMaxSelectedInterfaces] = {};
    ULONG count = buildSelectionList(configuration, list);
    NTSTATUS status = selectConfiguration(configuration, list, count);
    applyConfigurationWaits();
    if (!NT_SUCCESS(status)) {
        DbgPrint("USB: Configuration failed %08X\n", status);
        return status;
    }
    DbgPrint("Configuration Done\n");
    if (status == STATUS_SUCCESS)
        mpDevice->sleep(kAfterConfigurationMs);
    if (forDescriptorUpdate) {
        DbgPrint("...for descriptor update\n");
        return status;
    }
    buildMidiPipeTable();
    mpDevice->configure(lowerStackSize() + 1);
    notifyMidiClient(KXMIDI_NOTIFY_CONFIGURED);
    return status;
}

void KxKernelDevice::unconfigureDevice()
{
    notifyMidiClient(KXMIDI_NOTIFY_UNCONFIGURE);
    if (!mpDevice)
        return;
    mpDevice->releaseInterfaces();
    clearMidiPipeTable();
    if (KeGetCurrentIrql() > PASSIVE_LEVEL)
        return;
    if (mFirmwareUpdate && !mbConfigurationSelected)
        return;
    auto* urb = static_cast<PURB>(kxAllocZeroed(sizeof(_URB_SELECT_CONFIGURATION)));
    if (!urb)
        return;
    UsbBuildSelectConfigurationRequest(urb, static_cast<USHORT>(sizeof(_URB_SELECT_CONFIGURATION)),
                                       nullptr);
    submitUrbSync(urb, m_pLowerDriver);
    kxFree(urb, sizeof(_URB_SELECT_CONFIGURATION));
}

NTSTATUS KxKernelDevice::stopDevice()
{
    unconfigureDevice();
    mbStarted = FALSE;
    mbStopPending = FALSE;
    return STATUS_SUCCESS;
}

NTSTATUS KxKernelDevice::restartDevice()
{
    stopDevice();
    return startDevice();
}

NTSTATUS KxKernelDevice::resetDevice()
{
    ULONG portStatus = 0;
    NTSTATUS status = getPortStatus(&portStatus);
    if (NT_SUCCESS(status) && (portStatus & KX_PORT_ENABLED) && (portStatus & KX_PORT_CONNECTED)) {
        resetPort();
        KeSleep(kPortSettleMs);
        getPortStatus(&portStatus);
    }
    KeSleep(kPortSettleMs);
    unconfigureDevice();
    getPortStatus(&portStatus);
    return configureDevice(false);
}

// No request reaches the device: the streaming alternate settings are those selected with the
// configuration, and this only sizes the pipe.
void KxKernelDevice::selectAlternateSetting(bool select, USBInterface*, USBEndpoint* endpoint)
{
    if (select)
        mpDevice->setPacketSizeForRate(endpoint, 0);
    else
        setPipeTransferSize(endpoint, 0);
}

bool KxKernelDevice::setPipeTransferSize(USBEndpoint* endpoint, ULONG size)
{
    if (endpoint)
        endpoint->mTransferSize = size;
    return true;
}
