// Sample layouts, converter choice and input post-processing, from the format, the bus speed,
// the product and, on the LX50, its switch mode.
#include <gtest/gtest.h>

#include "tests/kernel/device/device_fixture.h"
#include "tests/support/device.h"

namespace {

// Checks what a device derives from its format, bus speed, ids and switches. The table-driven part
// writes one row's inputs into a fresh device, builds the sample layouts, picks an encoder and a
// decoder, and compares the layouts and both function pointers with the row. The other part runs
// the input post-processing and reads back its mode, channel masks and phono filters. In both, the
// inputs have to be in place before the calls under test, which work from what the device holds at
// that moment.
constexpr UCHAR kStereoMix = 0x10;
constexpr UCHAR kSixChannelOut = 0x08;

struct LayoutCase {
    const char* name;
    UsbId id;
    bool highSpeed;
    StreamFormat format;
    UCHAR switches;
    // Written to entries 0 and 1 of the output map: 0, 1 is the straight order, while 1, 0 swaps
    // the channel pairs and picks the 2301 encoder for four channels at high speed.
    int32_t outMap0, outMap1;
    bool monoToStereo;
    // Expected values start here. The wire may carry fewer channels than the format has, and 0
    // bytes per sample goes with null converters, as for 18 bits.
    ULONG inWire, outWire, inBytes, outBytes;
    IsoConverterFunc encoder;
    IsoConverterFunc decoder;
};

// Rows that differ in one input show what decides: the 0x0A4E device gets the HighLowMid
// converters with one channel and the ordinary ones with two. On the LX50 the switches narrow the
// wire: none gives 6 in and 4 out, kSixChannelOut 4 in and 6 out, kStereoMix 2 each way.
const LayoutCase kLayoutCases[] = {
    {"Stereo16",
     {0x1234, 1},
     false,
     {44100, 2, 2, 16, 16, 0},
     0,
     0,
     1,
     false,
     2,
     2,
     2,
     2,
     isoEncodePcm16_Nch,
     isoDecodePcm16_Nch},
    {"TwentyBitsInThreeBytes",
     {0x1234, 1},
     false,
     {48000, 2, 2, 20, 20, 0},
     0,
     0,
     1,
     false,
     2,
     2,
     3,
     3,
     isoEncodePcm24_Nch,
     isoDecodePcm24_Nch},
    {"ThirtyTwoBits",
     {0x1234, 1},
     true,
     {96000, 8, 8, 32, 32, 0},
     0,
     0,
     1,
     false,
     8,
     8,
     4,
     4,
     isoEncodePcm32_Nch,
     isoDecodePcm32_Nch},
    {"EighteenBitsHaveNoConverter",
     {0x1234, 1},
     false,
     {44100, 2, 2, 18, 18, 0},
     0,
     0,
     1,
     false,
     2,
     2,
     0,
     0,
     nullptr,
     nullptr},
    {"EightChannelMap",
     {0x0A92, 0x0021},
     false,
     {44100, 8, 8, 16, 16, 0},
     0,
     0,
     1,
     false,
     8,
     8,
     2,
     2,
     isoEncodePcm16_8chMap02461357,
     isoDecodePcm16_Nch},
    {"PairMapAtHighSpeed",
     {0x0644, 0x8020},
     true,
     {48000, 4, 4, 24, 24, 0},
     0,
     1,
     0,
     false,
     4,
     4,
     3,
     3,
     isoEncodePcm24_4chMap2301,
     isoDecodePcm24_Nch},
    {"PairMapUnusedAtFullSpeed",
     {0x0644, 0x8020},
     false,
     {48000, 2, 2, 24, 24, 0},
     0,
     1,
     0,
     false,
     2,
     2,
     3,
     3,
     isoEncodePcm24_Nch,
     isoDecodePcm24_Nch},
    {"Lx50StereoMix",
     {0x0644, 0x8041},
     true,
     {48000, 6, 6, 24, 24, 0},
     kStereoMix,
     0,
     1,
     false,
     2,
     2,
     3,
     3,
     isoEncodePcm24_6to2ch,
     isoDecodePcm24_2to6ch},
    {"Lx50SixChannelOut",
     {0x0644, 0x8041},
     true,
     {48000, 6, 6, 24, 24, 0},
     kSixChannelOut,
     0,
     1,
     false,
     4,
     6,
     3,
     3,
     isoEncodePcm24_Nch,
     isoDecodePcm24_4to6ch},
    {"Lx50FourChannelOut",
     {0x0644, 0x8041},
     true,
     {48000, 6, 6, 24, 24, 0},
     0,
     0,
     1,
     false,
     6,
     4,
     3,
     3,
     isoEncodePcm24_6to4ch,
     isoDecodePcm24_Nch},
    {"BigEndian",
     {0x0DBA, 0x1000},
     false,
     {48000, 2, 2, 24, 24, 0},
     0,
     0,
     1,
     false,
     2,
     2,
     3,
     3,
     isoEncodePcm24BE_Nch,
     isoDecodePcm24BE_Nch},
    {"HighLowMidMono",
     {0x0A4E, 0x4040},
     false,
     {48000, 1, 1, 24, 24, 0},
     0,
     0,
     1,
     false,
     1,
     1,
     3,
     3,
     isoEncodePcm24HighLowMid_Nch,
     isoDecodePcm24HighLowMid_Nch},
    {"HighLowMidOnlyForMono",
     {0x0A4E, 0x4040},
     false,
     {48000, 2, 2, 24, 24, 0},
     0,
     0,
     1,
     false,
     2,
     2,
     3,
     3,
     isoEncodePcm24_Nch,
     isoDecodePcm24_Nch},
    // The wire carries one channel, which the decoder doubles.
    {"MonoToStereoWireHasOneChannel",
     {0x1234, 1},
     false,
     {44100, 2, 2, 16, 16, 0},
     0,
     0,
     1,
     true,
     1,
     2,
     2,
     2,
     isoEncodePcm16_Nch,
     isoDecodePcm16_1to2ch},
};

class ConverterChoice : public ::testing::TestWithParam<LayoutCase> {
protected:
    kxsim::World world;
};

TEST_P(ConverterChoice, LayoutsAndConvertersFollowFormatProductAndMode)
{
    const LayoutCase& c = GetParam();
    DevicePtr device = makeDevice(c.id.idVendor, c.id.idProduct, c.highSpeed);
    *device->currentFormat() = c.format;
    // Switches, map and mono flag are set for every row, so a row without special needs passes the
    // neutral 0, map 0, 1 and false.
    device->lx5xData().mSwitches = c.switches;
    device->routingOut().map[0] = c.outMap0;
    device->routingOut().map[1] = c.outMap1;
    device->deviceSpecific().mMonoToStereo = c.monoToStereo;

    device->buildSampleLayouts();
    device->chooseIsoOutEncoder();
    device->chooseIsoInDecoder();

    EXPECT_EQ(device->devIOIn().mHwChannels, c.inWire);
    EXPECT_EQ(device->devIOOut().mHwChannels, c.outWire);
    // The software side keeps the format's channel count even where the wire is narrower: the
    // stereo mix row expects 6 here and 2 above.
    EXPECT_EQ(device->devIOIn().mSwChannels, c.format.InChannels);
    EXPECT_EQ(device->devIOOut().mSwChannels, c.format.OutChannels);
    EXPECT_EQ(device->devIOIn().mBytesPerSample, c.inBytes);
    EXPECT_EQ(device->devIOOut().mBytesPerSample, c.outBytes);
    EXPECT_EQ(device->devIOOut().mBytesPerFrame, c.outBytes * c.outWire);
    // The division rounds down, so six wire channels give 10922. A row must not have an outWire of
    // 0.
    EXPECT_EQ(device->devIOOut().mFramesPer64K, 65536 / c.outWire);
    EXPECT_EQ(device->isoOutEncoder(), c.encoder);
    EXPECT_EQ(device->isoInDecoder(), c.decoder);
}

// The row names become part of the test names, so each must be unique and hold just letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, ConverterChoice, ::testing::ValuesIn(kLayoutCases),
                         [](const auto& row) { return std::string(row.param.name); });

