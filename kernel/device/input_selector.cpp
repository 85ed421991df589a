// The input selector byte of the vendor-protocol products (bit 0 USB1 mode, bit 1 internal
// clock, bit 2 digital signal present, bits 3 and 4 the LX50 channel layout) and the rate of
// the digital input. PASSIVE_LEVEL, under the device mutex, with streaming stopped or suspended.
#include "kernel/device/control_products.h"
#include "kernel/device/device_requests.h"
#include "kernel/device/kx_device.h"

namespace {

constexpr UCHAR kSelectorUSB1Mode = 0x01;
constexpr UCHAR kSelectorInternalClock = 0x02;
constexpr UCHAR kSelectorDigitalPresent = 0x04;
constexpr UCHAR kSelectorSixChannelOut = 0x08;
constexpr UCHAR kSelectorStereoMix = 0x10;
constexpr ULONG kSelectorSettleMs = 40;
constexpr ULONG kRateTries = 20;
constexpr ULONG kRateRetryMs = 10;
constexpr ULONG kUnacceptedRate = 192000;
constexpr USHORT kSamplingFrequencyControl = 0x0100;
constexpr ULONG kRateBytes = 3;

UCHAR withBit(UCHAR byte, UCHAR bit, bool on)
{
    return on ? UCHAR(byte | bit) : UCHAR(byte & ~bit);
}

// The channel counts of a product whose format follows its digital input.
ULONG channelsForDigitalRate(ULONG rate)
{
    return rate <= 48000 ? 32 : (rate <= 96000 ? 16 : 8);
}

} // namespace

namespace {

// GET_CUR of the sampling frequency, as the selector's devices answer it.
NTSTATUS readRate(KxKernelDevice* device, ULONG& rate)
{
    rate = 0;
    ULONG length = kRateBytes;
    ControlRequest setup{KX_REQUEST_IN,      KX_REQUEST_CLASS,          KX_RECIPIENT_ENDPOINT,
                         UAC_GET_CUR,        kSamplingFrequencyControl, 0,
                         kSwitchRequestTries};
    return sendControlRequest(device, setup, &rate, length);
}

NTSTATUS readSelector(KxKernelDevice* device, UCHAR& selector)
{
    return vendorRequest(device, KX_REQUEST_IN, VREQ_CONTROL_BYTE, 0, 0, &selector, 1,
                         kSwitchRequestTries);
}

} // namespace

