#include "sim/devices/model_wz_rows.h"

#include "sim/devices/descriptor_bytes.h"

namespace kxsim::devices {

namespace {
constexpr uint8_t kBulk = 2;
constexpr uint8_t kInterrupt = 3;
} // namespace

DeviceRow wzRow(std::string_view name, uint16_t vendor, uint16_t product, Speed speed,
                bool bulkPipes, uint8_t outEndpoint)
{
    std::vector<uint8_t> device = vendorDeviceDescriptorOf(vendor, product, speed == Speed::High);
    const uint8_t type = bulkPipes ? kBulk : kInterrupt;
    const uint16_t size = bulkPipes && speed == Speed::High ? 512 : 64;
    std::vector<uint8_t> configuration{9, 2, 0, 0, 1, 1, 0, 0x80, 50};
    appendVendorInterface(configuration, 0, 0, 2);
    appendEndpoint(configuration, outEndpoint, type, size);
    appendEndpoint(configuration, kWzInEndpoint, type, size);
    setTotalLength(configuration);
    return {name,   speed,         Behaviour::DescriptorsOnly,
            device, configuration, {u"Simulated devices", u"Small family"}};
}

} // namespace kxsim::devices