class InputPostprocess : public ::testing::Test {
protected:
    // Post-processing has already run once when this returns, with 0 as the digital rate meaning
    // no signal. A test that needs other state first, such as codec registers, has to call
    // makeDevice itself.
    DevicePtr device(UsbId id, bool highSpeed, ULONG digitalRate)
    {
        DevicePtr d = makeDevice(id.idVendor, id.idProduct, highSpeed);
        *d->currentFormat() = {48000, 16, 4, 24, 24, 0};
        d->clockSettings()->measuredDigitalRate = digitalRate;
        d->postprocessInput();
        return d;
    }
    // A channel counts as silenced when its mask is anything but -1. The scan covers 32 masks, not
    // just the format's 16 inputs, so a mask set beyond the used channels fails the comparison
    // too.
    static std::vector<int> silenced(KxDevice& d)
    {
        std::vector<int> channels;
        for (int i = 0; i < 32; ++i) {
            if (d.routingIn().masks[i] != -1) {
                channels.push_back(i);
            }
        }
        return channels;
    }

    kxsim::World world;
};

TEST_F(InputPostprocess, DigitalInputsAreSilencedWithoutADigitalSignal)
{
    DevicePtr lx20 = device({0x0644, 0x8020}, true, 0);
    EXPECT_EQ(lx20->routingIn().mode, 3u);
    EXPECT_EQ(silenced(*lx20), (std::vector<int>{2, 3}));
    EXPECT_EQ(lx20->routingIn().channels, 16u);
    EXPECT_TRUE(loggedLine(world, "postprocessLX20_10_NoDigital"));

    DevicePtr lx80 = device({0x0644, 0x8025}, true, 0);
    EXPECT_EQ(lx80->routingIn().mode, 2u);
    EXPECT_EQ(silenced(*lx80), (std::vector<int>{14, 15}));
    EXPECT_TRUE(loggedLine(world, "Zero Input On Digital LX60/LX70/LX80"));
}

