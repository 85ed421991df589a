// Per-device rewriting: one product for each row of the fix-ups, at full and at high speed, and
// the formats that the description record then offers.
#include <gtest/gtest.h>

#include "tests/kernel/device/device_fixture.h"
#include "tests/support/device.h"

namespace {

using Rates = std::vector<uint32_t>;
// The lists are compared element by element with the rates in the record, so their ascending order
// is part of the expectation.
const Rates k44_48 = {44100, 48000};
const Rates kFour = {44100, 48000, 88200, 96000};
const Rates kSix = {44100, 48000, 88200, 96000, 176400, 192000};
const Rates kSeven = {32000, 44100, 48000, 88200, 96000, 176400, 192000};
const Rates kMulti = {44100, 48000, 96000, 192000};

// Takes the numbers in the order of the FormatEntry fields, to keep the table rows short.
FormatEntry E(int interface, int alternate, int channels, int bits, Rates rates)
{
    return {interface, alternate, channels, bits, rates};
}

// Vendor-class interfaces 0 to 3 with alternates and endpoints but no formats of their own.
std::vector<uint8_t> vendorLayout()
{
    ConfigBuilder b(4);
    b.interface(0, 0, 0xFF, 0).interface(0, 1, 0xFF, 0, 1).isoc(0x01, 512);
    // Setting 2 differs from setting 1 by its 4-byte packets, so a row can be seen to pick one or
    // the other.
    b.interface(0, 2, 0xFF, 0, 1).isoc(0x01, 4);
    b.interface(1, 0, 0xFF, 0);
    // Eight alternates are needed because the MultiFormat row expects a format on settings 1 to 8
    // of this interface. The other rows use the first few.
    for (uint8_t alt = 1; alt <= 8; ++alt) {
        b.interface(1, alt, 0xFF, 0, 1).isoc(0x02, 512);
    }
    b.interface(2, 0, 0xFF, 0);
    for (uint8_t alt = 1; alt <= 3; ++alt) {
        // Address 0x83 has the direction bit set, which makes interface 2 the input side for rows
        // that stream on interfaces 1 and 2.
        b.interface(2, alt, 0xFF, 0, 1).isoc(0x83, 512);
    }
    return b.interface(3, 0, 0xFF, 0).bytes();
}

// Class-compliant: interface 1 streams out, 2 in, 3 is MIDI.
std::vector<uint8_t> classLayout(uint8_t firstChannels, uint8_t secondChannels, uint8_t bits,
                                 std::initializer_list<uint32_t> rates)
{
    // Settings 1 of both streaming interfaces carry two formats ahead of one endpoint, so a fix-up
    // can drop or change one format while the other stays. The first is fixed at 16 bits and only
    // its channel count varies; the second takes its bits from the caller. Both share the same
    // rates.
    ConfigBuilder b(4);
    b.audioControl(0);
    b.streaming(1, 0, 0).streaming(1, 1).typeI(firstChannels, 16, rates);
    b.typeI(secondChannels, bits, rates).isoc(0x01, 512);
    b.streaming(2, 0, 0).streaming(2, 1).typeI(firstChannels, 16, rates);
    b.typeI(secondChannels, bits, rates).isoc(0x82, 512);
    return b.interface(3, 0, 1, 3, 0).bytes();
}

// Three bare interfaces first, where two products' byte patches land.
std::vector<uint8_t> patchedLayout()
{
    // The first three interface descriptors start at offsets 9, 18 and 27. An endpoint or format
    // put between them would move the bytes that the patches expect there.
    ConfigBuilder b(3);
    b.interface(0, 0, 0xFF, 0).interface(1, 0, 0xFF, 0).interface(1, 1, 0xFF, 0, 1);
    b.isoc(0x01, 512).interface(1, 2, 0xFF, 0, 1).isoc(0x01, 512);
    return b.interface(2, 0, 0xFF, 0).bytes();
}

// One row is a product at one speed, the descriptor set it is given and the complete list of
// formats its record must then hold. An empty list means that the product offers nothing at that
// speed.
struct FixupCase {
    const char* name;
    UsbId device;
    bool highSpeed;
    // A plain function without arguments, so the bytes are built when the test runs. That is why
    // the variants of classLayout have small wrappers below.
    std::vector<uint8_t> (*layout)();
    std::vector<FormatEntry> expected;
    int firmwareIn = -1; // -1: the firmware reported nothing
    // Read only when firmwareIn is not negative, so a row that reports one count has to give both.
    int firmwareOut = -1;
};

class DeviceFixups : public ::testing::TestWithParam<FixupCase> {};

// Rewriting happens during the parse, so speed and firmware counts must be in place before it. The
// record is built afterwards from the rewritten tree, and the whole list is compared, which
// catches formats that should have gone as well as missing ones. Parsing is asserted, because a
// record without a configuration would only give a misleading difference.
TEST_P(DeviceFixups, ProductGetsTheFormatsOfItsRow)
{
    const FixupCase& c = GetParam();
    kxsim::World world;
    DevicePtr device = makeDevice(c.device.idVendor, c.device.idProduct, c.highSpeed);
    if (c.firmwareIn >= 0) {
        device->deviceSpecific().setFirmwareChannels(c.firmwareIn, c.firmwareOut);
    }
    ASSERT_TRUE(parseConfig(*device, c.layout()));
    EXPECT_EQ(describe(*device), c.expected);
}

// Mono comes first and stereo second, both with four rates. Depending on the product, the mono
// format is dropped, reported with two channels, or left alone while the second one is given
// eight.
std::vector<uint8_t> classStereoMono()
{
    return classLayout(1, 2, 16, {32000, 44100, 48000, 96000});
}
// Differs from class24At48 only by the rate 96000. With it the 16-bit format is removed for the
// product under test; without it both formats stay.
std::vector<uint8_t> class24At96()
{
    return classLayout(2, 2, 24, {48000, 96000});
}
std::vector<uint8_t> class24At48()
{
    return classLayout(2, 2, 24, {48000});
}
// The second format has four channels. One product loses it, while an id without a fix-up keeps
// both, which shows that the removal depends on the product.
std::vector<uint8_t> classWide()
{
    return classLayout(2, 4, 16, {44100});
}

// Entries are ordered by interface and alternate, as formatsOf lists them. Firmware counts are
// given as in, then out: 8 and 6 make interface 1 report 8 channels and interface 0 report 6 at
// high speed, but both report 2 at full speed. With no report the formats are still listed, with 0
// channels. A rate of 0 is a removed one whose slot stays, as in 0, 44100, 48000, 0. The rate
// lists must be defined above this table, since these objects are initialised in the order of
// their definition.
const FixupCase kCases[] = {
    {"BulkFamilyHighSpeed",
     {0x0A4A, 0xD064},
     true,
     vendorLayout,
     {E(0, 1, 16, 24, {88200, 96000}), E(0, 1, 32, 24, k44_48), E(0, 1, 8, 24, {176400, 192000}),
      E(1, 1, 16, 24, {88200, 96000}), E(1, 1, 32, 24, k44_48), E(1, 1, 8, 24, {176400, 192000})}},
    {"BulkFamilyExtraInput",
     {0x0A92, 0x0111},
     true,
     vendorLayout,
     {E(0, 1, 8, 24, kFour), E(1, 1, 16, 24, kFour), E(1, 1, 18, 24, kFour)}},
    {"BulkFamilyOneRate",
     {0x0A4A, 0xFFD2},
     true,
     vendorLayout,
     {E(0, 1, 8, 24, {48000}), E(1, 1, 8, 24, {48000})}},
    {"BulkFamilyFullSpeedFallsToVendorRow",
     {0x0A4A, 0xD064},
     false,
     vendorLayout,
     {E(1, 1, 2, 24, k44_48)}},
    {"FirmwareChannelsHighSpeed",
     {0x15E4, 0x0070},
     true,
     vendorLayout,
     {E(0, 1, 6, 24, {44100, 88200}), E(1, 1, 8, 24, {44100, 88200})},
     8,
     6},
    {"FirmwareChannelsFullSpeed",
     {0x15E4, 0x0070},
     false,
     vendorLayout,
     {E(0, 1, 2, 24, {44100}), E(1, 1, 2, 24, {44100})},
     8,
     6},
    {"FirmwareFourChannels",
     {0x09E8, 0x0010},
     true,
     vendorLayout,
     {E(0, 1, 4, 24, kFour), E(1, 1, 4, 24, kFour)},
     8,
     8},
    {"FirmwareSingleRate",
     {0x15E4, 0x0071},
     true,
     vendorLayout,
     {E(0, 1, 4, 24, {44100}), E(1, 1, 2, 24, {44100})},
     4,
     4},
    {"FirmwareSilent",
     {0x15E4, 0x0079},
     false,
     vendorLayout,
     {E(0, 1, 0, 24, {44100}), E(1, 1, 0, 24, {44100})}},
    {"FixedClockHighSpeed",
     {0x1210, 0x0019},
     true,
     vendorLayout,
     {E(0, 1, 4, 24, kFour), E(1, 1, 10, 24, kFour)}},
    {"FixedClockFullSpeed",
     {0x1210, 0x0019},
     false,
     vendorLayout,
     {E(0, 1, 2, 24, k44_48), E(1, 1, 2, 24, k44_48)}},
    {"MidiInterfaceHighSpeed",
     {0x0A4A, 0xA192},
     true,
     vendorLayout,
     {E(1, 2, 4, 24, kSix), E(2, 2, 6, 24, kSix)}},
    {"MidiInterfaceFullSpeed",
     {0x0A4A, 0xA192},
     false,
     vendorLayout,
     {E(1, 2, 2, 24, k44_48), E(2, 2, 2, 24, k44_48)}},
    {"MidiInterfaceStereo",
     {0x0644, 0x8040},
     true,
     vendorLayout,
     {E(1, 2, 2, 24, kFour), E(2, 2, 2, 24, kFour)}},
    {"MidiInterfaceSixChannels",
     {0x0644, 0x8041},
     true,
     vendorLayout,
     {E(1, 2, 6, 24, kSix), E(2, 2, 6, 24, kSix)}},
    {"FixedInterfacesHighSpeed",
     {0x0A4A, 0x0014},
     true,
     vendorLayout,
     {E(0, 1, 4, 24, kFour), E(1, 1, 16, 24, kFour), E(1, 1, 32, 24, kFour)}},
    {"FixedInterfacesFullSpeed",
     {0x0A4A, 0x0014},
     false,
     vendorLayout,
     {E(0, 1, 2, 24, k44_48), E(1, 1, 2, 24, k44_48), E(1, 1, 32, 24, kFour)}},
    {"FixedInterfacesStereoOut",
     {0x0644, 0x801E},
     true,
     vendorLayout,
     {E(0, 1, 2, 24, kFour), E(1, 1, 16, 24, kFour)}},
    {"HighSpeedStereo", {0x0A4A, 0x6A02}, true, vendorLayout, {E(1, 2, 2, 24, kSix)}},
    {"HighSpeedStereoAtFullSpeed", {0x0A4A, 0x6A02}, false, vendorLayout, {}},
    {"HighSpeedStereoThirdAlternate",
     {0x0926, 0x0202},
     true,
     vendorLayout,
     {E(1, 3, 2, 24, kSeven)}},
    {"VendorProtocolFullSpeed", {0x0CCD, 0x0034}, false, vendorLayout, {E(1, 1, 2, 24, k44_48)}},
    {"VendorProtocolHighSpeed", {0x0CCD, 0x0034}, true, vendorLayout, {E(1, 1, 2, 24, kFour)}},
    {"MultiFormat",
     {0x0D8C, 0x0302},
     false,
     vendorLayout,
     {E(1, 1, 8, 16, kMulti), E(1, 2, 8, 24, kMulti), E(1, 3, 2, 16, kMulti),
      E(1, 4, 2, 24, kMulti), E(1, 5, 6, 16, kMulti), E(1, 6, 6, 24, kMulti),
      E(1, 7, 4, 16, kMulti), E(1, 8, 4, 24, kMulti), E(2, 1, 2, 16, kMulti),
      E(2, 2, 2, 24, kMulti)}},
    {"ClockSourceHighSpeed",
     {0x20B1, 0x0002},
     true,
     vendorLayout,
     {E(1, 1, 2, 32, kSix), E(2, 1, 2, 32, kSix)}},
    {"ClockSourceFullSpeed", {0x20B1, 0x0002}, false, vendorLayout, {}},
    {"PatchedClassesStereo24", {0x0DBA, 0x1000}, false, patchedLayout, {E(1, 1, 2, 24, k44_48)}},
    {"PatchedInterfaceZero", {0x1604, 0x8006}, true, vendorLayout, {E(0, 2, 2, 24, k44_48)}},
    {"RatesRemovedAndMonoDropped",
     {0x1654, 0x0104},
     false,
     classStereoMono,
     {E(1, 1, 2, 16, {0, 44100, 48000, 0}), E(2, 1, 2, 16, {0, 44100, 48000, 0})}},
    {"MonoReportedAsStereo",
     {0x0D8C, 0x000E},
     false,
     classStereoMono,
     {E(1, 1, 2, 16, {32000, 44100, 48000, 96000}), E(1, 1, 2, 16, {32000, 44100, 48000, 96000}),
      E(2, 1, 2, 16, {32000, 44100, 48000, 96000}), E(2, 1, 2, 16, {32000, 44100, 48000, 96000})}},
    {"SecondFormatHasEightChannels",
     {0x03EB, 0x4308},
     false,
     classStereoMono,
     {E(1, 1, 1, 16, {32000, 44100, 48000, 96000}), E(1, 1, 8, 16, {32000, 44100, 48000, 96000}),
      E(2, 1, 1, 16, {32000, 44100, 48000, 96000}), E(2, 1, 8, 16, {32000, 44100, 48000, 96000})}},
    {"SixteenBitRemovedBeside24BitAt96k",
     {0x0CCD, 0x0014},
     false,
     class24At96,
     {E(1, 1, 2, 24, {48000, 96000}), E(2, 1, 2, 24, {48000, 96000})}},
    {"SixteenBitKeptWithout24BitAt96k",
     {0x0CCD, 0x0014},
     false,
     class24At48,
     {E(1, 1, 2, 16, {48000}), E(1, 1, 2, 24, {48000}), E(2, 1, 2, 16, {48000}),
      E(2, 1, 2, 24, {48000})}},
    {"WideFormatsRemoved",
     {0x041E, 0x3000},
     false,
     classWide,
     {E(1, 1, 2, 16, {44100}), E(2, 1, 2, 16, {44100})}},
    {"ClassCompliantUntouched",
     {0x1234, 0x0001},
     true,
     classWide,
     {E(1, 1, 2, 16, {44100}), E(1, 1, 4, 16, {44100}), E(2, 1, 2, 16, {44100}),
      E(2, 1, 4, 16, {44100})}},
};

INSTANTIATE_TEST_SUITE_P(Rows, DeviceFixups, ::testing::ValuesIn(kCases),
                         [](const auto& test) { return std::string(test.param.name); });

// The layout has no formats of its own, so what is listed shows where the rewriting took place.
// Six entries in configuration 0 mean it ran once, as a second pass could add them again, and none
// in configuration 1 mean it was not applied there.
TEST(DeviceFixupsOnce, ASecondConfigurationDoesNotRewriteTheFirstAgain)
{
    kxsim::World world;
    DevicePtr device = makeDevice(0x0A4A, 0xD064, true, 2);
    ASSERT_TRUE(parseConfig(*device, vendorLayout(), 0));
    ASSERT_TRUE(parseConfig(*device, vendorLayout(), 1));
    EXPECT_EQ(device->configurationCount(), 2);
    EXPECT_EQ(describe(*device).size(), 6u);
    // Uses the record that describe() built on the line before, so the two checks cannot change
    // places.
    EXPECT_TRUE(formatsOf(*device->getDeviceInfo(), 1).empty());
}

// Reading index 0 three times leaves one configuration with six formats. The new tree is rewritten
// again, so the rule of rewriting once holds for one read and not for the life of the device.
TEST(DeviceFixupsOnce, ANewReadReplacesTheConfigurations)
{
    kxsim::World world;
    DevicePtr device = makeDevice(0x0A4A, 0xD064, true, 1);
    for (int read = 0; read < 3; ++read) {
        ASSERT_TRUE(parseConfig(*device, vendorLayout(), 0));
    }
    EXPECT_EQ(device->configurationCount(), 1);
    EXPECT_EQ(describe(*device).size(), 6u);
}

// The fix-up sets the class of interface 3 to 0, which hides it from the lookup by class. The
// interface stays in the tree and can still be found by its number.
TEST(DeviceFixupsOnce, MidiInterfaceOfOneProductIsHidden)
{
    kxsim::World world;
    DevicePtr device = makeDevice(0x041E, 0x3000);
    ASSERT_TRUE(parseConfig(*device, classWide()));
    EXPECT_EQ(device->getConfiguration(0)->findMidiInterface(), nullptr);
    EXPECT_EQ(device->getConfiguration(0)->findInterface(3)->bInterfaceClass, 0);
}

// The record is never built here, so both lines must have been logged by the parse itself.
TEST(DeviceFixupsOnce, ClockSourceProductLogsEachDirection)
{
    kxsim::World world;
    DevicePtr device = makeDevice(0x20B1, 0x0002, true);
    ASSERT_TRUE(parseConfig(*device, vendorLayout()));
    EXPECT_TRUE(loggedLine(world, "INIT XMOS OUT"));
    EXPECT_TRUE(loggedLine(world, "INIT XMOS IN"));
}

// List position 0 held setting 1 in the layout. The fix-up does not take the object out of the
// list but renumbers it to 0 and empties its endpoints. A request for setting 0 then returns this
// alternate rather than the interface, and setting 2 is the one that carries the format in the
// matching table row.
TEST(DeviceFixupsOnce, ADroppedAlternateAnswersForSettingZero)
{
    kxsim::World world;
    DevicePtr device = makeDevice(0x0A4A, 0xA192, false);
    ASSERT_TRUE(parseConfig(*device, vendorLayout()));
    USBInterface* interface = device->getConfiguration(0)->findInterface(1);
    USBInterface* dropped = interface->getAlternateAt(0);
    EXPECT_EQ(dropped->bAlternateSetting, 0);
    EXPECT_EQ(dropped->endpointCount(), 0);
    EXPECT_EQ(interface->getAlternate(0), dropped);
    EXPECT_TRUE(loggedLine(world, "found wpl417 or compatible"));
}

// The layout declares class 0xFF throughout, so the output interface can only be found because the
// fix-up changed its class. The product id is added to the message, as the loop would otherwise
// not tell which device failed.
TEST(DeviceFixupsOnce, RewrittenInterfacesBecomeStreamingInterfaces)
{
    kxsim::World world;
    for (UsbId id : {UsbId(0x0A4A, 0x6A02), UsbId(0x0926, 0x0202), UsbId(0x0A4A, 0x0014)}) {
        DevicePtr device = makeDevice(id.idVendor, id.idProduct, true);
        ASSERT_TRUE(parseConfig(*device, vendorLayout()));
        USBConfiguration* config = device->getConfiguration(0);
        USBInterface* out = config->findStreamingOutInterface();
        ASSERT_NE(out, nullptr) << std::hex << id.idProduct;
        EXPECT_TRUE(out->isAudioStreamingClass());
    }
}

// This product normally has bytes patched in the first three interface descriptors. The set here
// ends after 18 bytes, the header and one interface, so it has to be parsed as it came, with the
// class still 0xFF.
TEST(DeviceFixupsOnce, ShortDescriptorSetsAreParsedUnpatched)
{
    kxsim::World world;
    DevicePtr device = makeDevice(0x0DBA, 0x1000);
    std::vector<uint8_t> shortSet = ConfigBuilder(1).interface(0, 0, 0xFF, 0).bytes();
    ASSERT_TRUE(parseConfig(*device, shortSet));
    EXPECT_EQ(device->getConfiguration(0)->findInterface(0)->bInterfaceClass, 0xFF);
}

} // namespace
