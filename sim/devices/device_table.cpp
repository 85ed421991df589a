// The device table. Each row is a device the simulated bus can carry: its descriptors, speed and
// behaviour. The probe devices have one vendor interface with a bulk pipe pair and one with an
// isochronous pipe pair in alternate setting 1, enough to exercise every kind of transfer.
#include "sim/devices/descriptor_bytes.h"
#include "sim/devices/device_model.h"
#include "sim/devices/model_rows.h"
#include "sim/devices/model_stream_rows.h"

#include <array>

namespace kxsim::devices {

namespace {
// Vendor 0xFFFF, product 0x0001, release 1.00, strings 1 and 2, one configuration.
std::vector<uint8_t> probeDevice(Speed speed)
{
    return vendorDeviceDescriptorOf(0xFFFF, 0x0001, speed == Speed::High);
}

std::vector<uint8_t> probeConfiguration(Speed speed)
{
    constexpr uint8_t kBulk = 2;
    constexpr uint8_t kAsynchronousIsochronous = 0x05;
    uint16_t bulkSize = speed == Speed::High ? 512 : 64;
    uint16_t isoSize = speed == Speed::High ? 384 : 192;
    std::vector<uint8_t> bytes{9, 2, 0, 0, 2, 1, 0, 0x80, 50};
    appendVendorInterface(bytes, 0, 0, 2);
    appendEndpoint(bytes, 0x02, kBulk, bulkSize);
    appendEndpoint(bytes, 0x82, kBulk, bulkSize);
    appendVendorInterface(bytes, 1, 0, 0);
    appendVendorInterface(bytes, 1, 1, 2);
    appendEndpoint(bytes, 0x03, kAsynchronousIsochronous, isoSize);
    appendEndpoint(bytes, 0x83, kAsynchronousIsochronous, isoSize);
    setTotalLength(bytes);
    return bytes;
}

DeviceRow probe(std::string_view name, Speed speed, Behaviour behaviour)
{
    return {name,
            speed,
            behaviour,
            probeDevice(speed),
            probeConfiguration(speed),
            {u"Simulated devices", u"Bus probe"}};
}

const std::array<DeviceRow, 16>& table()
{
    static const std::array<DeviceRow, 16> rows{
        probe("probe", Speed::Full, Behaviour::DescriptorsOnly),
        probe("probe-high-speed", Speed::High, Behaviour::DescriptorsOnly),
        probe("probe-loopback", Speed::Full, Behaviour::Loopback),
        classAudioRow(),
        classMidiRow(),
        vendorProtocolRow(),
        bulkRow(),
        bulkWideRow(),
        q48Row(),
        outOnlyRow(),
        inOnlyRow(),
        callbackRow(),
        mixedRow(),
        lx50Row(),
        lx50Row("lx50-6out", kLx50ButtonReleased | kLx50SixOutputs),
        lx50Row("lx50-stereo", kLx50ButtonReleased | kLx50StereoMix),
    };
    return rows;
}
} // namespace

const DeviceRow* findDeviceRow(std::string_view name)
{
    for (const DeviceRow& row : table()) {
        if (row.name == name)
            return &row;
    }
    return nullptr;
}

} // namespace kxsim::devices
