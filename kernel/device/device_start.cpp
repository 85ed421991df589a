// Bringing a configured device to streaming: the sampling frequency (once per reset), the
// product-specific start requests, the frame pattern, then the stream itself.
//
// PASSIVE_LEVEL under the device mutex: from the configuration, the first client's attach and
// the work thread's restart job.
#include "kernel/device/device_products.h"
#include "kernel/device/kx_device.h"
#include "kernel/frame/kx_kernel_device.h"

namespace {

// They are told the frequency at every start.
constexpr UsbId kFrequencyAtEveryStart[] = {
    {0x0A4A, 0x6A02}, {0x0A4A, 0xF1A0}, {0x1502, 0x2AAE}, {0xCCE8, 0xAA00}, {0x0D8C, 0x000E},
};
constexpr UsbId kAnnouncedAtStart{0x200C, 0x1018};
// Per-channel peaks are always collected for them.
constexpr UsbId kAlwaysMetered[] = {{0x1346, 0x100A}, {0x0A92, 0x0111}};
constexpr LONG kAlwaysMeteredClients = 1000;
// They need time after their start requests.
constexpr UsbId kSlowStarters[] = {{0x0A4E, 0x4040}, {0x0A4E, 0x2040}};
constexpr ULONG kSlowStartMs = 300;

// Class SET_CUR requests that start a product's streaming, in order.
struct StartRequest {
    UsbId id;
    bool anyProduct; // of the vendor
    USHORT wValue;
    USHORT wIndex;
    UCHAR length;
};
constexpr StartRequest kStartRequests[] = {
    {{0x0746, 0}, true, 0x02FF, 0x0200, 4},       {{0x1502, 0x2AAE}, false, 0x0A00, 0x0900, 1},
    {{0x0010, 0x1101}, false, 0x02FF, 0x0200, 4}, {{0x0582, 0x000F}, false, 0x0201, 0x0900, 4},
    {{0x0582, 0x000F}, false, 0x0202, 0x0900, 4},
};
constexpr ULONG kLongestStartRequest = 4;

bool matches(const StartRequest& row, UsbId id)
{
    return row.anyProduct ? row.id.idVendor == id.idVendor : row.id == id;
}

} // namespace

// A reconfiguration rebuilds the descriptor tree and the pipes without the device mutex: a client
// that attaches meanwhile through a handle it already had must not start a stream on them.
void KxDevice::startDevice()
{
    if (m_bStreamingStarted || mbStreamingSuspended) {
        return;
    }
    if (mbReconfiguring) {
        DbgPrint("KxDevice::startDevice - reconfiguring\n");
        return;
    }
    if (usbId() == Products::kClockSourceDevice) {
        setClockSourceRequest();
    }
    if (listContains(kFrequencyAtEveryStart, usbId())) {
        mbFrequencySet = FALSE;
    }
    if (usbId() == kAnnouncedAtStart) {
        DbgPrint("*** VENDOR_TOLVAR,PROD_TOLVAR_GESTRAL_KAMB44\n");
    }
    if (!mbFrequencySet) {
        sendStartFrequency();
    }
    sendPlinkitSettings();
    sendProductStartRequests();
    if (listContains(kAlwaysMetered, usbId())) {
        mLevelInfoExCount = kAlwaysMeteredClients;
    }
    if (listContains(kSlowStarters, usbId())) {
        sleep(kSlowStartMs);
    }
    writeDigitalFormat();
    initFramePattern();
    startStream();
}

// Once per reset: packet sizes, clock register and the frequency of both directions.
void KxDevice::sendStartFrequency()
{
    const ULONG rate = mSettings.format.Frequency;
    mbFrequencySet = TRUE;
    setPacketSizeForRate(m_pcInPipeIsoc, rate);
    setPacketSizeForRate(m_pcOutPipe, rate);
    setClockRegisterForRate(rate);
    if (usbId() == Products::kClockSourceDevice) {
        setClockSourceRequest();
    } else {
        DbgPrint("*** SETFREQ IN :%d\n", rate);
        setFrequencyIn(rate);
    }
    DbgPrint("*** SETFREQ OUT :%d\n", rate);
    setFrequencyOut(rate);
}

// Failures are not acted on: streaming starts all the same.
void KxDevice::sendProductStartRequests()
{
    for (const StartRequest& row : kStartRequests) {
        if (matches(row, usbId())) {
            UCHAR zeros[kLongestStartRequest] = {};
            classSetCur(row.wValue, row.wIndex, zeros, row.length);
        }
    }
}

void KxDevice::initFramePattern()
{
    mFramePattern.initFromFormat(mSettings.format.Frequency, mDevIOIn, mDevIOOut, isHighSpeed(),
                                 usbId());
}
