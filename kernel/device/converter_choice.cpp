// The isochronous encoder and decoder of a configuration: chosen by the resolution on the wire,
// then by product, where a device packs its samples or its channels in a way of its own.
//
// PASSIVE_LEVEL under the device mutex while no stream runs. The OUT encoder is also chosen again
// when user mode changes the output routing.
#include "kernel/device/device_products.h"
#include "kernel/device/kx_device.h"

namespace {

constexpr ULONG kBits16 = 16;
constexpr ULONG kBits20 = 20;
constexpr ULONG kBits24 = 24;
constexpr ULONG kBits32 = 32;

// Eight channels whose wire order interleaves the even and the odd host channels.
constexpr UsbId kEightChannelMapDevices[] = {{0x0A92, 0x0021}, {0x0A92, 0x0051}};
// Four wire channels at high speed, fed from host pairs by the output routing map.
constexpr UsbId kFourChannelMapDevices[] = {{0x0644, 0x8020}, {0x0644, 0x8034}, {0x0644, 0x8035}};
// Big-endian 24-bit samples.
constexpr UsbId kBigEndianDevices[] = {Products::kClockSourceDevice, Products::kBigEndianDevice};

// Which host pairs the four-channel map sends: by output routing map entries 0 and 1.
struct PairMap {
    int32_t first;
    int32_t second;
    IsoConverterFunc encoder;
};
constexpr PairMap kPairMaps[] = {
    {0, 0, isoEncodePcm24_4chMap0101},
    {1, 0, isoEncodePcm24_4chMap2301},
    {1, 1, isoEncodePcm24_4chMap2323},
};

IsoConverterFunc plainEncoder(ULONG bits)
{
    switch (bits) {
    case kBits16:
        return isoEncodePcm16_Nch;
    case kBits20:
    case kBits24:
        return isoEncodePcm24_Nch;
    case kBits32:
        return isoEncodePcm32_Nch;
    default:
        return nullptr;
    }
}

IsoConverterFunc plainDecoder(ULONG bits)
{
    switch (bits) {
    case kBits16:
        return isoDecodePcm16_Nch;
    case kBits20:
    case kBits24:
        return isoDecodePcm24_Nch;
    case kBits32:
        return isoDecodePcm32_Nch;
    default:
        return nullptr;
    }
}

IsoConverterFunc mappedPairEncoder(const ChannelRouting& routing, IsoConverterFunc fallback)
{
    for (const PairMap& row : kPairMaps) {
        if (routing.map[0] == row.first && routing.map[1] == row.second) {
            return row.encoder;
        }
    }
    return fallback;
}

} // namespace

void KxDevice::chooseIsoOutEncoder()
{
    const StreamFormat& format = *currentFormat();
    IsoConverterFunc encoder = plainEncoder(format.OutResolution);
    if (format.OutResolution == kBits16 && listContains(kEightChannelMapDevices, usbId())) {
        encoder = isoEncodePcm16_8chMap02461357;
    }
    if (format.OutResolution == kBits24) {
        encoder = choose24BitEncoder(encoder);
    }
    mIsoOutEncoder = encoder;
}

IsoConverterFunc KxDevice::choose24BitEncoder(IsoConverterFunc encoder) const
{
    if (isHighSpeed() && listContains(kFourChannelMapDevices, usbId())) {
        encoder = mappedPairEncoder(mRoutingOut, encoder);
    }
    if (isHighSpeed() && usbId() == Products::kLx50) {
        encoder = chooseLx50Encoder(encoder);
    }
    if (listContains(kBigEndianDevices, usbId())) {
        encoder = isoEncodePcm24BE_Nch;
    }
    if (listContains(Products::kHighLowMidDevices, usbId()) && mSettings.format.OutChannels == 1) {
        encoder = isoEncodePcm24HighLowMid_Nch;
    }
    return encoder;
}

// The LX50's switch mode decides how its six host channels reach the wire.
IsoConverterFunc KxDevice::chooseLx50Encoder(IsoConverterFunc plain) const
{
    DbgPrint("ISO OUT ENCODER PROD_DOVA_LX50 \n");
    if (mLx5xData.isStereoMixMode()) {
        DbgPrint("...2 channel out mode - use mapping converter\n");
        return isoEncodePcm24_6to2ch;
    }
    if (mLx5xData.is6ChannelOutMode()) {
        DbgPrint("...6 channel out mode - use default converter\n");
        return plain;
    }
    DbgPrint("...4 channel out mode - use mapping converter\n");
    return isoEncodePcm24_6to4ch;
}

void KxDevice::chooseIsoInDecoder()
{
    const StreamFormat& format = *currentFormat();
    IsoConverterFunc decoder = plainDecoder(format.InResolution);
    if (format.InResolution == kBits16 && mDeviceSpecific.mMonoToStereo) {
        decoder = isoDecodePcm16_1to2ch;
    }
    if (format.InResolution == kBits24) {
        decoder = choose24BitDecoder(decoder);
    }
    mIsoInDecoder = decoder;
}

IsoConverterFunc KxDevice::choose24BitDecoder(IsoConverterFunc decoder) const
{
    if (listContains(kBigEndianDevices, usbId())) {
        decoder = isoDecodePcm24BE_Nch;
    }
    if (listContains(Products::kHighLowMidDevices, usbId()) && mSettings.format.InChannels == 1) {
        decoder = isoDecodePcm24HighLowMid_Nch;
    }
    if (usbId() == Products::kLx50) {
        decoder = chooseLx50Decoder();
    }
    return decoder;
}

IsoConverterFunc KxDevice::chooseLx50Decoder() const
{
    DbgPrint("set mIsoInDecoder for PROD_DOVA_LX50 \n");
    if (mLx5xData.isStereoMixMode()) {
        return isoDecodePcm24_2to6ch;
    }
    if (mLx5xData.is6ChannelOutMode()) {
        DbgPrint("...4 channel in mode - use default converter\n");
        return isoDecodePcm24_4to6ch;
    }
    DbgPrint("...6 channel in mode - default converter\n");
    return isoDecodePcm24_Nch;
}
