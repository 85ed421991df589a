// What a format request becomes: the checked and completed format, and whether the device takes
// it as a new rate in place, a restart, or a reset with reconfiguration. Touches nothing.
//
// PASSIVE_LEVEL under the device mutex.
#include "kernel/device/device_products.h"
#include "kernel/device/kx_device.h"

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

// A request without a rate or with more channels than a client can have is ignored, as are one
// that equals the current format and one without a usable resolution.
FormatChange KxDevice::planFormatChange(const StreamFormat& requested, StreamFormat& next) const
{
    if (requested.Frequency == 0 || requested.InChannels > kMaxFormatChannels ||
        requested.OutChannels > kMaxFormatChannels) {
        return FormatChange::None;
    }
    const StreamFormat& current = mSettings.format;
    next = requested;
    next.InResolution = next.InChannels ? next.InResolution : current.InResolution;
    next.OutResolution = next.OutChannels ? next.OutResolution : current.OutResolution;
    followDigitalRate(next);
    if (sameFormat(next, current)) {
        return FormatChange::None;
    }
    const bool rateOnly = onlyRateDiffers(next, current);
    const bool newConfiguration = next.Configuration != current.Configuration;
    next.InResolution = next.InChannels ? next.InResolution : next.OutResolution;
    next.OutResolution = next.OutChannels ? next.OutResolution : next.InResolution;
    if (!hasUsableResolutions(next)) {
        return FormatChange::None;
    }
    if (newConfiguration || listContains(kResetOnEveryChange, usbId())) {
        return FormatChange::Reset;
    }
    return rateOnly && listContains(kRateInPlace, usbId()) ? FormatChange::RateInPlace
                                                           : FormatChange::Restart;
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
