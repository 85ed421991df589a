// The streaming interfaces' pipes: their transfer sizes for a rate, and the select and deselect
// steps of a stream. The alternates in use are those selected with the configuration, so no
// SET_INTERFACE request reaches the device; the steps only size the pipes.
//
// PASSIVE_LEVEL under the device mutex.
#include "kernel/device/device_products.h"
#include "kernel/device/kx_device.h"
#include "kernel/frame/kx_kernel_device.h"

namespace {

// Its streaming interface also has to be told to stream, by a vendor request.
constexpr UCHAR kStreamSwitchRequest = 1;
constexpr USHORT kStreamSwitchIndex = 6;
constexpr UCHAR kStreamOn = 3;
constexpr UCHAR kStreamOff = 0;
constexpr LONG kRequestTries = 5;

} // namespace

// Rate 0 means the current rate.
bool KxDevice::setPacketSizeForRate(USBEndpoint* pipe, ULONG rate)
{
    if (!pipe || pipe->mMaxPacketsOnly) {
        return true;
    }
    rate = rate ? rate : mSettings.format.Frequency;
    return m_cKernelDevice->setPipeTransferSize(pipe, packetBytesForRate(*pipe, rate));
}

// The kernel device sizes each pipe for the current rate.
void KxDevice::selectStreamingInterfaces()
{
    m_cKernelDevice->selectAlternateSetting(true, mpInterfaceIn, m_pcInPipeIsoc);
    m_cKernelDevice->selectAlternateSetting(true, mpInterfaceOut, m_pcOutPipe);
    switchVendorStream(kStreamOn);
}

// The transfer sizes of both pipes become 0.
void KxDevice::deselectStreamingInterfaces()
{
    m_cKernelDevice->selectAlternateSetting(false, mpInterfaceIn, m_pcInPipeIsoc);
    m_cKernelDevice->selectAlternateSetting(false, mpInterfaceOut, m_pcOutPipe);
    switchVendorStream(kStreamOff);
}

void KxDevice::switchVendorStream(UCHAR value)
{
    if (usbId() != Products::kVendorRequestDevice) {
        return;
    }
    ULONG length = sizeof(value);
    m_cKernelDevice->deviceRequest(KX_REQUEST_OUT, KX_REQUEST_VENDOR, KX_RECIPIENT_INTERFACE,
                                   kStreamSwitchRequest, 0, kStreamSwitchIndex, &value, length,
                                   false, kRequestTries, false);
}
