// The descriptors of two real class-compliant devices yield the formats and endpoints that they
// offer.
#include <gtest/gtest.h>

#include "tests/kernel/device/device_fixture.h"
#include "tests/kernel/device/sample_descriptors.h"

namespace {

FormatEntry entry(int interface, int alternate, int channels, int bits, std::vector<uint32_t> rates)
{
    return {interface, alternate, channels, bits, rates};
}

// What one alternate setting must offer: a single format, possibly at several rates, and the one
// endpoint that carries it.
struct ExpectedRow {
    int interface;
    int alternate;
    int channels;
    int bits;
    std::vector<uint32_t> rates;
    uint8_t endpoint;
    uint16_t packetSize;
};

// Bit 7 of the endpoint address gives the direction, so 0x02 plays and 0x84 records. The sizes
// follow from the highest rate at one packet per millisecond: 48 kHz stereo at 16 bits is 48
// frames of 4 bytes, or 192. The input alternates have room for a further frame: 49 * 4 = 196 at
// 48 kHz, and 45 * 4 = 180 at 44.1 kHz. Output alternates 5 and 6 repeat the formats of 3 and 4.
const ExpectedRow kAudioDeviceOffers[] = {
    {1, 1, 2, 16, {32000, 44100, 48000}, 0x02, 192},
    {1, 2, 1, 16, {32000, 44100, 48000}, 0x02, 96},
    {1, 3, 2, 8, {32000, 44100, 48000}, 0x02, 96},
    {1, 4, 1, 8, {32000, 44100, 48000}, 0x02, 48},
    {1, 5, 2, 8, {32000, 44100, 48000}, 0x02, 96},
    {1, 6, 1, 8, {32000, 44100, 48000}, 0x02, 48},
    {2, 1, 2, 16, {48000}, 0x84, 196},
    {2, 2, 1, 16, {48000}, 0x84, 98},
    {2, 3, 2, 16, {44100}, 0x84, 180},
    {2, 4, 1, 16, {44100}, 0x84, 90},
    {2, 5, 2, 16, {32000}, 0x84, 132},
    {2, 6, 1, 16, {32000}, 0x84, 66},
    {2, 7, 2, 16, {22050}, 0x84, 92},
    {2, 8, 1, 16, {22050}, 0x84, 46},
    {2, 9, 2, 16, {16000}, 0x84, 68},
    {2, 10, 1, 16, {16000}, 0x84, 34},
    {2, 11, 2, 8, {16000}, 0x84, 34},
    {2, 12, 1, 8, {16000}, 0x84, 17},
    {2, 13, 2, 8, {8000}, 0x84, 18},
    {2, 14, 1, 8, {8000}, 0x84, 9},
    {2, 15, 2, 16, {11025}, 0x84, 48},
    {2, 16, 1, 16, {11025}, 0x84, 24},
    {2, 17, 2, 8, {11025}, 0x84, 24},
    {2, 18, 1, 8, {11025}, 0x84, 12},
};

// Checks the parsed descriptor objects themselves, which have no limit of sixteen alternates, so
// all 24 rows are looked up.
TEST(RealDevices, AudioDeviceOffersEveryAlternateWithItsEndpoint)
{
    kxsim::World world;
    DevicePtr device = deviceFrom(kAudioDeviceDevice, kAudioDeviceConfig);
    USBConfiguration* config = device->getConfiguration(0);
    ASSERT_NE(config, nullptr);
    for (const ExpectedRow& row : kAudioDeviceOffers) {
        USBInterface* interface = config->findInterface(uint8_t(row.interface));
        // The pointers are asserted, not just expected, because the following lines dereference
        // them.
        ASSERT_NE(interface, nullptr);
        USBInterface* alternate = interface->getAlternate(uint8_t(row.alternate));
        ASSERT_NE(alternate, nullptr) << "alternate " << row.alternate;
        ASSERT_EQ(alternate->endpointCount(), 1);
        EXPECT_EQ(alternate->getEndpointAt(0)->bEndpointAddress, row.endpoint);
        EXPECT_EQ(alternate->getEndpointAt(0)->wMaxPacketSize, row.packetSize);
        for (uint32_t rate : row.rates) {
            EXPECT_TRUE(alternate->supportsFormat(rate, row.channels, row.bits, device->usbId()));
            // Only the presence of a match is checked, not which alternate it is: stereo at 8 bits
            // is offered by output alternates 3 and 5 alike, so the match need not be this row.
            EXPECT_NE(
                interface->findAlternateForFormat(rate, row.channels, row.bits, device->usbId()),
                nullptr);
        }
    }
    // The counts equal the highest alternate numbers in the table, so a setting 0 would not be
    // included in them.
    EXPECT_EQ(config->findInterface(1)->alternateCount(), 6);
    EXPECT_EQ(config->findInterface(2)->alternateCount(), 18);
}

// The record holds sixteen formats per interface: the last two input alternates are left out.
TEST(RealDevices, AudioDeviceDescriptionHoldsSixteenFormatsPerInterface)
{
    kxsim::World world;
    DevicePtr device = deviceFrom(kAudioDeviceDevice, kAudioDeviceConfig);
    // Builds the description that getDeviceInfo() hands out, so it comes before that pointer is
    // dereferenced.
    ASSERT_TRUE(device->initDeviceInfo());
    const USBDeviceInfo& info = *device->getDeviceInfo();
    EXPECT_EQ(info.idVendor, 0x08BB);
    EXPECT_EQ(info.configurationCount, 1);

    std::vector<FormatEntry> expected;
    for (const ExpectedRow& row : kAudioDeviceOffers) {
        // Just interface 2 goes past the limit, with alternates 17 and 18. Of the 24 rows, 6 + 16
        // = 22 are expected.
        if (row.interface != 2 || row.alternate <= int(kMaxInfoAlternates)) {
            expected.push_back(
                entry(row.interface, row.alternate, row.channels, row.bits, row.rates));
        }
    }
    // The comparison depends on order, so the table has to list interfaces and alternates in the
    // order in which the record holds them.
    EXPECT_EQ(formatsOf(info), expected);

    for (const ExpectedRow& row : kAudioDeviceOffers) {
        if (row.alternate > int(kMaxInfoAlternates)) {
            continue;
        }
        // The interface number serves directly as the index, while the alternates are stored from
        // setting 1 on: alternate 16 is at index 15.
        const USBAlternateInfo& found =
            info.configurations[0].interfaces[row.interface].alternates[row.alternate - 1];
        ASSERT_EQ(found.endpointCount, 1);
        EXPECT_EQ(found.endpoints[0].bEndpointAddress, row.endpoint);
        EXPECT_EQ(found.endpoints[0].wMaxPacketSize, row.packetSize);
        bool output = (row.endpoint & 0x80) == 0;
        // The search takes bits before channels, the reverse of supportsFormat() and
        // findAlternateForFormat(). Swapping the two would still compile.
        USBAlternateSearch search = USBDeviceInfo::findAlternate(info, 0, row.rates[0], row.bits,
                                                                 row.channels, true, output);
        EXPECT_TRUE(search.found);
        // Only the interface is compared, since a repeated format can be found at an earlier
        // alternate than this row's.
        EXPECT_EQ(search.interfaceIndex, row.interface);
    }
}

// Each role must be found on its own interface: control on 0, playback on 1, recording on 2 and
// HID on 3.
TEST(RealDevices, AudioDeviceHasItsStreamingAndHidInterfaces)
{
    kxsim::World world;
    DevicePtr device = deviceFrom(kAudioDeviceDevice, kAudioDeviceConfig);
    USBConfiguration* config = device->getConfiguration(0);
    ASSERT_NE(config, nullptr);
    EXPECT_EQ(config->interfaceCount(), 4);
    EXPECT_EQ(config->findAudioControlInterface()->bInterfaceNumber, 0);
    EXPECT_EQ(config->findStreamingOutInterface()->bInterfaceNumber, 1);
    EXPECT_EQ(config->findStreamingInInterface()->bInterfaceNumber, 2);
    USBInterface* hid = config->findHidInterface();
    ASSERT_NE(hid, nullptr);
    EXPECT_EQ(hid->bInterfaceNumber, 3);
    EXPECT_EQ(hid->hidDescCount(), 1);
    ASSERT_NE(hid->findInterruptIn(), nullptr);
    EXPECT_EQ(hid->findInterruptIn()->bEndpointAddress, 0x85);
    // The length covers the entire configuration, including every interface and endpoint
    // descriptor in it, and not just its header.
    EXPECT_EQ(config->rawLength(), kAudioDeviceConfig.size());
}

// The opposite case to the audio device: the streaming lookups must answer null rather than take
// the MIDI interface for an audio one, and the format list must be empty.
TEST(RealDevices, MidiDeviceOffersItsMidiInterfaceAndNoAudio)
{
    kxsim::World world;
    DevicePtr device = deviceFrom(kMidiDeviceDevice, kMidiDeviceConfig);
    USBConfiguration* config = device->getConfiguration(0);
    ASSERT_NE(config, nullptr);
    USBInterface* midi = config->findMidiInterface();
    ASSERT_NE(midi, nullptr);
    EXPECT_EQ(midi->bInterfaceNumber, 1);
    // Index 0 asks for the first bulk endpoint of each direction.
    ASSERT_NE(midi->findBulkIn(0), nullptr);
    ASSERT_NE(midi->findBulkOut(0), nullptr);
    EXPECT_EQ(midi->findBulkIn(0)->bEndpointAddress, 0x81);
    EXPECT_EQ(midi->findBulkOut(0)->bEndpointAddress, 0x02);
    EXPECT_EQ(config->findStreamingInInterface(), nullptr);
    EXPECT_EQ(config->findStreamingOutInterface(), nullptr);
    EXPECT_TRUE(describe(*device).empty());
}

} // namespace
