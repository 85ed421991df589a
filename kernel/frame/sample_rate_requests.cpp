// The audio class's sampling-frequency requests, to an endpoint or to a clock source.
#include "kernel/device/kx_device.h"
#include "kernel/frame/kx_kernel_device.h"

namespace {

constexpr UCHAR kSetCur = 0x01;
constexpr UCHAR kGetCur = 0x81;
constexpr USHORT kSamplingFrequencyControl = 0x0100;
constexpr LONG kRateTries = 5;
constexpr ULONG kEndpointRateBytes = 3;
constexpr ULONG kClockRateBytes = 4;

// Devices that take their rate from elsewhere and must not be sent one.
constexpr UsbId kNoRateRequest[] = {{0x1604, 0x8006}, {0x0C45, 0x17EF}, {0x0C45, 0x17FD},
                                    {0x0C45, 0x167F}, {0x0A92, 0x00B1}, {0x0CCD, 0x0028}};
// Devices whose clock needs many attempts before it accepts a rate.
constexpr UsbId kRepeatRateRequest[] = {{0x0499, 0x1004}, {0x0499, 0x100A}, {0x0499, 0x100B}};
constexpr int kRepeatedRateRequests = 302;

// Firmware that answers the rate in units of 256 Hz for these two rates.
struct MisreportedRate {
    ULONG answer;
    ULONG rate;
};
constexpr MisreportedRate kMisreportedRates[] = {{0x7700, 96000}, {0x5888, 88200}};

USBEndpoint* rateEndpoint(USBEndpoint* endpoint, USBEndpoint* second)
{
    USBEndpoint* chosen = endpoint ? endpoint : second;
    return chosen && chosen->mPipeHandle ? chosen : nullptr;
}

USHORT clockSourceIndex(const DeviceSpecific& device)
{
    return static_cast<USHORT>(device.mClockSourceId << 8);
}

} // namespace

ULONG KxKernelDevice::xmosGetFrequency(USBEndpoint* endpoint, USBEndpoint* second,
                                       const DeviceSpecific& device)
{
    USBEndpoint* chosen = rateEndpoint(endpoint, second);
    if (!chosen)
        return 0;
    UCHAR value[4] = {};
    ULONG length;
    NTSTATUS status;
    if (device.mClockSourceId) {
        DbgPrint("calling xmos get frequency\n");
        length = kClockRateBytes;
        status = deviceRequest(KX_REQUEST_IN, KX_REQUEST_CLASS, KX_RECIPIENT_INTERFACE, kGetCur,
                               kSamplingFrequencyControl, clockSourceIndex(device), value, length,
                               false, kRateTries, false);
        DbgPrint("...xmos get frequency returns:%08X\n", status);
    } else {
        length = kEndpointRateBytes;
        status = deviceRequest(KX_REQUEST_IN, KX_REQUEST_CLASS, KX_RECIPIENT_ENDPOINT, kGetCur,
                               kSamplingFrequencyControl, chosen->bEndpointAddress, value, length,
                               false, kRateTries, false);
    }
    if (!NT_SUCCESS(status))
        return 0;
    ULONG rate = value[0] | (value[1] << 8) | (value[2] << 16) | (ULONG(value[3]) << 24);
    for (const MisreportedRate& row : kMisreportedRates) {
        if (rate == row.answer)
            return row.rate;
    }
    return rate;
}

NTSTATUS KxKernelDevice::sendSampleRate(USBEndpoint* endpoint, ULONG rate,
                                        const DeviceSpecific& device)
{
    UCHAR value[4] = {UCHAR(rate), UCHAR(rate >> 8), UCHAR(rate >> 16), UCHAR(rate >> 24)};
    if (!device.mClockSourceId) {
        ULONG length = kEndpointRateBytes;
        return deviceRequest(KX_REQUEST_OUT, KX_REQUEST_CLASS, KX_RECIPIENT_ENDPOINT, kSetCur,
                             kSamplingFrequencyControl, endpoint->bEndpointAddress, value, length,
                             false, kRateTries, false);
    }
    DbgPrint("calling xmos set frequency\n");
    ULONG length = kClockRateBytes;
    NTSTATUS status = deviceRequest(KX_REQUEST_OUT, KX_REQUEST_CLASS, KX_RECIPIENT_INTERFACE,
                                    kSetCur, kSamplingFrequencyControl, clockSourceIndex(device),
                                    value, length, false, kRateTries, false);
    DbgPrint("...xmos set frequency returns:%08X\n", status);
    return status;
}

bool KxKernelDevice::xmosSetFrequency(USBEndpoint* endpoint, USBEndpoint* second, ULONG rate,
                                      const DeviceSpecific& device)
{
    USBEndpoint* chosen = rateEndpoint(endpoint, second);
    if (!chosen)
        return false;
    UsbId id = device.mUsbId;
    if (listContains(kNoRateRequest, id))
        return true;
    int requests = listContains(kRepeatRateRequest, id) ? kRepeatedRateRequests : 1;
    NTSTATUS status = STATUS_UNSUCCESSFUL;
    for (int i = 0; i < requests && !NT_SUCCESS(status); ++i)
        status = sendSampleRate(chosen, rate, device);
    return NT_SUCCESS(status);
}
