#include "sim/devices/model_wz_rows.h"

namespace kxsim::devices {

namespace {
constexpr uint8_t kBulk = 2;
constexpr uint8_t kInterrupt = 3;

void endpoint(std::vector<uint8_t>& bytes, uint8_t address, uint8_t attributes, uint16_t size)
{
    bytes.insert(bytes.end(), {7, 5, address, attributes, static_cast<uint8_t>(size & 0xff),
                               static_cast<uint8_t>(size >> 8), 1});
}
} // namespace

DeviceRow wzRow(std::string_view name, uint16_t vendor, uint16_t product, Speed speed,
                bool bulkPipes, uint8_t outEndpoint)
{
    const uint8_t usbMajor = speed == Speed::High ? 0x02 : 0x01;
    std::vector<uint8_t> device{18,
                                1,
                                0x00,
                                usbMajor,
                                0xff,
                                0,
                                0,
                                64,
                                static_cast<uint8_t>(vendor),
                                static_cast<uint8_t>(vendor >> 8),
                                static_cast<uint8_t>(product),
                                static_cast<uint8_t>(product >> 8),
                                0x00,
                                0x01,
                                1,
                                2,
                                0,
                                1};
    const uint8_t type = bulkPipes ? kBulk : kInterrupt;
    const uint16_t size = bulkPipes && speed == Speed::High ? 512 : 64;
    std::vector<uint8_t> configuration{9, 2, 0, 0, 1, 1, 0, 0x80, 50};
    configuration.insert(configuration.end(), {9, 4, 0, 0, 2, 0xff, 0, 0, 0});
    endpoint(configuration, outEndpoint, type, size);
    endpoint(configuration, kWzInEndpoint, type, size);
    configuration[2] = static_cast<uint8_t>(configuration.size());
    return {name,   speed,         Behaviour::DescriptorsOnly,
            device, configuration, {u"Simulated devices", u"Small family"}};
}

} // namespace kxsim::devices
