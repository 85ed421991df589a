// The sample layout of each direction: how many channels the wire carries, how many the clients
// see, and the sizes that follow from the resolution.
//
// PASSIVE_LEVEL under the device mutex while no stream runs.
#include "kernel/device/device_products.h"
#include "kernel/device/kx_device.h"

namespace {

constexpr ULONG kLayoutBytes = 65536;
constexpr ULONG kFramesWithoutChannels = 32768;
constexpr ULONG kMonoWireBits = 16;

} // namespace

void DevIO::initHardware(ULONG swChannels, ULONG hwChannels, ULONG hwBits)
{
    DbgPrint("DevIO::initHardware sw_channels:%d hw_channels:%d hw_bits:%d\n", swChannels,
             hwChannels, hwBits);
    mBytesPerSample = bitsToBytes(hwBits);
    mBytesPerFrame = mBytesPerSample * hwChannels;
    mHwChannels = hwChannels;
    mSwChannels = swChannels;
    mFramesPer64K = hwChannels ? kLayoutBytes / hwChannels : kFramesWithoutChannels;
}

// The clients see the format's channels; the wire may carry fewer or more.
void KxDevice::buildSampleLayouts()
{
    const StreamFormat& format = *currentFormat();
    WireLayout wire{format.InChannels, format.OutChannels};
    if (usbId() == Products::kLx50) {
        wire = lx50WireChannels();
    } else if (format.InResolution == kMonoWireBits && mDeviceSpecific.mMonoToStereo &&
               format.InChannels > 0) {
        // The decoder doubles the one channel that the wire carries.
        wire.in = 1;
    }
    mDevIOIn.initHardware(format.InChannels, wire.in, format.InResolution);
    mDevIOOut.initHardware(format.OutChannels, wire.out, format.OutResolution);
}

// The LX50's switch mode, not the format, decides what its wire carries.
KxDevice::WireLayout KxDevice::lx50WireChannels() const
{
    if (mLx5xData.isStereoMixMode()) {
        DbgPrint("...mLx5xData.isStereoMixMode()\n");
        return {2, 2};
    }
    if (mLx5xData.is6ChannelOutMode()) {
        DbgPrint("...mLx5xData.is6ChannelOutMode()\n");
        return {4, 6};
    }
    DbgPrint("...mLx5xData 4 ChannelOutMode\n");
    return {6, 4};
}
