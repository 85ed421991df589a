// The sample rates a device supports and the stream format to use at a rate: the best-scoring
// channel counts and resolutions within the USB bandwidth, or the format remembered for the rate.
#include "asio/driver/device_proxy.h"

#include "shared/usb_id.h"

#include <cstdint>
#include <cstdio>
#include <memory>

namespace {

constexpr uint32_t kRates[kRateIndexes] = {32000, 44100, 48000, 88200, 96000, 176400, 192000};
constexpr uint32_t kRateKilohertz[kRateIndexes] = {32, 45, 48, 89, 96, 177, 192};
constexpr uint32_t kResolutions[kResolutionIndexes] = {16, 20, 24, 32};
constexpr uint32_t kSampleBytes[kResolutionIndexes] = {2, 3, 3, 4};
constexpr uint32_t kDefaultRateIndex = 1;
constexpr uint32_t kOutput = 0, kInput = 1;

// Products whose rates are a fixed list, and those that keep their format at high speed.
constexpr UsbId kFixedRateProducts[] = {{0x0A92, 0x0111}, {0x0A4A, 0x0003}};
constexpr uint32_t kFixedRates[] = {44100, 48000, 88200, 96000};
constexpr UsbId kKeepFormatAtHighSpeed[] = {{0x0A92, 0x0111}, {0x0A4A, 0x0003}, {0x0A4A, 0xD064}};
// The q48 interface offers each rate band with one channel count only: 32 up to 48 kHz, 16 up to
// 96 kHz, 8 above.
constexpr UsbId kQ48{0x0A4A, 0xD064};
constexpr uint32_t kQ48Bands[][2] = {{48000, 32}, {96000, 16}, {UINT32_MAX, 8}};
// Products that play 88200 and 96000 as two outputs unless told otherwise.
constexpr UsbId kStereoOutAtDoubleRate[] = {{0x0A4E, 0x4040}, {0x0A4E, 0x2040}};

constexpr int32_t kRememberedScore = 100;
constexpr int32_t kKeptChannelsBonus = 100;

template <size_t N>
bool listed(const UsbId (&list)[N], uint16_t vid, uint16_t pid)
{
    for (const UsbId& id : list)
        if (id.isProduct(vid, pid))
            return true;
    return false;
}

// -1 for a resolution that is none of the four.
int32_t resolutionIndex(uint32_t bits)
{
    for (uint32_t k = 0; k < kResolutionIndexes; ++k)
        if (kResolutions[k] == bits)
            return static_cast<int32_t>(k);
    return -1;
}

// One side of a candidate format.
struct Side {
    bool available;
    uint32_t resolution; // index
    uint32_t channel;    // index
};

struct Best {
    int32_t score = 0;
    uint32_t configuration = 0;
    Side in{};
    Side out{};
};

} // namespace

uint32_t rateFromIndex(uint32_t index)
{
    return index < kRateIndexes ? kRates[index] : kRates[kDefaultRateIndex];
}

uint32_t indexFromRate(uint32_t rate)
{
    for (uint32_t r = 0; r < kRateIndexes; ++r)
        if (kRates[r] == rate)
            return r;
    return kDefaultRateIndex;
}

uint32_t formatBandwidth(uint32_t rateIndex, uint32_t resolutionIndexValue, uint32_t channelIndex,
                         bool highSpeed)
{
    if (rateIndex >= kRateIndexes || resolutionIndexValue >= kResolutionIndexes)
        return bandwidthLimit(highSpeed);
    return kSampleBytes[resolutionIndexValue] * (channelIndex + 1) * kRateKilohertz[rateIndex];
}

uint32_t bandwidthLimit(bool highSpeed)
{
    return highSpeed ? 24552 : 800;
}

void KxDeviceProxy::buildCapabilities(KxCapabilities& capabilities) const
{
    capabilities = KxCapabilities{};
    uint32_t configurations = mInfo.configurationCount;
    if (configurations > kCapabilityConfigurations)
        configurations = kCapabilityConfigurations;
    for (uint32_t c = 0; c < configurations; ++c) {
        capabilities.configurationCount = c + 1;
        for (uint32_t d = 0; d < 2; ++d)
            for (uint32_t r = 0; r < kRateIndexes; ++r)
                for (uint32_t k = 0; k < kResolutionIndexes; ++k)
                    for (uint32_t n = 1; n <= kCapabilityChannels; ++n) {
                        bool output = d == kOutput;
                        bool found = USBDeviceInfo::findAlternate(mInfo, c, kRates[r],
                                                                  kResolutions[k], n, true, output)
                                         .found ||
                                     USBDeviceInfo::findAlternate(mInfo, c, kRates[r],
                                                                  kResolutions[k], n, false, output)
                                         .found;
                        capabilities.available[c][d][r][k][n - 1] = found;
                    }
    }
}

