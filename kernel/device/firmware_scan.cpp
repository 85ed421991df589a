// The firmware version, channel counts and text that the vendor-protocol products report.
// PASSIVE_LEVEL, at every Plug and Play start.
#include "kernel/device/control_products.h"
#include "kernel/device/device_requests.h"
#include "kernel/device/kx_device.h"

namespace {

constexpr ULONG kFirmwareInfoBytes = 16;
constexpr ULONG kFirmwareChannelBytes = 5;
constexpr ULONG kFirmwareTextRead = 15;

ULONG firmwareVersion(const UCHAR* info)
{
    return ULONG(info[1]) << 24 | ULONG(info[2] / 10) << 16 | ULONG(info[2] % 10) << 8 | info[0];
}

} // namespace

void KxDevice::scanFirmwareVersion()
{
    mFirmwareVersion = 0;
    if (!speaksControlProtocol(usbId()))
        return;
    UCHAR info[kFirmwareInfoBytes] = {};
    if (NT_SUCCESS(vendorRequest(m_cKernelDevice, KX_REQUEST_IN, VREQ_FIRMWARE_INFO, 0, 0, info,
                                 sizeof(info), kDataRequestTries))) {
        mFirmwareVersion = firmwareVersion(info);
        DbgPrint("Scanned Firmware Version is :%08X\n", mFirmwareVersion);
    }
    if (listContains(ControlProducts::kFirmwareChannels, usbId())) {
        UCHAR counts[kFirmwareChannelBytes] = {};
        if (NT_SUCCESS(vendorRequest(m_cKernelDevice, KX_REQUEST_IN, VREQ_FIRMWARE_INFO, 0, 0,
                                     counts, sizeof(counts), kDataRequestTries)))
            mDeviceSpecific.setFirmwareChannels(UCHAR(2 * counts[4]), UCHAR(2 * counts[3]));
    }
    if (listContains(ControlProducts::kFirmwareText, usbId())) {
        RtlZeroMemory(mFirmwareText, sizeof(mFirmwareText));
        vendorRequest(m_cKernelDevice, KX_REQUEST_IN, VREQ_FIRMWARE_INFO, 0, 0, mFirmwareText,
                      kFirmwareTextRead, kDataRequestTries);
        mFirmwareText[kFirmwareTextBytes - 1] = 0;
    }
}
