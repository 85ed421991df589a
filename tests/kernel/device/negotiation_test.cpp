// Interface choice and format negotiation: what the stored format becomes on real devices and on
// the products whose descriptors need the driver's rules.
#include <gtest/gtest.h>

#include "tests/kernel/device/device_fixture.h"
#include "tests/kernel/device/sample_descriptors.h"

namespace {

struct Format {
    ULONG rate, in, out, inBits, outBits;
    bool operator==(const Format&) const = default;
};

void PrintTo(const Format& f, std::ostream* os)
{
    *os << f.rate << " Hz " << f.in << "/" << f.out << " ch " << f.inBits << "/" << f.outBits
        << " bits";
}

Format formatOf(KxDevice& device)
{
    const StreamFormat& f = *device.currentFormat();
    return {f.Frequency, f.InChannels, f.OutChannels, f.InResolution, f.OutResolution};
}

void ask(KxDevice& device, Format f, ULONG configuration = 0)
{
    *device.currentFormat() = {f.rate, f.in, f.out, f.inBits, f.outBits, configuration};
}

// Each alternate offers one format.
struct Alternate {
    uint8_t channels;
    uint8_t bits;
    std::initializer_list<uint32_t> rates;
};
void addStreaming(ConfigBuilder& b, uint8_t number, uint8_t endpoint,
                  std::initializer_list<Alternate> alternates)
{
    uint8_t alternate = 0;
    b.streaming(number, alternate++, 0);
    for (const Alternate& a : alternates) {
        b.streaming(number, alternate++).typeI(a.channels, a.bits, a.rates).isoc(endpoint, 600);
    }
}

// Interface 1 plays, interface 2 records, after the AudioControl interface.
std::vector<uint8_t> streamingConfig(std::initializer_list<Alternate> out,
                                     std::initializer_list<Alternate> in)
{
    ConfigBuilder b(3);
    b.audioControl(0);
    addStreaming(b, 1, 0x01, out);
    addStreaming(b, 2, 0x82, in);
    return b.bytes();
}

// The layout of the products with fixed streaming interfaces: interface 0 plays, 1 records.
std::vector<uint8_t> fixedInterfacesConfig(Alternate out, Alternate in)
{
    ConfigBuilder b(2);
    addStreaming(b, 0, 0x01, {out});
    addStreaming(b, 1, 0x82, {in});
    return b.bytes();
}

class Negotiation : public ::testing::Test {
protected:
    kxsim::World world;
};

TEST_F(Negotiation, RealAudioDeviceTakesItsStereoAlternatesAndHid)
{
    DevicePtr device = deviceFrom(kAudioDeviceDevice, kAudioDeviceConfig);
    ask(*device, {48000, 2, 2, 16, 16});
    ASSERT_TRUE(device->chooseInterfacesAndFormat());
    EXPECT_EQ(formatOf(*device), (Format{48000, 2, 2, 16, 16}));
    ASSERT_NE(device->interfaceIn(), nullptr);
    EXPECT_EQ(device->interfaceIn()->bInterfaceNumber, 2);
    EXPECT_EQ(device->interfaceIn()->bAlternateSetting, 1); // stereo at 48 kHz
    EXPECT_EQ(device->interfaceOut()->bAlternateSetting, 1);
    ASSERT_NE(device->interfaceHid(), nullptr);
    EXPECT_EQ(device->interfaceHid()->bInterfaceNumber, 3);
    EXPECT_NE(device->interfaceAC(), nullptr);
    EXPECT_EQ(device->configuration(), device->getConfiguration(0));
}

// The second attempt, 44.1 kHz stereo at 16 bits, is the one this device can carry.
TEST_F(Negotiation, UnsupportedRequestFallsBackToStereoSixteenBits)
{
    DevicePtr device = deviceFrom(kAudioDeviceDevice, kAudioDeviceConfig);
    ask(*device, {96000, 8, 8, 24, 24});
    ASSERT_TRUE(device->chooseInterfacesAndFormat());
    EXPECT_EQ(formatOf(*device), (Format{44100, 2, 2, 16, 16}));
    EXPECT_EQ(device->interfaceIn()->bAlternateSetting, 3); // stereo at 44.1 kHz
}

// It succeeds at once with the asked rate; the directions it lacks carry nothing.
TEST_F(Negotiation, DeviceWithoutStreamingKeepsTheRateAndItsMidiInterface)
{
    DevicePtr device = deviceFrom(kMidiDeviceDevice, kMidiDeviceConfig);
    ask(*device, {96000, 8, 8, 24, 24});
    ASSERT_TRUE(device->chooseInterfacesAndFormat());
    EXPECT_EQ(formatOf(*device), (Format{96000, 0, 0, 0, 0}));
    EXPECT_EQ(device->interfaceIn(), nullptr);
    EXPECT_EQ(device->interfaceOut(), nullptr);
    ASSERT_NE(device->interfaceMidi(), nullptr);
    EXPECT_TRUE(device->interfaceMidi()->isMidiStreaming());
}

TEST_F(Negotiation, OutputOnlyDeviceDropsTheInputDirection)
{
    DevicePtr device = makeDevice(0x1234, 0x0001);
    ASSERT_TRUE(parseConfig(*device, streamingConfig({{2, 16, {44100}}}, {})));
    ask(*device, {44100, 2, 2, 16, 16});
    ASSERT_TRUE(device->chooseInterfacesAndFormat());
    EXPECT_EQ(formatOf(*device), (Format{44100, 0, 2, 0, 16}));
    EXPECT_EQ(device->interfaceIn(), nullptr);
    EXPECT_NE(device->interfaceOut(), nullptr);
}

// After the stereo attempt the asked counts come back and the resolution steps up, then the rate.
TEST_F(Negotiation, FallbackStepsResolutionBeforeRate)
{
    DevicePtr device = makeDevice(0x1234, 0x0001);
    ASSERT_TRUE(parseConfig(*device, streamingConfig({{4, 24, {48000}}}, {{4, 24, {48000}}})));
    ask(*device, {96000, 4, 4, 32, 32});
    ASSERT_TRUE(device->chooseInterfacesAndFormat());
    EXPECT_EQ(formatOf(*device), (Format{48000, 4, 4, 24, 24}));
}

// With no pair of the chain matching, the sweep over counts finds 4 in and 2 out.
TEST_F(Negotiation, SweepFindsTheChannelCountsTheDeviceHas)
{
    DevicePtr device = makeDevice(0x1234, 0x0001);
    ASSERT_TRUE(parseConfig(*device, streamingConfig({{2, 16, {44100}}}, {{4, 16, {44100}}})));
    ask(*device, {96000, 8, 8, 24, 24});
    ASSERT_TRUE(device->chooseInterfacesAndFormat());
    EXPECT_EQ(formatOf(*device), (Format{44100, 4, 2, 16, 16}));
}

// A failed negotiation is no error: the values of the last attempt are stored.
TEST_F(Negotiation, NothingMatchingStoresTheLastAttempt)
{
    DevicePtr device = makeDevice(0x1234, 0x0001);
    ASSERT_TRUE(parseConfig(*device, streamingConfig({{2, 8, {8000}}}, {{2, 8, {8000}}})));
    ask(*device, {44100, 2, 2, 16, 16});
    ASSERT_TRUE(device->chooseInterfacesAndFormat());
    EXPECT_EQ(formatOf(*device), (Format{96000, 0, 2, 16, 16}));
    EXPECT_EQ(device->interfaceIn(), nullptr);
    EXPECT_EQ(device->interfaceOut(), nullptr);
}

TEST_F(Negotiation, ConfigurationIndexBeyondTheLastBecomesZero)
{
    DevicePtr device = makeDevice(0x1234, 0x0001);
    ASSERT_TRUE(parseConfig(*device, streamingConfig({{2, 16, {44100}}}, {{2, 16, {44100}}})));
    ask(*device, {44100, 2, 2, 16, 16}, 3);
    ASSERT_TRUE(device->chooseInterfacesAndFormat());
    EXPECT_EQ(device->currentFormat()->Configuration, 0u);
    EXPECT_EQ(device->configuration(), device->getConfiguration(0));
}

TEST_F(Negotiation, NoConfigurationFailsAndChangesNothing)
{
    DevicePtr device = makeDevice(0x1234, 0x0001);
    ask(*device, {48000, 2, 2, 24, 24}, 1);
    EXPECT_FALSE(device->chooseInterfacesAndFormat());
    EXPECT_EQ(formatOf(*device), (Format{48000, 2, 2, 24, 24}));
    EXPECT_EQ(device->currentFormat()->Configuration, 1u);
}

// Its descriptors do not tell its layout: at high speed it streams four channels each way at 24
// bits, whatever was asked.
TEST_F(Negotiation, FixedLayoutProductTakesItsChannelsAtHighSpeed)
{
    DevicePtr device = makeDevice(0x0644, 0x8020, true);
    ASSERT_TRUE(parseConfig(*device, fixedInterfacesConfig({4, 24, {48000}}, {4, 24, {48000}})));
    ask(*device, {48000, 2, 2, 16, 16});
    ASSERT_TRUE(device->chooseInterfacesAndFormat());
    EXPECT_EQ(formatOf(*device), (Format{48000, 4, 4, 24, 24}));
    EXPECT_EQ(device->interfaceOut()->bInterfaceNumber, 0);
    EXPECT_EQ(device->interfaceIn()->bInterfaceNumber, 1);
}

// Its input is always interface 1, alternate 1, even where the negotiation chose none.
TEST_F(Negotiation, ProductWithFixedInputAlternateStreamsFromInterfaceOne)
{
    DevicePtr device = makeDevice(0x15E4, 0x0070);
    ASSERT_TRUE(parseConfig(*device, streamingConfig({{2, 16, {44100}}}, {{2, 16, {44100}}})));
    ask(*device, {44100, 2, 2, 16, 16});
    ASSERT_TRUE(device->chooseInterfacesAndFormat());
    ASSERT_NE(device->interfaceIn(), nullptr);
    EXPECT_EQ(device->interfaceIn()->bInterfaceNumber, 1);
    EXPECT_EQ(device->interfaceIn()->bAlternateSetting, 1);
}

// Its own retry asks for 2 + 4 channels at 16 bits, at the 96 kHz that the failed chain left.
TEST_F(Negotiation, ProductRetryFindsTheFormatTheChainMisses)
{
    DevicePtr device = makeDevice(0x0A92, 0x0081);
    ASSERT_TRUE(parseConfig(*device, streamingConfig({{4, 16, {96000}}}, {{2, 16, {96000}}})));
    ask(*device, {44100, 2, 2, 16, 16});
    ASSERT_TRUE(device->chooseInterfacesAndFormat());
    EXPECT_EQ(formatOf(*device), (Format{96000, 2, 4, 16, 16}));
}

} // namespace