bool KxDeviceProxy::supportsSampleRate(uint32_t rate)
{
    DeviceSettings settings;
    if (!getDeviceSettings(settings))
        return false;
    if (UsbId{vid(), pid()}.isVendorProtocolDevice() && settings.clock.measuredDigitalRate != 0)
        return rate == settings.format.Frequency;
    if (listed(kFixedRateProducts, vid(), pid())) {
        for (uint32_t fixed : kFixedRates)
            if (fixed == rate)
                return true;
        return false;
    }
    auto capabilities = std::make_unique<KxCapabilities>();
    buildCapabilities(*capabilities);
    for (uint32_t c = 0; c < capabilities->configurationCount; ++c)
        for (uint32_t r = 0; r < kRateIndexes; ++r) {
            if (kRates[r] != rate)
                continue;
            for (uint32_t d = 0; d < 2; ++d)
                for (uint32_t k = 0; k < kResolutionIndexes; ++k)
                    for (uint32_t n = 0; n < kCapabilityChannels; ++n)
                        if (capabilities->available[c][d][r][k][n])
                            return true;
        }
    return false;
}

// The format stored under "Last_<rate>" when all five values are there, else the product's
// default for the rate; false when there is none.
bool KxDeviceProxy::rememberedFormat(uint32_t rate, const AsioRegistry& settingsKey,
                                     StreamFormat& format)
{
    char name[32];
    std::snprintf(name, sizeof(name), "Last_%u", rate);
    std::unique_ptr<AsioRegistry> subkey = settingsKey.subkey(name);
    int32_t values[5] = {};
    const char* names[5] = {"IN_CHA", "IN_RES", "OUT_CHA", "OUT_RES", "CONFIG"};
    bool complete = subkey != nullptr;
    for (int i = 0; complete && i < 5; ++i)
        complete = subkey->getNumber(names[i], values[i], 0);
    if (complete) {
        format = {rate,
                  static_cast<uint32_t>(values[0]),
                  static_cast<uint32_t>(values[2]),
                  static_cast<uint32_t>(values[1]),
                  static_cast<uint32_t>(values[3]),
                  static_cast<uint32_t>(values[4])};
        return true;
    }
    if ((rate == 88200 || rate == 96000) && listed(kStereoOutAtDoubleRate, vid(), pid())) {
        format = {rate, 0, 2, 24, 24, 0};
        return true;
    }
    return false;
}

