// The description record for user mode: the model summarised per configuration, interface and
// alternate setting, and the short list of explicitly supported formats.
#include "kernel/device/kx_device.h"
#include "kernel/device/uac_mixer.h"

namespace {

template <typename T>
T atMost(T value, T limit)
{
    return value < limit ? value : limit;
}

// Offers its extra inputs only as these explicit formats.
constexpr UsbId kExplicitFormatDevice{0x0A92, 0x0111};
constexpr ULONG kExplicitHighSpeedRates[] = {44100, 48000, 88200, 96000};
constexpr ULONG kExplicitInputChannels[] = {16, 18};

} // namespace

LONG USBInterface::fillAlternateInfo(USBAlternateInfo& entry, UsbId device, LONG firstIndex) const
{
    entry.bAlternateSetting = bAlternateSetting;
    entry.endpointCount = static_cast<UCHAR>(atMost<LONG>(endpointCount(), kMaxInfoEndpoints));
    LONG found = -1;
    for (LONG i = firstIndex < 0 ? 0 : firstIndex; i < streamingDescCount(); ++i) {
        if (getStreamingDescAt(i)->isTypeI()) {
            getStreamingDescAt(i)->fillFormatInfo(entry.format, device);
            found = i;
            break;
        }
    }
    for (ULONG e = 0; e < entry.endpointCount; ++e) {
        getEndpointAt(static_cast<LONG>(e))->fillEndpointInfo(entry.endpoints[e]);
    }
    return found;
}

// One entry per Type I format of each alternate setting; the alternate-0 object is not
// summarised.
void USBInterface::fillInterfaceInfo(USBInterfaceInfo& entry, UsbId device) const
{
    entry.bInterfaceNumber = bInterfaceNumber;
    entry.bInterfaceSubClass = bInterfaceSubClass;
    entry.alternateCount = 0;
    for (LONG a = 0; a < alternateCount(); ++a) {
        const USBInterface* alternate = getAlternateAt(a);
        LONG next = 0;
        while (entry.alternateCount < kMaxInfoAlternates) {
            USBAlternateInfo& slot = entry.alternates[entry.alternateCount];
            LONG index = alternate->fillAlternateInfo(slot, device, next);
            if (index < 0) {
                break;
            }
            ++entry.alternateCount;
            next = index + 1;
        }
    }
}

void USBConfiguration::fillConfigInfo(USBConfigInfo& block, UsbId device) const
{
    block.iConfiguration = iConfiguration;
    block.bConfigurationValue = bConfigurationValue;
    block.interfaceCount = atMost<UCHAR>(bNumInterfaces, kMaxInfoInterfaces);
    for (UCHAR i = 0; i < block.interfaceCount; ++i) {
        if (const USBInterface* intf = findInterface(i)) {
            intf->fillInterfaceInfo(block.interfaces[i], device);
        }
    }
}

// Entries beyond the counts keep what an earlier fill left there; readers use the counts only.
void KxDevice::fillDeviceInfo(USBDeviceInfo& record) const
{
    record.idVendor = mDeviceDescriptor.idVendor;
    record.idProduct = mDeviceDescriptor.idProduct;
    record.configurationCount =
        atMost<UCHAR>(mDeviceDescriptor.bNumConfigurations, kMaxInfoConfigurations);
    for (UCHAR c = 0; c < record.configurationCount; ++c) {
        if (const USBConfiguration* config = getConfiguration(c)) {
            config->fillConfigInfo(record.configurations[c], usbId());
        }
    }
}

void KxDevice::addSupportedFormatsOf0A92()
{
    if (!mDeviceSpecific.mHighSpeed) {
        addSupportedFormat(44100, 2, 24, 2, 24);
        addSupportedFormat(48000, 2, 24, 2, 24);
        return;
    }
    for (ULONG inChannels : kExplicitInputChannels) {
        for (ULONG rate : kExplicitHighSpeedRates) {
            addSupportedFormat(rate, inChannels, 24, 8, 24);
        }
    }
}

bool KxDevice::initDeviceInfo()
{
    if (usbId() == kExplicitFormatDevice) {
        addSupportedFormatsOf0A92();
    }
    // The names that the control requests and the property requests answer from now on.
    fixDeviceDisplayNames(mVendorName, mProductName, mDeviceDescriptor.idVendor,
                          mDeviceDescriptor.idProduct);
    if (!mpDeviceInfo) {
        return false;
    }
    fillDeviceInfo(*mpDeviceInfo);
    return true;
}

bool KxDevice::addSupportedFormat(ULONG rate, ULONG inChannels, ULONG inBits, ULONG outChannels,
                                  ULONG outBits)
{
    if (mSupportedFormatCount >= kMaxSupportedFormats) {
        return false;
    }
    mSupportedFormats[mSupportedFormatCount++] = {rate, inChannels, inBits, outChannels, outBits};
    return true;
}
