// Property commands: clock and digital interface, names, identity and firmware.
#include "kernel/device/property_handlers.h"
#include "shared/version.h"

namespace {

constexpr uint32_t kClockStatusInternal = 1;
constexpr uint32_t kClockStatusDigital = 2;
constexpr ULONG kFirmwareTextStart = 4;
constexpr ULONG kFirmwareTextAnswer = 16;

} // namespace

NTSTATUS KxPropertyHandlers::getClockSource(KxDevice& device, OBXRequest& request)
{
    setPayloadWord(request, 0, device.mSettings.clock.ClockSource);
    return STATUS_SUCCESS;
}

NTSTATUS KxPropertyHandlers::setClockSource(KxDevice& device, OBXRequest& request)
{
    setPayloadWord(request, 0, device.setClockSource(payloadWord(request, 0)));
    return STATUS_SUCCESS;
}

NTSTATUS KxPropertyHandlers::getClockStatus(KxDevice& device, OBXRequest& request)
{
    uint32_t measured = device.mSettings.clock.measuredDigitalRate;
    setPayloadWord(request, 0, measured ? kClockStatusDigital : kClockStatusInternal);
    setPayloadWord(request, 1, measured ? measured : device.mSettings.format.Frequency);
    return STATUS_SUCCESS;
}

NTSTATUS KxPropertyHandlers::getVendorName(KxDevice& device, OBXRequest& request)
{
    copyPayloadString(request, device.mVendorName);
    return STATUS_SUCCESS;
}

NTSTATUS KxPropertyHandlers::getProductName(KxDevice& device, OBXRequest& request)
{
    copyPayloadString(request, device.mProductName);
    return STATUS_SUCCESS;
}

NTSTATUS KxPropertyHandlers::getDeviceName(KxDevice& device, OBXRequest& request)
{
    copyPayloadString(request, device.mThirdName);
    return STATUS_SUCCESS;
}

NTSTATUS KxPropertyHandlers::isHighSpeed(KxDevice& device, OBXRequest& request)
{
    setPayloadWord(request, 0, device.isHighSpeed() ? 1 : 0);
    return STATUS_SUCCESS;
}

NTSTATUS KxPropertyHandlers::getDeviceDescriptor(KxDevice& device, OBXRequest& request)
{
    RtlCopyMemory(request.mPayload, &device.mDeviceDescriptor, sizeof(USBDeviceDescriptor));
    return STATUS_SUCCESS;
}

NTSTATUS KxPropertyHandlers::getDriverVersion(KxDevice&, OBXRequest& request)
{
    setPayloadWord(request, 0, KX_DRIVER_VERSION);
    return STATUS_SUCCESS;
}

NTSTATUS KxPropertyHandlers::getFirmwareVersion(KxDevice& device, OBXRequest& request)
{
    setPayloadWord(request, 0, device.mFirmwareVersion);
    return STATUS_SUCCESS;
}

// The text starts at byte 4 of the firmware answer; only what lies inside the stored text is
// copied, up to its first NUL, and the rest of the answer is zero.
NTSTATUS KxPropertyHandlers::getFirmwareText(KxDevice& device, OBXRequest& request)
{
    RtlZeroMemory(request.mPayload, kFirmwareTextAnswer);
    for (ULONG i = kFirmwareTextStart; i < kFirmwareTextBytes; ++i) {
        UCHAR c = device.mFirmwareText[i];
        if (!c)
            break;
        request.mPayload[i - kFirmwareTextStart] = c;
    }
    return STATUS_SUCCESS;
}

NTSTATUS KxPropertyHandlers::getUSB1Mode(KxDevice& device, OBXRequest& request)
{
    setPayloadWord(request, 0, device.mSettings.clock.USB1Mode);
    return STATUS_SUCCESS;
}

NTSTATUS KxPropertyHandlers::setUSB1Mode(KxDevice& device, OBXRequest& request)
{
    setPayloadWord(request, 0, device.setUSB1Mode(payloadWord(request, 0)));
    return STATUS_SUCCESS;
}

NTSTATUS KxPropertyHandlers::getDigitalOutMode(KxDevice& device, OBXRequest& request)
{
    setPayloadWord(request, 0, device.mSettings.clock.DigitalOutMode);
    return STATUS_SUCCESS;
}

NTSTATUS KxPropertyHandlers::setDigitalOutMode(KxDevice& device, OBXRequest& request)
{
    setPayloadWord(request, 0, device.setDigitalOutMode(payloadWord(request, 0)));
    return STATUS_SUCCESS;
}

// The owner and master-file commands belong to a client's own handle.
NTSTATUS KxPropertyHandlers::fileOnly(KxDevice&, OBXRequest&)
{
    return STATUS_INVALID_PARAMETER;
}
