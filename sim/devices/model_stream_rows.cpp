// Audio class descriptors for the one-direction and callback-based rows: one control interface,
// then a streaming interface per direction with an empty alternate 0 and one format in alternate 1.
#include "sim/devices/model_stream_rows.h"

#include <cstdint>
#include <vector>

#include "sim/devices/descriptor_bytes.h"

namespace kxsim::devices {

namespace {

// Bits 0-1 of an attributes byte give the transfer type (1 is isochronous) and bits 2-3 the
// synchronisation: 2, adaptive, makes 0x09 and 1, asynchronous, makes 0x05.
constexpr uint8_t kIsoAdaptiveOut = 0x09;
constexpr uint8_t kIsoAsynchronousIn = 0x05;
constexpr uint8_t kSamplingFrequencyControl = 0x01;
// Bit 7 of an endpoint address marks the IN direction, so 0x82 is endpoint 2 towards the host.
constexpr uint8_t kOutEndpoint = 0x01;
constexpr uint8_t kInEndpoint = 0x82;
constexpr uint16_t kFramesPerPacket = 49; // the most a packet carries at 48 kHz
constexpr uint8_t kMixedOutEndpoint = 0x01;
constexpr uint8_t kMixedFeedbackEndpoint = 0x81;
constexpr uint8_t kMixedBulkInEndpoint = 0x82;

// Both directions share one format. The builders add `out` and `in` as 0 or 1 to count the
// streaming interfaces.
struct StreamShape {
    uint16_t vendor;
    uint16_t product;
    bool out;
    bool in;
    AudioFormat format;
};

std::vector<uint8_t> deviceDescriptor(const StreamShape& shape)
{
    return deviceDescriptorOf(shape.vendor, shape.product);
}

// The header lists the streaming interfaces; terminals 1 -> 2 play, 3 -> 4 record.
void audioControl(std::vector<uint8_t>& bytes, const StreamShape& shape)
{
    uint8_t channels = shape.format.channels;
    uint8_t interfaces = static_cast<uint8_t>(shape.out + shape.in);
    // An input terminal of 12 bytes and an output terminal of 9 make 21 bytes for a direction.
    uint8_t terminalsLength = static_cast<uint8_t>((shape.out + shape.in) * 21);
    append(bytes, {9, 4, 0, 0, 0, 1, 1, 0, 0});
    // The total length here covers this header and the terminals: with both directions, 8 + 2 + 42
    // = 52 bytes. The high byte is fixed at 0, so the sum has to stay below 256.
    std::vector<uint8_t> header{static_cast<uint8_t>(8 + interfaces),
                                0x24,
                                1,
                                0x00,
                                0x01,
                                static_cast<uint8_t>(8 + interfaces + terminalsLength),
                                0,
                                interfaces};
    // These numbers must match the ones configuration() hands out: from 1 up without a gap, so an
    // input-only device records on interface 1.
    for (uint8_t i = 1; i <= interfaces; ++i)
        header.push_back(i);
    bytes.insert(bytes.end(), header.begin(), header.end());
    // Terminal 1 is the USB stream (type 0x0101) and feeds the speaker, terminal 2 (0x0301). The
    // channel mask 0x03 means left and right, which fits the 2-channel rows built here.
    if (shape.out) {
        append(bytes, {12, 0x24, 2, 1, 0x01, 0x01, 0, channels, 0x03, 0, 0, 0});
        append(bytes, {9, 0x24, 3, 2, 0x01, 0x03, 0, 1, 0});
    }
    // Microphone terminal 3 (0x0201) feeds USB stream terminal 4, which is why the recording
    // interface links to 4 and the playing one to 1.
    if (shape.in) {
        append(bytes, {12, 0x24, 2, 3, 0x01, 0x02, 0, channels, 0x03, 0, 0, 0});
        append(bytes, {9, 0x24, 3, 4, 0x01, 0x01, 0, 3, 0});
    }
}

void streaming(std::vector<uint8_t>& bytes, const AudioFormat& format, uint8_t number,
               uint8_t terminal, uint8_t address, uint8_t attributes)
{
    // For 2 channels of 3 bytes this is 6 * 49 = 294 bytes, 0x0126, sent low byte first.
    uint16_t packet = static_cast<uint16_t>(format.bytesPerFrame() * kFramesPerPacket);
    // Alternate 0 has no endpoint, so a host that selects it reserves no isochronous bandwidth.
    append(bytes, {9, 4, number, 0, 0, 1, 2, 0, 0});
    append(bytes, {9, 4, number, 1, 1, 1, 2, 0, 0});
    append(bytes, {7, 0x24, 1, terminal, 1, 0x01, 0x00});
    // The rates are 3-byte little-endian numbers: 44 AC 00 is 44100 and 80 BB 00 is 48000. Two of
    // them after 8 fixed bytes give the length 14; another rate changes both the count and the
    // length.
    append(bytes, {14, 0x24, 2, 1, format.channels, format.bytesPerSample,
                   static_cast<uint8_t>(format.bytesPerSample * 8), 2, 0x44, 0xac, 0x00, 0x80, 0xbb,
                   0x00});
    // Audio class 1.0 endpoints take 9 bytes instead of 7, the last two being refresh and synch
    // address. Interval 1 is one packet a frame.
    append(bytes, {9, 5, address, attributes, low(packet), high(packet), 1, 0, 0});
    append(bytes, {7, 0x25, 1, kSamplingFrequencyControl, 0, 0, 0});
}

std::vector<uint8_t> configuration(const StreamShape& shape)
{
    uint8_t interfaces = static_cast<uint8_t>(1 + shape.out + shape.in);
    std::vector<uint8_t> bytes{9, 2, 0, 0, interfaces, 1, 0, 0x80, 50};
    audioControl(bytes, shape);
    // The playing interface takes 1 and moves the number on, so recording gets 2 beside it and 1
    // on its own.
    uint8_t number = 1;
    if (shape.out)
        streaming(bytes, shape.format, number++, 1, kOutEndpoint, kIsoAdaptiveOut);
    if (shape.in)
        streaming(bytes, shape.format, number, 4, kInEndpoint, kIsoAsynchronousIn);
    // Bytes 2 and 3 were left at 0 above; the length can be set once everything has been appended.
    setTotalLength(bytes);
    return bytes;
}

DeviceRow streamRow(std::string_view name, const StreamShape& shape, std::u16string product)
{
    DeviceRow row{name,
                  Speed::Full,
                  Behaviour::ClassAudio,
                  deviceDescriptor(shape),
                  configuration(shape),
                  {u"Simulated devices", std::move(product)}};
    // Endpoint 0 is the control pipe and cannot stream, so it can stand for a missing direction.
    row.audio.outEndpoint = shape.out ? kOutEndpoint : 0;
    row.audio.inEndpoint = shape.in ? kInEndpoint : 0;
    row.audio.out = shape.format;
    row.audio.in = shape.format;
    // Loopback needs both directions; the input-only row has no output to return.
    row.audio.loopback = shape.out && shape.in;
    return row;
}

// The high-speed device of isochronous OUT with explicit feedback and bulk IN: interface 0 plays,
// interface 1 reports the device's frame count every millisecond and carries the input in bulk
// packets. Its descriptors tell no format; the driver's fix-ups give it 4 channels of 24 bits.
std::vector<uint8_t> mixedConfiguration()
{
    // That is 156 bytes. 96 kHz averages 12 frames a microframe, so the thirteenth leaves room for
    // a device clock that runs fast.
    constexpr uint16_t kOutPacket = 4 * 3 * 13; // 13 frames a microframe at 96 kHz
    std::vector<uint8_t> bytes{9, 2, 0, 0, 2, 1, 0, 0x80, 250};
    append(bytes, {9, 4, 0, 0, 0, 0xff, 0, 0, 0});
    append(bytes, {9, 4, 0, 1, 1, 0xff, 0, 0, 0});
    append(bytes, {7, 5, kMixedOutEndpoint, 0x05, low(kOutPacket), high(kOutPacket), 1});
    append(bytes, {9, 4, 1, 0, 0, 0xff, 0, 0, 0});
    append(bytes, {9, 4, 1, 1, 2, 0xff, 0, 0, 0});
    // Type 0x11 is isochronous with feedback usage. At high speed interval 4 means 2^3 = 8
    // microframes, the millisecond between reports.
    append(bytes, {7, 5, kMixedFeedbackEndpoint, 0x11, 64, 0, 4});
    // The size bytes 0x00, 0x02 make 512, the bulk packet size at high speed.
    append(bytes, {7, 5, kMixedBulkInEndpoint, 0x02, 0x00, 0x02, 0});
    setTotalLength(bytes);
    return bytes;
}

} // namespace

DeviceRow mixedRow()
{
    // The ids are stored low byte first: 44 06 0F 80 reads as 0644:800F.
    DeviceRow row{
        "mixed",
        Speed::High,
        Behaviour::VendorProtocol,
        {18, 1, 0x00, 0x02, 0xff, 0, 0, 64, 0x44, 0x06, 0x0F, 0x80, 0x00, 0x01, 1, 2, 0, 1},
        mixedConfiguration(),
        {u"Simulated devices", u"Mixed audio"}};
    row.audio.outEndpoint = kMixedOutEndpoint;
    row.audio.feedbackEndpoint = kMixedFeedbackEndpoint;
    row.audio.out = {4, 3};
    row.audio.loopback = false;
    // Input is described in the bulk record, so `row.audio` gets no IN endpoint here.
    row.bulkAudio.inEndpoint = kMixedBulkInEndpoint;
    row.bulkAudio.inChannels = 4;
    return row;
}

DeviceRow outOnlyRow()
{
    return streamRow("out-only", {0x0A4A, 0x5A01, true, false, {2, 3}}, u"Output-only audio");
}

DeviceRow inOnlyRow()
{
    return streamRow("in-only", {0x0A4A, 0x5A02, false, true, {2, 3}}, u"Input-only audio");
}

DeviceRow callbackRow()
{
    return streamRow("callback", {0x133E, 0x0815, true, true, {2, 3}}, u"Callback audio");
}

} // namespace kxsim::devices
