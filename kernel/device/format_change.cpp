// Changes of the stream format from user mode and the MME link: a new rate in place where the
// device allows it, otherwise a restart or a reset with reconfiguration. Streaming resumes in the
// new format exactly when it ran before.
//
// PASSIVE_LEVEL under the device mutex. Streaming is stopped, waiting, before anything changes.
#include "kernel/device/device_products.h"
#include "kernel/device/kx_device.h"
#include "kernel/frame/kx_kernel_device.h"

namespace {

// A client never has more channels than the routing tables hold.
constexpr ULONG kMaxFormatChannels = 32;

// Their rate follows the measured digital input rate.
constexpr UsbId kDigitalRateFollowers[] = {{0x0A4A, 0x6A02}, {0x0A4A, 0xF1A0}};
// They are reset and configured again for every format change.
constexpr UsbId kResetOnEveryChange[] = {
    {0x1210, 0x0002},          {0x0763, 0x2001},
    {0x0A92, 0x0061},          Products::kClockSourceDevice,
    Products::kWaitingStarter, {0x133E, 0x6000},
    {0x133E, 0x0815},          {0x133E, 0x0816},
    {0x041E, 0x3040},          Products::kUnconfiguredOnReset,
};
// A new rate alone is sent to them while the configuration stays.
constexpr UsbId kRateInPlace[] = {
    {0x0499, 0x1004}, {0x0499, 0x100A}, {0x0499, 0x100B},
    {0x0CCD, 0x0014}, {0x1235, 0x0001}, {0x1235, 0x0002},
};
// The reset keeps the frequency they were told.
constexpr UsbId kKeepFrequencyOnReset[] = {Products::kWaitingStarter, Products::kClockSourceDevice};

bool sameFormat(const StreamFormat& a, const StreamFormat& b)
{
    return a.Frequency == b.Frequency && a.InChannels == b.InChannels &&
           a.OutChannels == b.OutChannels && a.InResolution == b.InResolution &&
           a.OutResolution == b.OutResolution && a.Configuration == b.Configuration;
}

bool onlyRateDiffers(const StreamFormat& a, const StreamFormat& b)
{
    StreamFormat withRate = b;
    withRate.Frequency = a.Frequency;
    return a.Frequency != b.Frequency && sameFormat(a, withRate);
}

// A direction with channels needs a resolution with a byte size.
bool hasUsableResolutions(const StreamFormat& f)
{
    return (f.InChannels == 0 || bitsToBytes(f.InResolution) != 0) &&
           (f.OutChannels == 0 || bitsToBytes(f.OutResolution) != 0);
}

} // namespace

void KxDevice::setFormat(const StreamFormat& requested)
{
    if (requested.Frequency == 0 || requested.InChannels > kMaxFormatChannels ||
        requested.OutChannels > kMaxFormatChannels) {
        return;
    }
    const StreamFormat current = *currentFormat();
    StreamFormat next = requested;
    next.InResolution = next.InChannels ? next.InResolution : current.InResolution;
    next.OutResolution = next.OutChannels ? next.OutResolution : current.OutResolution;
    followDigitalRate(next);
    if (sameFormat(next, current)) {
        return;
    }
    const bool rateOnly = onlyRateDiffers(next, current);
    const bool newConfiguration = next.Configuration != current.Configuration;
    next.InResolution = next.InChannels ? next.InResolution : next.OutResolution;
    next.OutResolution = next.OutChannels ? next.OutResolution : next.InResolution;
    if (!hasUsableResolutions(next)) {
        return;
    }
    mbStreamingSuspended = m_bStreamingStarted.load();
    stopStreaming(true);
    *currentFormat() = next;
    saveSettings();
    applyFormatChange(rateOnly, newConfiguration);
}

// With a digital input signal the device runs at its rate, whatever was asked.
void KxDevice::followDigitalRate(StreamFormat& next) const
{
    const bool follows = (isVendorProtocolDevice() && !isLenientStreamDevice()) ||
                         listContains(kDigitalRateFollowers, usbId());
    const ULONG measured = mSettings.clock.measuredDigitalRate;
    if (follows && measured != 0 && measured != next.Frequency) {
        next.Frequency = measured;
    }
}

void KxDevice::applyFormatChange(bool rateOnly, bool newConfiguration)
{
    if (newConfiguration || listContains(kResetOnEveryChange, usbId())) {
        resetForFormat();
    } else if (rateOnly && listContains(kRateInPlace, usbId())) {
        resendSampleRate(mSettings.format.Frequency);
        mbStreamingSuspended = false;
    } else {
        DbgPrint("------------ CALLING RESTART DEVICE\n");
        mbFrequencySet = FALSE;
        m_cKernelDevice->suspendMidiChild();
        m_cKernelDevice->restartDevice();
        m_cKernelDevice->resumeMidiChild();
    }
}

void KxDevice::resetForFormat()
{
    if (!listContains(kKeepFrequencyOnReset, usbId())) {
        mbFrequencySet = FALSE;
    }
    m_cKernelDevice->suspendMidiChild();
    if (usbId() == Products::kUnconfiguredOnReset) {
        m_cKernelDevice->unconfigureDevice();
    }
    m_cKernelDevice->resetDevice();
    m_cKernelDevice->resumeMidiChild();
}

// Sends the rate even though the format already holds it. Should the device refuse it, the format
// keeps the rate rather than the 0 that marked it for sending.
void KxDevice::resendSampleRate(ULONG rate)
{
    mSettings.format.Frequency = 0;
    setSampleRate(rate);
    if (mSettings.format.Frequency == 0) {
        mSettings.format.Frequency = rate;
    }
}

// Only the rate of the running configuration changes. A rate whose packet size cannot be set
// leaves the old rate and its packet sizes.
void KxDevice::setSampleRate(ULONG rate)
{
    if (rate == 0) {
        return;
    }
    const bool in = setPacketSizeForRate(m_pcInPipeIsoc, rate);
    const bool out = setPacketSizeForRate(m_pcOutPipe, rate);
    if (!in || !out) {
        setPacketSizeForRate(m_pcInPipeIsoc, 0);
        setPacketSizeForRate(m_pcOutPipe, 0);
        return;
    }
    mSettings.format.Frequency = rate;
    setClockRegisterForRate(rate);
    setFrequencyIn(rate);
    setFrequencyOut(rate);
    initFramePattern();
}
