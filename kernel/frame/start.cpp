// The start sequence: the device's descriptors, the bus interface, the transfer slots and the
// configuration. PASSIVE_LEVEL, under the device mutex held by the caller.
#include "kernel/device/kx_device.h"
#include "kernel/frame/kx_kernel_device.h"
#include "shared/kernel/ke_alloc.h"
#include "shared/kernel/ke_urb_sync.h"

namespace {

constexpr ULONG kDescriptorUrbBytes = sizeof(_URB_CONTROL_DESCRIPTOR_REQUEST);
constexpr ULONG kDeviceDescriptorBytes = 18;
constexpr ULONG kStringRequestBytes = 514;
constexpr ULONG kStringBufferBytes = 516;
constexpr ULONG kStringChars = 255;
constexpr ULONG kFirstConfigurationBytes = 1033;
constexpr UCHAR kClockRegisterAtStart = 129;
constexpr ULONG kClockRegisterSettleMs = 5000;

// The request's outcome: a request that the bus ended with an error in its URB failed, even
// when its submission succeeded.
NTSTATUS urbOutcome(NTSTATUS status, PURB urb)
{
    if (!NT_SUCCESS(status))
        return status;
    USBD_STATUS urbStatus = urb->UrbHeader.Status;
    if (USBD_SUCCESS(urbStatus))
        return STATUS_SUCCESS;
    return urbStatus == USBD_STATUS_XACT_ERROR ? STATUS_IO_DEVICE_ERROR : STATUS_UNSUCCESSFUL;
}

char narrowed(USHORT unit)
{
    return unit < 0x100 ? static_cast<char>(unit) : '?';
}

} // namespace

// One GET_DESCRIPTOR from the device; `transferred` is what the device actually sent.
NTSTATUS KxKernelDevice::readDescriptor(UCHAR type, UCHAR index, void* buffer, ULONG length,
                                        ULONG& transferred)
{
    transferred = 0;
    if (!m_pLowerDriver)
        return STATUS_NO_SUCH_DEVICE;
    auto* urb = static_cast<PURB>(kxAllocZeroed(kDescriptorUrbBytes));
    if (!urb)
        return STATUS_INSUFFICIENT_RESOURCES;
    UsbBuildGetDescriptorRequest(urb, static_cast<USHORT>(kDescriptorUrbBytes), type, index, 0,
                                 buffer, nullptr, length, nullptr);
    NTSTATUS status = urbOutcome(submitUrbSync(urb, m_pLowerDriver), urb);
    if (NT_SUCCESS(status))
        transferred = urb->UrbControlDescriptorRequest.TransferBufferLength;
    kxFree(urb, kDescriptorUrbBytes);
    return status;
}

// Also the presence probe of stream-broken handling.
NTSTATUS KxKernelDevice::readDeviceDescriptor(UCHAR* descriptor18)
{
    ULONG transferred = 0;
    NTSTATUS status = readDescriptor(USB_DEVICE_DESCRIPTOR_TYPE, 0, descriptor18,
                                     kDeviceDescriptorBytes, transferred);
    if (NT_SUCCESS(status) && transferred < kDeviceDescriptorBytes)
        status = STATUS_IO_DEVICE_ERROR;
    if (!NT_SUCCESS(status))
        DbgPrint("...get device descriptor returned %08X\n", status);
    return status;
}

// Index 0 is the language list, not a string: it reads as empty. Only the units that the
// device sent and its own length covers are taken.
NTSTATUS KxKernelDevice::readStringDescriptor(UCHAR index, char* destination, ULONG length)
{
    if (!mpDevice || !destination || length == 0)
        return STATUS_INVALID_PARAMETER;
    RtlZeroMemory(destination, length);
    if (index == 0)
        return STATUS_SUCCESS;
    auto* buffer = static_cast<UCHAR*>(kxAllocZeroed(kStringBufferBytes));
    if (!buffer)
        return STATUS_INSUFFICIENT_RESOURCES;
    ULONG transferred = 0;
    if (NT_SUCCESS(readDescriptor(USB_STRING_DESCRIPTOR_TYPE, index, buffer, kStringRequestBytes,
                                  transferred))) {
        ULONG bytes = buffer[0] < transferred ? buffer[0] : transferred;
        ULONG most = length - 1 < kStringChars ? length - 1 : kStringChars;
        for (ULONG at = 2, out = 0; at + 1 < bytes && out < most; at += 2, ++out) {
            USHORT unit = static_cast<USHORT>(buffer[at] | (buffer[at + 1] << 8));
            if (unit == 0)
                break;
            destination[out] = narrowed(unit);
        }
    }
    kxFree(buffer, kStringBufferBytes);
    return STATUS_SUCCESS;
}

