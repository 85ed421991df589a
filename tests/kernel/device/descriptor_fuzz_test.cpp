// Descriptors come from whatever is plugged in: seeded mutations and truncations of valid
// descriptor sets go through parse, fix-ups and the summary for many product ids. The sanitizers
// catch a bad access, the world's end checks a leak.
#include <gtest/gtest.h>

#include <random>

#include "tests/kernel/device/device_fixture.h"
#include "tests/kernel/device/sample_descriptors.h"

namespace {

// Feeds mutated configuration sets to a device object for a range of product ids, at full and at
// high speed, and then reads back what was built. seeds() supplies well-formed sets, mutate()
// damages a copy, and exercise() walks the resulting tree and the description record. Lookup
// results are thrown away, because the memory accesses made on the way are what is being tested.
// One generator drives all choices, so adding or removing a draw changes the inputs that come
// after it.
constexpr int kFuzzInputs = 100000;
// A fixed seed makes a failing run repeat with the same build.
constexpr uint32_t kFuzzSeed = 0x5EED;

// Products of every fix-up row and product group, and one that is in none.
constexpr UsbId kProducts[] = {
    {0x0A4A, 0xD064}, {0x0A92, 0x0111}, {0x0A4A, 0x0003}, {0x15E4, 0x0070}, {0x09E8, 0x0010},
    {0x1210, 0x0019}, {0x0A4A, 0xA192}, {0x0644, 0x8040}, {0x0644, 0x8041}, {0x0A4A, 0x0014},
    {0x0644, 0x801E}, {0x0A4A, 0x6A02}, {0x0926, 0x0202}, {0x0CCD, 0x0034}, {0x0D8C, 0x0302},
    {0x20B1, 0x0002}, {0x0DBA, 0x1000}, {0x1604, 0x8006}, {0x1654, 0x0104}, {0x0D8C, 0x000E},
    {0x03EB, 0x4308}, {0x0CCD, 0x0014}, {0x041E, 0x3000}, {0x0926, 0x0100}, {0x1234, 0x5678},
};

// Two sample sets and two built ones. The vendor set has no setting zero for interfaces 1 and 2,
// and the compliant set covers discrete and continuous rates, two formats in one alternate, bulk
// endpoints and a HID descriptor.
std::vector<std::vector<uint8_t>> seeds()
{
    ConfigBuilder vendor(4);
    vendor.interface(0, 0, 0xFF, 0).interface(0, 1, 0xFF, 0, 2).isoc(0x01, 512).isoc(0x81, 4);
    for (uint8_t alt = 1; alt <= 3; ++alt) {
        vendor.interface(1, alt, 0xFF, 0, 1).isoc(0x02, 512);
        vendor.interface(2, alt, 0xFF, 0, 1).isoc(0x83, 512);
    }
    ConfigBuilder compliant(4);
    compliant.association().audioControl(0).raw({10, 0x24, 1, 0, 1, 30, 0, 2, 1, 2});
    compliant.streaming(1, 0, 0).streaming(1, 1).raw({7, 0x24, 1, 1, 0, 1, 0});
    compliant.typeI(1, 16, {32000, 44100, 48000, 96000}).typeI(2, 24, {48000}).isoc(0x01, 288);
    compliant.streaming(1, 2).typeI(2, 24, {48000}).isoc(0x01, 290);
    compliant.streaming(2, 0, 0).streaming(2, 1).continuous(2, 16, 8000, 96000).isoc(0x82, 196);
    compliant.interface(3, 0, 1, 3, 2).endpoint(0x83, 0x02, 64).endpoint(0x03, 0x02, 64);
    compliant.interface(4, 0, 3, 0, 1)
        .raw({9, 0x21, 0x10, 1, 0, 1, 0x22, 0x30, 0})
        .endpoint(0x84, 3, 8);
    return {kAudioDeviceConfig, kMidiDeviceConfig, vendor.bytes(), compliant.bytes()};
}

std::vector<uint8_t> mutate(const std::vector<uint8_t>& seed, std::mt19937& random)
{
    std::vector<uint8_t> input = seed;
    // A bound of 0 yields 0 instead of a division by zero.
    auto pick = [&random](size_t bound) { return bound ? random() % bound : 0; };
    // One to eight edits, ended early once a truncation has emptied the input, because the edits
    // need a byte to work on.
    for (int edits = 1 + int(pick(8)); edits > 0 && !input.empty(); --edits) {
        size_t at = pick(input.size());
        switch (pick(5)) {
        case 0:
            input[at] = uint8_t(random());
            break;
        case 1: // lengths and counts are where parsers go wrong
            input[at] = uint8_t(pick(2) ? 0 : 0xFF);
            break;
        case 2:
            input[at] ^= uint8_t(1u << pick(8));
            break;
        case 3: {
            size_t length = pick(std::min<size_t>(64, input.size() - at));
            input.insert(input.begin() + long(pick(input.size())), input.begin() + long(at),
                         input.begin() + long(at + length));
            break;
        }
        default:
            // Keeps only the bytes before the chosen position; position 0 leaves an empty set,
            // which is a valid input to the test.
            input.resize(at);
            break;
        }
    }
    return input;
}

// Everything that reads the tree once it is built.
void exercise(KxDevice& device)
{
    // The record has to be built before it is read, and this must succeed even when the parse
    // failed. A failed assertion leaves only this function, not the calling loop.
    ASSERT_TRUE(device.initDeviceInfo());
    const USBDeviceInfo& info = *device.getDeviceInfo();
    for (uint32_t rate : {44100u, 48000u, 96000u}) {
        USBDeviceInfo::findAlternate(info, 0, rate, 24, 2, false, true);
        USBDeviceInfo::findAlternate(info, 0, rate, 16, 2, true, false);
    }
    for (LONG c = 0; c < device.configurationCount(); ++c) {
        USBConfiguration* config = device.getConfiguration(c);
        config->findStreamingInInterface();
        config->findStreamingOutInterface();
        config->findMidiInterface();
        for (LONG i = 0; i < config->interfaceCount(); ++i) {
            USBInterface* interface = config->getInterface(i);
            interface->findAlternateForFormat(48000, 2, 24, device.usbId());
            interface->getAlternate(1);
            interface->findIsocOutInRange(4, 4);
        }
    }
}

TEST(DescriptorFuzz, MutatedDescriptorsNeitherCrashNorLeak)
{
    // Declared before the devices, so that it is destroyed after them and its leak check sees
    // their memory released.
    kxsim::World world;
    std::mt19937 random(kFuzzSeed);
    std::vector<std::vector<uint8_t>> corpus = seeds();
    constexpr int kDevices = int(std::size(kProducts)) * 2;
    int parsed = 0;
    // Two devices per product: d / 2 picks the product and an odd d means high speed, so d = 13 is
    // product 6 at high speed.
    for (int d = 0; d < kDevices; ++d) {
        UsbId id = kProducts[d / 2];
        DevicePtr device = makeDevice(id.idVendor, id.idProduct, d % 2 == 1, 2, true);
        device->deviceSpecific().setFirmwareChannels(int32_t(random() % 40),
                                                     int32_t(random() % 20));
        // With 25 products there are 50 devices, which leaves 2000 inputs for each. The device is
        // kept between inputs, so replacing an earlier tree is tested as well.
        for (int n = 0; n < kFuzzInputs / kDevices; ++n) {
            std::vector<uint8_t> input = mutate(corpus[random() % corpus.size()], random);
            bool first = parseConfig(*device, input, 0);
            // The result for the second configuration is not counted; parsed refers to index 0
            // only.
            parseConfig(*device, mutate(corpus[random() % corpus.size()], random), 1);
            parsed += first;
            exercise(*device);
        }
        world.clearLog();
    }
    // Most mutations keep the configuration header intact.
    EXPECT_GT(parsed, kFuzzInputs / 2);
}

} // namespace
