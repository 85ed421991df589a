// The digital output of the vendor-protocol products: the output selector, the CPLD byte of the
// bulk device that has one, and the rate and format registers of the LX60 family.
#include "kernel/device/control_products.h"
#include "kernel/device/device_requests.h"
#include "kernel/device/kx_device.h"

namespace {

constexpr USHORT kDigitalOutSelectorIndex = 2;
constexpr USHORT kCPLDIndex = 1;
constexpr UCHAR kCPLDFixedBits = 0xE7;
constexpr USHORT kFormatRegisters = 0x0D00; // five registers from 0x0D
constexpr USHORT kRateRegister = 0x0D00;
constexpr USHORT kFormatRegister = 0x1000;
constexpr USHORT kFormatRegisterIndex = 0x0101;
constexpr ULONG kCPLDSelectorPositions = 4;
constexpr ULONG kSelectorPositions = 2;

// Per rate: the format register's rate code in the consumer mode (0), and the rate register and
// format register of the professional mode (1). -1: left as read.
struct DigitalRateRow {
    ULONG rate;
    UCHAR consumerCode;
    SHORT professionalRate;
    SHORT professionalFormat;
};

constexpr DigitalRateRow kDigitalRates[] = {
    {32000, 0x03, 0xC1, 0x00},  {44100, 0x00, 0x41, 0x00}, {48000, 0x02, 0x81, 0x00},
    {88200, 0x08, 0x01, 0x50},  {96000, 0x0A, 0x01, 0x10}, {176400, 0x0C, 0x01, 0x58},
    {192000, 0x0E, 0x01, 0x18},
};
constexpr DigitalRateRow kOtherRate{0, 0x00, -1, -1};
constexpr UCHAR kConsumerRateRegister = 4;

const DigitalRateRow& digitalRateRow(ULONG rate)
{
    for (const DigitalRateRow& row : kDigitalRates) {
        if (row.rate == rate)
            return row;
    }
    return kOtherRate;
}

} // namespace

void KxDevice::setDigitalOutSelector(ULONG value)
{
    ClockSettings& clock = mSettings.clock;
    if (value == clock.DigitalOutSelector)
        return;
    if (usbId() == ControlProducts::kCPLDDevice && value < kCPLDSelectorPositions) {
        clock.DigitalOutSelector = value;
        chooseDMAEncoder();
    } else if (listContains(ControlProducts::kDigitalOutSelector, usbId()) &&
               value < kSelectorPositions) {
        clock.DigitalOutSelector = value;
        ClockSettings::validate(clock, mDeviceSpecific);
        if (isVendorProtocolDevice()) {
            whileSuspended([this] { writeDigitalOutSelector(); });
        }
    }
}

// mbCPLDBusy keeps a second write out while the stream is suspended around the first.
void KxDevice::setCPLDByte(UCHAR value)
{
    if (usbId() != ControlProducts::kCPLDDevice || mbCPLDBusy)
        return;
    mbCPLDBusy = TRUE;
    value |= kCPLDFixedBits;
    if (value != mCPLDByte) {
        mCPLDByte = value;
        whileSuspended([&] {
            vendorRequest(m_cKernelDevice, KX_REQUEST_OUT, VREQ_CONTROL_BYTE, value, kCPLDIndex,
                          nullptr, 0, kDataRequestTries);
        });
    }
    mbCPLDBusy = FALSE;
}

void KxDevice::writeDigitalOutSelector()
{
    if (isStreamingStarted() && !isStreamingSuspended())
        return;
    if (!listContains(ControlProducts::kDigitalOutSelector, usbId()))
        return;
    vendorRequest(m_cKernelDevice, KX_REQUEST_OUT, VREQ_CONTROL_BYTE,
                  USHORT(mSettings.clock.DigitalOutSelector), kDigitalOutSelectorIndex, nullptr, 0,
                  kSwitchRequestTries);
}

NTSTATUS KxDevice::writeDigitalFormat()
{
    if (isStreamingStarted() && !isStreamingSuspended())
        return STATUS_SUCCESS;
    if (!listContains(ControlProducts::kDigitalFormat, usbId()))
        return STATUS_SUCCESS;
    UCHAR registers[5] = {};
    NTSTATUS status =
        vendorRequest(m_cKernelDevice, KX_REQUEST_IN, VREQ_REGISTER_WRITE, kFormatRegisters,
                      kFormatRegisterIndex, registers, sizeof(registers), kSwitchRequestTries);
    if (!NT_SUCCESS(status))
        return status;
    const DigitalRateRow& row = digitalRateRow(mSettings.format.Frequency);
    UCHAR rateValue = registers[0];
    UCHAR formatValue = registers[3];
    if (mSettings.clock.DigitalOutMode == 0) {
        rateValue = kConsumerRateRegister;
        formatValue = UCHAR((formatValue & 0xF0) | row.consumerCode);
    } else if (mSettings.clock.DigitalOutMode == 1) {
        rateValue = row.professionalRate < 0 ? rateValue : UCHAR(row.professionalRate);
        formatValue = row.professionalFormat < 0 ? formatValue : UCHAR(row.professionalFormat);
    } else {
        return status;
    }
    if (rateValue != registers[0])
        status = vendorRequest(m_cKernelDevice, KX_REQUEST_OUT, VREQ_REGISTER_WRITE,
                               USHORT(kRateRegister | rateValue), kFormatRegisterIndex, nullptr, 0,
                               kSwitchRequestTries);
    if (formatValue != registers[3])
        status = vendorRequest(m_cKernelDevice, KX_REQUEST_OUT, VREQ_REGISTER_WRITE,
                               USHORT(kFormatRegister | formatValue), kFormatRegisterIndex, nullptr,
                               0, kSwitchRequestTries);
    return status;
}
