// Format negotiation: the stored format, adjusted by the product rules that the descriptors do not
// give (negotiation_rules.cpp), is matched against the streaming alternates; what fails steps
// through fallbacks, product retries and finally a sweep over channel counts. The result replaces
// the stored format.
//
// PASSIVE_LEVEL under the device mutex; touches only the descriptor model and the settings.
#include "kernel/device/kx_device.h"

namespace {

constexpr ULONG kRate32000 = 32000;
constexpr ULONG kRate44100 = 44100;
constexpr ULONG kRate48000 = 48000;
constexpr ULONG kRate88200 = 88200;
constexpr ULONG kRate96000 = 96000;
constexpr ULONG kBits16 = 16;
constexpr ULONG kBits20 = 20;
constexpr ULONG kBits24 = 24;
constexpr ULONG kBits32 = 32;

// The rates that a failed negotiation falls back to, in order.
constexpr ULONG kFallbackRates[] = {kRate44100, kRate48000, kRate32000, kRate88200, kRate96000};

// The next resolution of the fallback chain; false once 32 bits were tried at the last rate.
bool stepFallback(ULONG& rate, ULONG& bits)
{
    if (bits == kBits16 || bits == kBits20 || bits == kBits24) {
        bits = bits == kBits16 ? kBits20 : bits == kBits20 ? kBits24 : kBits32;
        return true;
    }
    bits = kBits16;
    for (ULONG i = 0; i + 1 < sizeof(kFallbackRates) / sizeof(kFallbackRates[0]); ++i) {
        if (rate == kFallbackRates[i]) {
            rate = kFallbackRates[i + 1];
            return true;
        }
    }
    rate = kRate96000;
    return false;
}

} // namespace

// The caller clears *in and *out before the first call. A search that is skipped (no interface,
// or no channels asked for) leaves its alternate as it was.
bool KxDevice::negotiateFormat(USBInterface** in, USBInterface** out, ULONG* rate,
                               ULONG* inChannels, ULONG* outChannels, ULONG* inResolution,
                               ULONG* outResolution)
{
    const ULONG askedIn = *inChannels;
    const ULONG askedOut = *outChannels;
    for (bool first = true;; first = false) {
        if (mpInterfaceIn && *inChannels > 0) {
            *in = mpInterfaceIn->findAlternateForFormat(*rate, *inChannels, *inResolution, usbId());
        }
        if (mpInterfaceOut && *outChannels > 0) {
            *out = mpInterfaceOut->findAlternateForFormat(*rate, *outChannels, *outResolution,
                                                          usbId());
        }
        if (isNegotiated(*in, *out, *inChannels, *outChannels)) {
            break;
        }
        *in = nullptr;
        *out = nullptr;
        if (first) {
            *rate = kRate44100;
            *inChannels = *outChannels = 2;
            *inResolution = *outResolution = kBits16;
            continue;
        }
        *inChannels = askedIn;
        *outChannels = askedOut;
        bool more = stepFallback(*rate, *inResolution);
        *outResolution = *inResolution;
        if (!more) {
            return false;
        }
    }
    dropMissingDirection(*in, mpInterfaceIn, *inChannels, *inResolution);
    dropMissingDirection(*out, mpInterfaceOut, *outChannels, *outResolution);
    return true;
}

bool KxDevice::isNegotiated(const USBInterface* in, const USBInterface* out, ULONG inChannels,
                            ULONG outChannels) const
{
    bool hasIn = mpInterfaceIn != nullptr;
    bool hasOut = mpInterfaceOut != nullptr;
    return (in && !hasOut) || (!hasIn && out) || (in && out) || (!hasIn && !hasOut) ||
           (inChannels == 0 && out) || (outChannels == 0 && in);
}

// A direction that the device does not have carries nothing.
void KxDevice::dropMissingDirection(const USBInterface* alternate, const USBInterface* iface,
                                    ULONG& channels, ULONG& resolution)
{
    if (!alternate && !iface && channels != 0) {
        channels = 0;
        resolution = 0;
    }
}

// Steps through the product rules, the negotiation, the product retries and the sweep, and writes
// what the last attempt left back into the stored format.
void KxDevice::negotiateStoredFormat(USBInterface** in, USBInterface** out)
{
    StreamFormat& stored = *currentFormat();
    NegotiationValues v{stored.Frequency, stored.InChannels, stored.OutChannels,
                        stored.InResolution, stored.OutResolution};
    *in = *out = nullptr;
    applyChannelRules(v);
    bool done = negotiate(in, out, v) || retryForProduct(in, out, v) || sweepChannels(in, out, v);
    (void)done; // a failed negotiation is no error: the missing direction stays unused
    stored.Frequency = v.rate;
    stored.InChannels = v.inChannels;
    stored.OutChannels = v.outChannels;
    stored.InResolution = v.inResolution;
    stored.OutResolution = v.outResolution;
}

bool KxDevice::negotiate(USBInterface** in, USBInterface** out, NegotiationValues& v)
{
    return negotiateFormat(in, out, &v.rate, &v.inChannels, &v.outChannels, &v.inResolution,
                           &v.outResolution);
}
