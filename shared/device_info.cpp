#include "shared/device_info.h"

namespace {

// Their streaming interfaces are fixed: interface 0 alternate 1 is the output, 1/1 the input,
// whatever endpoints the alternates show.
constexpr UsbId kFixedAlternateDevices[] = {
    {0x0644, 0x8017}, {0x0A4A, 0x0014}, {0x0644, 0x8030}, {0x0644, 0x8034}, {0x0644, 0x8035},
    {0x0644, 0x8025}, {0x0644, 0x801E}, {0x13B2, 0x0030}, {0x15E4, 0x0070}, {0x15E4, 0x0074},
    {0x15E4, 0x0078}, {0x15E4, 0x0040}, {0x09E8, 0x0010}, {0x0763, 0x4002}, {0x09E8, 0x207F},
    {0x1210, 0x001A}, {0x1210, 0x0018}, {0x1210, 0x0019},
};

constexpr uint8_t kEndpointDirectionIn = 0x80;
constexpr uint16_t kSmallestDataPacket = 4;

// The record may come from another process: every count is bounded before it is used.
uint32_t bounded(uint32_t count, uint32_t limit)
{
    return count < limit ? count : limit;
}

bool formatHasRate(const USBFormatInfo& format, uint32_t rate, bool discreteOnly)
{
    if (format.continuous) {
        return !discreteOnly && format.minRate <= rate && rate <= format.maxRate;
    }
    for (uint32_t i = 0; i < bounded(format.rateCount, kMaxInfoRates); ++i) {
        if (format.rates[i] == rate) {
            return true;
        }
    }
    return false;
}

bool endpointsFit(UsbId id, const USBInterfaceInfo& intf, const USBAlternateInfo& alternate,
                  bool output)
{
    if (listContains(kFixedAlternateDevices, id)) {
        uint8_t wanted = output ? 0 : 1;
        return alternate.endpointCount != 0 && intf.bInterfaceNumber == wanted &&
               alternate.bAlternateSetting == 1;
    }
    bool bulkInputElsewhere =
        !output && listContains(ProductGroups::bulkStreaming, id) && intf.bInterfaceNumber != 1;
    for (uint32_t i = 0; i < bounded(alternate.endpointCount, kMaxInfoEndpoints); ++i) {
        const USBEndpointInfo& endpoint = alternate.endpoints[i];
        uint16_t size = bulkInputElsewhere ? 0 : endpoint.wMaxPacketSize;
        bool in = (endpoint.bEndpointAddress & kEndpointDirectionIn) != 0;
        if (size >= kSmallestDataPacket && in != output) {
            return true;
        }
    }
    return false;
}

} // namespace

USBAlternateSearch USBDeviceInfo::findAlternate(const USBDeviceInfo& info,
                                                uint32_t configurationIndex, uint32_t rate,
                                                uint32_t bits, uint32_t channels, bool discreteOnly,
                                                bool output)
{
    USBAlternateSearch result{};
    result.rate = rate;
    result.bits = static_cast<uint8_t>(bits);
    result.channels = static_cast<uint8_t>(channels);
    if (configurationIndex >= bounded(info.configurationCount, kMaxInfoConfigurations)) {
        return result;
    }
    UsbId id(info.idVendor, info.idProduct);
    const USBConfigInfo& config = info.configurations[configurationIndex];
    for (uint32_t i = 0; i < bounded(config.interfaceCount, kMaxInfoInterfaces); ++i) {
        const USBInterfaceInfo& intf = config.interfaces[i];
        for (uint32_t a = 0; a < bounded(intf.alternateCount, kMaxInfoAlternates); ++a) {
            const USBAlternateInfo& alternate = intf.alternates[a];
            const USBFormatInfo& format = alternate.format;
            if (format.bBitResolution != bits || format.bNrChannels != channels ||
                !formatHasRate(format, rate, discreteOnly) ||
                !endpointsFit(id, intf, alternate, output)) {
                continue;
            }
            result.found = true;
            result.configurationIndex = static_cast<uint16_t>(configurationIndex);
            result.interfaceIndex = static_cast<uint16_t>(i);
            result.alternateIndex = static_cast<uint16_t>(a);
            return result;
        }
    }
    return result;
}