namespace {

// The selector byte that the current choices ask for, from the one the device has.
UCHAR wantedSelector(KxDevice& device, UCHAR current)
{
    const ClockSettings& clock = *device.clockSettings();
    UsbId id = device.usbId();
    UCHAR wanted = withBit(current, kSelectorInternalClock, clock.ClockSource == 0);
    if (listContains(ControlProducts::kSelectorUSB1Mode, id))
        wanted = withBit(wanted, kSelectorUSB1Mode, clock.USB1Mode == 1);
    if (id == ControlProducts::kLX50SixChannel) {
        const Lx5xData& lx50 = device.lx5xData();
        bool six = lx50.is6ChannelOutMode();
        bool stereo = lx50.isStereoMixMode();
        DbgPrint(six ? "updateWzInputSelector set bit for lx50 6 channel out"
                     : "updateWzInputSelector - lx50 4 channel out");
        DbgPrint(stereo ? "updateWzInputSelector set bit for lx50 stereo mode"
                        : "updateWzInputSelector -lx50 multitrack mode");
        wanted = withBit(withBit(wanted, kSelectorSixChannelOut, six), kSelectorStereoMix, stereo);
    } else if (id == ControlProducts::kLX50Fixed) {
        wanted = withBit(withBit(wanted, kSelectorSixChannelOut, false), kSelectorStereoMix, true);
    }
    return wanted;
}

// Writes the wanted byte when it differs and reads back what the device took. False when any
// request of the exchange failed: after a write, the byte read before it no longer tells what
// the device has, so nothing may be taken from it.
bool exchangeSelector(KxDevice& device, UCHAR& selector)
{
    KxKernelDevice* kernelDevice = device.kernelDevice();
    if (!NT_SUCCESS(readSelector(kernelDevice, selector)))
        return false;
    UCHAR wanted = wantedSelector(device, selector);
    if (wanted == selector)
        return true;
    if (!NT_SUCCESS(vendorRequest(kernelDevice, KX_REQUEST_OUT, VREQ_CONTROL_BYTE, wanted, 0,
                                  nullptr, 0, kSwitchRequestTries)))
        return false;
    device.sleep(kSelectorSettleMs);
    ULONG scratch;
    bool readBack = NT_SUCCESS(readRate(kernelDevice, scratch)) &&
                    NT_SUCCESS(readSelector(kernelDevice, selector));
    // The rate is asked once more in any case.
    bool settled = NT_SUCCESS(readRate(kernelDevice, scratch));
    return readBack && settled;
}

void takeSelectorChoices(KxDevice& device, UCHAR selector)
{
    ClockSettings& clock = *device.clockSettings();
    UsbId id = device.usbId();
    clock.ClockSource = (selector & kSelectorInternalClock) ? 0 : 1;
    ClockSettings::validate(clock, device.deviceSpecific());
    if (listContains(ControlProducts::kSelectorUSB1Mode, id) &&
        id != ControlProducts::kLX50SixChannel) {
        clock.USB1Mode = selector & kSelectorUSB1Mode;
        ClockSettings::validate(clock, device.deviceSpecific());
    }
}

// A rate of 0 or an unaccepted 192 kHz is no measurement; after the last try, and after a
// failed request, the digital input counts as running at the current rate.
void measureDigitalRate(KxDevice& device)
{
    ClockSettings& clock = *device.clockSettings();
    StreamFormat& format = *device.currentFormat();
    bool accepts192k = device.deviceSpecific().mDigitalIn192k != 0;
    for (ULONG attempt = 1; attempt <= kRateTries; ++attempt) {
        ULONG rate;
        if (!NT_SUCCESS(readRate(device.kernelDevice(), rate)) || rate == 0) {
            clock.measuredDigitalRate = format.Frequency;
            return;
        }
        if (rate != kUnacceptedRate || accepts192k) {
            clock.measuredDigitalRate = rate;
            format.Frequency = rate;
            return;
        }
        DbgPrint("failed to measure digital input samplerate\n");
        if (attempt < kRateTries) {
            DbgPrint("will retry...\n");
            device.sleep(kRateRetryMs);
        }
    }
    clock.measuredDigitalRate = format.Frequency;
}

void takeDigitalRate(KxDevice& device, UCHAR selector)
{
    bool present = (selector & kSelectorDigitalPresent) != 0;
    if (device.isLenientStreamDevice() || !present) {
        device.clockSettings()->measuredDigitalRate = 0;
        return;
    }
    measureDigitalRate(device);
}

// The one product whose stream format follows the rate of its digital input.
void adoptDigitalRateFormat(KxDevice& device)
{
    StreamFormat& format = *device.currentFormat();
    ULONG measured = device.clockSettings()->measuredDigitalRate;
    DbgPrint("***** DURVAK dlf:%d freq:%d in:%d out:%d ", measured, format.Frequency,
             format.InChannels, format.OutChannels);
    format.Frequency = measured;
    format.InChannels = format.OutChannels = channelsForDigitalRate(measured);
}

} // namespace

bool KxDevice::updateWzInputSelector(UCHAR* selector)
{
    if (selector)
        *selector = 0;
    if (listContains(ControlProducts::kNoInputSelector, usbId()))
        return true;
    if (!pollLX50Switches())
        return false;
    ClockSettings::validate(mSettings.clock, mDeviceSpecific);
    if (!speaksControlProtocol(usbId()) || (isStreamingStarted() && !isStreamingSuspended()) ||
        hasHardwareFailure())
        return false;
    UCHAR result = 0;
    bool exchanged = exchangeSelector(*this, result);
    if (hasHardwareFailure())
        return false;
    if (!exchanged) {
        result = 0;
    } else {
        takeSelectorChoices(*this, result);
        takeDigitalRate(*this, result);
    }
    if (selector)
        *selector = result;
    ULONG scratch;
    bool answered = NT_SUCCESS(readRate(m_cKernelDevice, scratch));
    if (answered && mSettings.clock.measuredDigitalRate &&
        usbId() == ControlProducts::kDigitalRateSetsFormat)
        adoptDigitalRateFormat(*this);
    return answered;
}