namespace {

// Per configuration: the score and the kept-channels bonus of each side of a candidate.
struct SidePlanes {
    int32_t score[kResolutionIndexes][kCapabilityChannels];
    int32_t bonus[kResolutionIndexes][kCapabilityChannels];
};

void fillPlanes(const KxCapabilities& caps, uint32_t c, uint32_t d, uint32_t r,
                uint32_t currentChannels, SidePlanes& planes)
{
    for (uint32_t k = 0; k < kResolutionIndexes; ++k)
        for (uint32_t n = 0; n < kCapabilityChannels; ++n) {
            bool available = caps.available[c][d][r][k][n];
            planes.score[k][n] = available ? static_cast<int32_t>((k + 1) * (n + 1)) : 1;
            planes.bonus[k][n] = available && n + 1 == currentChannels ? kKeptChannelsBonus : 0;
        }
}

uint32_t sideBandwidth(const Side& side, uint32_t r, bool highSpeed)
{
    return side.available ? formatBandwidth(r, side.resolution, side.channel, highSpeed) : 0;
}

// Every combination of configuration c, in the order that lets the earlier of two equal
// scores win: input channels, input resolution, output channels, output resolution, each from
// the top down.
void scoreConfiguration(const KxCapabilities& caps, uint32_t c, uint32_t r,
                        const StreamFormat& current, bool highSpeed, Best& best)
{
    SidePlanes in, out;
    fillPlanes(caps, c, kInput, r, current.InChannels, in);
    fillPlanes(caps, c, kOutput, r, current.OutChannels, out);
    for (int32_t inN = kCapabilityChannels - 1; inN >= 0; --inN)
        for (int32_t inK = kResolutionIndexes - 1; inK >= 0; --inK)
            for (int32_t outN = kCapabilityChannels - 1; outN >= 0; --outN)
                for (int32_t outK = kResolutionIndexes - 1; outK >= 0; --outK) {
                    Side inSide{caps.available[c][kInput][r][inK][inN], uint32_t(inK),
                                uint32_t(inN)};
                    Side outSide{caps.available[c][kOutput][r][outK][outN], uint32_t(outK),
                                 uint32_t(outN)};
                    int32_t score = in.score[inK][inN] * out.score[outK][outN];
                    if (inK == outK && inSide.available && outSide.available)
                        score *= 4;
                    int32_t bonus = in.bonus[inK][inN] * out.bonus[outK][outN];
                    if (bonus > 0)
                        score += bonus;
                    if (score <= best.score)
                        continue;
                    if (sideBandwidth(inSide, r, highSpeed) + sideBandwidth(outSide, r, highSpeed) >
                        bandwidthLimit(highSpeed))
                        continue;
                    best = Best{score, c, inSide, outSide};
                }
}

// A remembered side is usable when it has no channels, or the device offers exactly it.
bool rememberedSideFits(const KxCapabilities& caps, const StreamFormat& remembered, uint32_t d,
                        uint32_t r)
{
    uint32_t channels = d == kInput ? remembered.InChannels : remembered.OutChannels;
    uint32_t bits = d == kInput ? remembered.InResolution : remembered.OutResolution;
    if (channels == 0)
        return true;
    int32_t k = resolutionIndex(bits);
    // The registry is not trusted: a count beyond the matrix fits nothing.
    if (k < 0 || channels > kCapabilityChannels)
        return false;
    return caps.available[remembered.Configuration][d][r][k][channels - 1];
}

// The current format at a new rate. On the q48 interface the channel counts follow the rate's
// band: the current counts at another band name a format that the device does not have, and the
// kernel would then settle on a rate of its own choosing.
StreamFormat keptFormatAtRate(const StreamFormat& current, uint32_t rate, uint16_t vid,
                              uint16_t pid)
{
    StreamFormat format = current;
    format.Frequency = rate;
    if (!kQ48.isProduct(vid, pid))
        return format;
    uint32_t channels = 0;
    for (const auto& band : kQ48Bands)
        if (!channels && rate <= band[0])
            channels = band[1];
    if (format.InChannels)
        format.InChannels = channels;
    if (format.OutChannels)
        format.OutChannels = channels;
    return format;
}

} // namespace

bool KxDeviceProxy::chooseStreamFormat(uint32_t rate, bool& changed, StreamFormat& format,
                                       const AsioRegistry& settingsKey)
{
    changed = false;
    StreamFormat remembered{};
    bool haveRemembered = rememberedFormat(rate, settingsKey, remembered);
    DeviceSettings settings;
    if (!getDeviceSettings(settings) || !supportsSampleRate(rate))
        return false;
    const StreamFormat current = settings.format;
    if (mHighSpeed && listed(kKeepFormatAtHighSpeed, vid(), pid())) {
        format = keptFormatAtRate(current, rate, vid(), pid());
    } else if (!chooseByScore(rate, current, haveRemembered ? &remembered : nullptr, format)) {
        return false;
    }
    changed = format.InChannels != current.InChannels ||
              format.OutChannels != current.OutChannels ||
              format.InResolution != current.InResolution ||
              format.OutResolution != current.OutResolution ||
              format.Configuration != current.Configuration;
    return true;
}

bool KxDeviceProxy::chooseByScore(uint32_t rate, const StreamFormat& current,
                                  const StreamFormat* remembered, StreamFormat& format) const
{
    auto caps = std::make_unique<KxCapabilities>();
    buildCapabilities(*caps);
    uint32_t r = indexFromRate(rate);
    Best best;
    for (uint32_t c = 0; c < caps->configurationCount; ++c)
        scoreConfiguration(*caps, c, r, current, mHighSpeed, best);
    if (remembered && remembered->Configuration < caps->configurationCount &&
        rememberedSideFits(*caps, *remembered, kInput, r) &&
        rememberedSideFits(*caps, *remembered, kOutput, r)) {
        format = *remembered;
        format.Frequency = rate;
        return true;
    }
    if (best.score < 2)
        return false;
    format.Frequency = rate;
    format.Configuration = best.configuration;
    format.InChannels = best.in.available ? best.in.channel + 1 : 0;
    format.InResolution =
        kResolutions[best.in.available ? best.in.resolution : best.out.resolution];
    format.OutChannels = best.out.available ? best.out.channel + 1 : 0;
    format.OutResolution =
        kResolutions[best.out.available ? best.out.resolution : best.in.resolution];
    return true;
}
