// The audio models: a class-compliant device and one of the maker's vendor-protocol devices,
// both with descriptors composed as real audio class devices have them (one control interface,
// one OUT and one IN streaming interface with an empty alternate 0).
#include <cstdint>
#include <vector>

#include "sim/devices/descriptor_bytes.h"

#include "sim/devices/model_rows.h"

namespace kxsim::devices {

namespace {

constexpr uint8_t kChannels = 2;
constexpr uint8_t kIsoAdaptiveOut = 0x09;
constexpr uint8_t kIsoAsynchronousIn = 0x05;
constexpr uint8_t kSamplingFrequencyControl = 0x01;

struct AudioShape {
    uint16_t vendor;
    uint16_t product;
    uint8_t subframeBytes;
    uint8_t bits;
};

std::vector<uint8_t> deviceDescriptor(const AudioShape& shape)
{
    return deviceDescriptorOf(shape.vendor, shape.product);
}

// Input terminal 1 (streaming) -> output terminal 2 (speaker); input terminal 3 (microphone) ->
// output terminal 4 (streaming).
void audioControl(std::vector<uint8_t>& bytes)
{
    append(bytes, {9, 4, 0, 0, 0, 1, 1, 0, 0});
    append(bytes, {10, 0x24, 1, 0x00, 0x01, 52, 0, 2, 1, 2});
    append(bytes, {12, 0x24, 2, 1, 0x01, 0x01, 0, kChannels, 0x03, 0, 0, 0});
    append(bytes, {9, 0x24, 3, 2, 0x01, 0x03, 0, 1, 0});
    append(bytes, {12, 0x24, 2, 3, 0x01, 0x02, 0, kChannels, 0x03, 0, 0, 0});
    append(bytes, {9, 0x24, 3, 4, 0x01, 0x01, 0, 3, 0});
}

void streaming(std::vector<uint8_t>& bytes, const AudioShape& shape, uint8_t number,
               uint8_t terminal, uint8_t address, uint8_t attributes)
{
    uint16_t packet = kChannels * shape.subframeBytes * 49;
    append(bytes, {9, 4, number, 0, 0, 1, 2, 0, 0});
    append(bytes, {9, 4, number, 1, 1, 1, 2, 0, 0});
    append(bytes, {7, 0x24, 1, terminal, 1, 0x01, 0x00});
    append(bytes, {14, 0x24, 2, 1, kChannels, shape.subframeBytes, shape.bits, 2, 0x44, 0xac, 0x00,
                   0x80, 0xbb, 0x00});
    append(bytes, {9, 5, address, attributes, low(packet), high(packet), 1, 0, 0});
    append(bytes, {7, 0x25, 1, kSamplingFrequencyControl, 0, 0, 0});
}

std::vector<uint8_t> configuration(const AudioShape& shape)
{
    std::vector<uint8_t> bytes{9, 2, 0, 0, 3, 1, 0, 0x80, 50};
    audioControl(bytes);
    streaming(bytes, shape, 1, 1, 0x01, kIsoAdaptiveOut);
    streaming(bytes, shape, 2, 4, 0x82, kIsoAsynchronousIn);
    setTotalLength(bytes);
    return bytes;
}

DeviceRow audioRow(std::string_view name, Behaviour behaviour, const AudioShape& shape,
                   std::u16string product)
{
    DeviceRow row{name,
                  Speed::Full,
                  behaviour,
                  deviceDescriptor(shape),
                  configuration(shape),
                  {u"Simulated devices", std::move(product)}};
    // Both directions stream, and the outputs loop back to the inputs.
    row.audio.outEndpoint = 0x01;
    row.audio.inEndpoint = 0x82;
    row.audio.out = row.audio.in = {kChannels, shape.subframeBytes};
    return row;
}

} // namespace

DeviceRow classAudioRow()
{
    return audioRow("class", Behaviour::ClassAudio, {0x0A4A, 0xAA03, 2, 16},
                    u"Class-compliant audio");
}

// The class device with a MIDI streaming interface (number 3, one jack each way) after its audio
// interfaces; what it receives on its MIDI OUT endpoint comes back on its MIDI IN endpoint.
DeviceRow classMidiRow()
{
    constexpr uint8_t kMidiInterface = 3;
    constexpr uint8_t kBulk = 2;
    constexpr uint8_t kMidiPacket = 64;
    DeviceRow row = classAudioRow();
    row.name = "class-midi";
    std::vector<uint8_t>& bytes = row.configuration;
    append(bytes, {9, 4, kMidiInterface, 0, 2, 1, 3, 0, 0});
    append(bytes, {7, 0x24, 1, 0x00, 0x01, 7, 0});
    for (uint8_t address : {kClassMidiOutEndpoint, kClassMidiInEndpoint}) {
        append(bytes, {9, 5, address, kBulk, kMidiPacket, 0, 0, 0, 0});
        append(bytes, {5, 0x25, 1, 1, 1});
    }
    bytes[4] = static_cast<uint8_t>(bytes[4] + 1);
    setTotalLength(bytes);
    row.midiLoop = {kMidiInterface, kClassMidiOutEndpoint, kClassMidiInEndpoint};
    return row;
}

DeviceRow vendorProtocolRow()
{
    return audioRow("vendor", Behaviour::VendorProtocol, {0x0A4A, 0xC0D1, 3, 24},
                    u"Vendor-protocol audio");
}

} // namespace kxsim::devices
