#include "sim/devices/model_wz_rows.h"

#include "sim/devices/descriptor_bytes.h"
#include "sim/devices/model_rows.h"

namespace kxsim::devices {

namespace {
constexpr uint8_t kBulk = 2;
constexpr uint8_t kInterrupt = 3;

void endpoint(std::vector<uint8_t>& bytes, uint8_t address, uint8_t attributes, uint16_t size)
{
    bytes.insert(bytes.end(), {7, 5, address, attributes, static_cast<uint8_t>(size & 0xff),
                               static_cast<uint8_t>(size >> 8), 1});
}
constexpr uint8_t kInterfaceDescriptor = 4;
constexpr uint8_t kOutStreamingInterface = 1;

// The pipes go at the end of alternate 1 of the OUT streaming interface, after its own endpoint.
void addPipesToOutAlternate(std::vector<uint8_t>& bytes, const std::vector<uint8_t>& pipes)
{
    bool inAlternate = false;
    size_t at = 9;
    for (; at + 4 < bytes.size() && bytes[at] >= 2; at += bytes[at]) {
        if (bytes[at + 1] != kInterfaceDescriptor)
            continue;
        if (inAlternate)
            break;
        if (bytes[at + 2] == kOutStreamingInterface && bytes[at + 3] == 1) {
            inAlternate = true;
            bytes[at + 4] = static_cast<uint8_t>(bytes[at + 4] + 2);
        }
    }
    bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(at), pipes.begin(), pipes.end());
}
} // namespace

DeviceRow wzAudioRow(std::string_view name, uint16_t vendor, uint16_t product)
{
    DeviceRow row = vendorProtocolRow();
    row.name = name;
    row.device[8] = low(vendor);
    row.device[9] = high(vendor);
    row.device[10] = low(product);
    row.device[11] = high(product);
    std::vector<uint8_t>& bytes = row.configuration;
    std::vector<uint8_t> pipes;
    endpoint(pipes, kWzOutEndpoint, kInterrupt, 64);
    endpoint(pipes, kWzInEndpoint, kInterrupt, 64);
    addPipesToOutAlternate(bytes, pipes);
    append(bytes, {9, kInterfaceDescriptor, kWzMidiInterface, 0, 0, 0xff, 0, 0, 0});
    bytes[4] = static_cast<uint8_t>(bytes[4] + 1);
    bytes[2] = low(static_cast<uint32_t>(bytes.size()));
    bytes[3] = high(static_cast<uint32_t>(bytes.size()));
    return row;
}

namespace {
constexpr uint8_t kIsoAdaptiveOut = 0x09;
constexpr uint8_t kIsoAsynchronousIn = 0x05;
constexpr uint8_t kHighSpeedAudioOut = 0x01;
constexpr uint8_t kHighSpeedAudioIn = 0x82;
constexpr uint32_t kMostFramesPerMicroframe = 13; // 96 kHz, with room

// Alternate 0 empty, alternates 1 and 2 with one isochronous endpoint every microframe.
void highSpeedStreaming(std::vector<uint8_t>& bytes, uint8_t number, uint8_t address,
                        uint8_t attributes, const AudioFormat& format)
{
    const uint32_t packet = format.bytesPerFrame() * kMostFramesPerMicroframe;
    append(bytes, {9, kInterfaceDescriptor, number, 0, 0, 0xff, 2, 0, 0});
    for (uint8_t alternate : {uint8_t{1}, uint8_t{2}}) {
        append(bytes, {9, kInterfaceDescriptor, number, alternate, 1, 0xff, 2, 0, 0});
        append(bytes, {7, 5, address, attributes, low(packet), high(packet), 1});
    }
}
} // namespace

DeviceRow wzMidiInterfaceRow(std::string_view name, uint16_t vendor, uint16_t product,
                             AudioFormat out, AudioFormat in)
{
    std::vector<uint8_t> device{18,
                                1,
                                0x00,
                                0x02,
                                0xff,
                                0,
                                0,
                                64,
                                low(vendor),
                                high(vendor),
                                low(product),
                                high(product),
                                0x00,
                                0x01,
                                1,
                                2,
                                0,
                                1};
    std::vector<uint8_t> bytes{9, 2, 0, 0, 4, 1, 0, 0x80, 250};
    append(bytes, {9, kInterfaceDescriptor, 0, 0, 0, 1, 1, 0, 0});
    highSpeedStreaming(bytes, 1, kHighSpeedAudioOut, kIsoAdaptiveOut, out);
    highSpeedStreaming(bytes, 2, kHighSpeedAudioIn, kIsoAsynchronousIn, in);
    append(bytes, {9, kInterfaceDescriptor, kWzMidiInterface, 0, 2, 1, 3, 0, 0});
    endpoint(bytes, kWzOutEndpoint, kBulk, 512);
    endpoint(bytes, kWzInEndpoint, kBulk, 512);
    bytes[2] = low(static_cast<uint32_t>(bytes.size()));
    bytes[3] = high(static_cast<uint32_t>(bytes.size()));
    DeviceRow row{name,   Speed::High, Behaviour::VendorProtocol,
                  device, bytes,       {u"Simulated devices", u"Small family"}};
    row.audio.outEndpoint = kHighSpeedAudioOut;
    row.audio.inEndpoint = kHighSpeedAudioIn;
    row.audio.out = out;
    row.audio.in = in;
    row.audio.highSpeed = true;
    return row;
}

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