// Reads configuration `index` whole into a buffer that only grows; null without memory. A failed
// read leaves `valid` at 0, and the parser gets an empty descriptor.
UCHAR* KxKernelDevice::readConfigurationDescriptor(UCHAR index, ULONG& bufferBytes, ULONG& valid)
{
    for (;;) {
        auto* buffer = static_cast<UCHAR*>(kxAllocZeroed(bufferBytes));
        if (!buffer)
            return nullptr;
        ULONG transferred = 0;
        valid = 0;
        if (!NT_SUCCESS(readDescriptor(USB_CONFIGURATION_DESCRIPTOR_TYPE, index, buffer,
                                       bufferBytes, transferred)) ||
            transferred < 4)
            return buffer;
        ULONG total = buffer[2] | (buffer[3] << 8);
        if (total <= bufferBytes) {
            valid = total < transferred ? total : transferred;
            return buffer;
        }
        kxFree(buffer, bufferBytes);
        bufferBytes = total;
    }
}

NTSTATUS KxKernelDevice::readConfigurationDescriptors()
{
    ULONG bufferBytes = kFirstConfigurationBytes;
    UCHAR count = mpDevice->deviceDescriptor().bNumConfigurations;
    for (UCHAR index = 0; index < count; ++index) {
        ULONG valid = 0;
        UCHAR* buffer = readConfigurationDescriptor(index, bufferBytes, valid);
        if (!buffer)
            return STATUS_INSUFFICIENT_RESOURCES;
        KeByteReader reader(buffer, valid);
        mpDevice->parseConfigDescriptor(reader, index);
        kxFree(buffer, bufferBytes);
    }
    return STATUS_SUCCESS;
}

NTSTATUS KxKernelDevice::readDeviceStrings()
{
    const USBDeviceDescriptor& descriptor = mpDevice->deviceDescriptor();
    struct {
        UCHAR index;
        char* name;
    } const strings[] = {{descriptor.iManufacturer, mpDevice->vendorName()},
                         {descriptor.iProduct, mpDevice->productName()},
                         {descriptor.iSerialNumber, mpDevice->thirdName()}};
    for (const auto& string : strings) {
        NTSTATUS status = readStringDescriptor(string.index, string.name, kDisplayNameLength);
        if (!NT_SUCCESS(status))
            return status;
    }
    NTSTATUS status = readConfigurationDescriptors();
    if (!NT_SUCCESS(status))
        return status;
    mbDescriptorsRead = TRUE;
    return mpDevice->initDeviceInfo() ? STATUS_SUCCESS : STATUS_INSUFFICIENT_RESOURCES;
}

// The device descriptor decides the product record and loads the settings; a device that
// cannot give it is not started.
NTSTATUS KxKernelDevice::startWithDescriptor()
{
    UCHAR descriptor[kDeviceDescriptorBytes] = {};
    NTSTATUS status = readDeviceDescriptor(descriptor);
    if (!NT_SUCCESS(status))
        return status;
    KeByteReader reader(descriptor, kDeviceDescriptorBytes);
    mpDevice->setDeviceDescriptor(reader);

    queryControllerInterface();
    if (mbHighSpeed)
        mpDevice->setHighSpeed();
    // A stop ended the real-time thread; each start runs it again and keeps the slots.
    if (!mpDevice->initIsocPoolsForStream(lowerStackSize() + 1) || !mpDevice->startRtsThreadBank())
        return STATUS_INSUFFICIENT_RESOURCES;
    if (mpDevice->deviceSpecific().mNeedsHighSpeed && !mbHighSpeed)
        mpDevice->onHardwareDeviceFailure(STATUS_NOT_SUPPORTED);
    mpDevice->scanFirmwareVersion();
    return STATUS_SUCCESS;
}

NTSTATUS KxKernelDevice::startDevice()
{
    if (mbRemoved || mDevicePowerState != PowerDeviceD0)
        return STATUS_INVALID_DEVICE_STATE;
    if (KeGetCurrentIrql() > PASSIVE_LEVEL)
        return STATUS_INVALID_LEVEL;
    if (!mpDevice)
        return STATUS_INSUFFICIENT_RESOURCES;
    NTSTATUS status = startWithDescriptor();
    if (!NT_SUCCESS(status))
        return status;
    // The firmware updater talks to the device as it is: no configuration, no children.
    if (mFirmwareUpdate == 1) {
        mbStarted = TRUE;
        return STATUS_SUCCESS;
    }
    status = readDeviceStrings();
    if (NT_SUCCESS(status))
        status = configureDevice(false);
    if (!NT_SUCCESS(status))
        return status;
    mbStarted = TRUE;
    if (mpDevice->setClockRegister(kClockRegisterAtStart))
        mpDevice->sleep(kClockRegisterSettleMs);
    return createChildren(status);
}