TEST_F(InputPostprocess, ADigitalSignalKeepsEveryInput)
{
    DevicePtr lx20 = device({0x0644, 0x8020}, true, 48000);
    EXPECT_EQ(lx20->routingIn().mode, 3u); // the mode is set in any case
    EXPECT_TRUE(silenced(*lx20).empty());

    DevicePtr lx80 = device({0x0644, 0x8025}, true, 48000);
    // Unlike on the LX20, the mode depends on the signal here: 2 without one, 0 with one.
    EXPECT_EQ(lx80->routingIn().mode, 0u);
    EXPECT_TRUE(silenced(*lx80).empty());
    EXPECT_FALSE(world.logContains("Zero Input"));
}

TEST_F(InputPostprocess, FullSpeedGetsNoMasksAndNoFilters)
{
    // At high speed the same id without a signal has channels 2 and 3 silenced, so the bus speed
    // alone makes the difference.
    DevicePtr lx20 = device({0x0644, 0x8020}, false, 0);
    EXPECT_EQ(lx20->routingIn().mode, 0u);
    EXPECT_TRUE(silenced(*lx20).empty());
    DevicePtr phono = device({0x0A4A, 0x5B01}, false, 0);
    EXPECT_EQ(phono->inputFilter1(), nullptr);
    EXPECT_EQ(phono->inputFilter2(), nullptr);
}

// Its preamplifier switches each input pair to phono with bit 1 of register 21 of the pair's codec.
TEST_F(InputPostprocess, PhonoSwitchGivesItsPairTheRiaaFilter)
{
    DevicePtr phono = makeDevice(0x0A4A, 0x5B01, true);
    *phono->currentFormat() = {48000, 6, 4, 24, 24, 0};
    // 0x002 sets bit 1 for codec 1 and 0x001 leaves it clear for codec 0, so just the second pair
    // gets a filter. Both values go in before postprocessInput, which decides on the filters.
    phono->WM8776SetDefault(1, 21, 0x002);
    phono->WM8776SetDefault(0, 21, 0x001);
    phono->postprocessInput();
    EXPECT_EQ(phono->inputFilter1(), nullptr);
    EXPECT_NE(phono->inputFilter2(), nullptr);
    EXPECT_TRUE(loggedLine(world, "RIAA filter channel 3+4"));
    EXPECT_FALSE(world.logContains("RIAA filter channel 1+2"));
}

// A rebuild starts from nothing: the masks of a previous build do not stay.
TEST_F(InputPostprocess, RebuildClearsThePreviousMasks)
{
    // This first build masks channels 2 and 3. The second runs on the same device with a signal,
    // so masks that were not reset would still show.
    DevicePtr lx20 = device({0x0644, 0x8020}, true, 0);
    lx20->clockSettings()->measuredDigitalRate = 44100;
    lx20->postprocessInput();
    EXPECT_TRUE(silenced(*lx20).empty());
}

} // namespace
