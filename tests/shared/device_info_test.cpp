// The format search over the description record, as the ASIO driver and the kernel run it.
#include <gtest/gtest.h>

#include <memory>

#include "shared/device_info.h"

namespace {

// The record starts zero-filled, so interfaces that a test does not fill have no alternates, and
// add can append by counting up from 0.
class FindAlternate : public ::testing::Test {
protected:
    FindAlternate()
    {
        // The member declared at the end of the class is already built when this body runs. Tests
        // for special products overwrite the pair before they search.
        info->idVendor = 0x1234;
        info->idProduct = 0x0001;
        info->configurationCount = 1;
        info->configurations[0].interfaceCount = 3;
    }

    // Adds a summarised format to interface entry `interface` and answers it.
    USBAlternateInfo& add(int interface, uint8_t setting, uint8_t channels, uint8_t bits,
                          std::initializer_list<uint32_t> rates, uint8_t endpoint,
                          uint16_t packetSize)
    {
        USBInterfaceInfo& entry = info->configurations[0].interfaces[interface];
        entry.bInterfaceNumber = uint8_t(interface);
        // Entries are appended in call order, and the search answers this index, not the setting
        // number: setting 2 added second is alternateIndex 1.
        USBAlternateInfo& alt = entry.alternates[entry.alternateCount++];
        alt.bAlternateSetting = setting;
        alt.format.bNrChannels = channels;
        alt.format.bBitResolution = bits;
        for (uint32_t rate : rates) {
            alt.format.rates[alt.format.rateCount++] = rate;
        }
        alt.endpointCount = 1;
        // Bit 7 of the endpoint address gives the direction: 0x81 is IN, 0x01 is OUT.
        alt.endpoints[0] = {packetSize, endpoint, 0};
        return alt;
    }

    // The search itself takes discreteOnly before output, the reverse of this helper. Both are
    // bool, so a swap would compile.
    USBAlternateSearch find(uint32_t rate, uint32_t bits, uint32_t channels, bool output,
                            bool discreteOnly = true)
    {
        return USBDeviceInfo::findAlternate(*info, 0, rate, bits, channels, discreteOnly, output);
    }

    std::unique_ptr<USBDeviceInfo> info = std::make_unique<USBDeviceInfo>();
};

TEST_F(FindAlternate, FindsTheFirstFormatWithADataEndpointOfItsDirection)
{
    add(1, 1, 2, 16, {44100}, 0x81, 196);
    add(1, 2, 2, 24, {44100, 48000}, 0x02, 288);
    add(2, 1, 2, 24, {48000}, 0x83, 288);
    // The first alternate fails on bits, rate and direction, so the second one answers. For input
    // that second one is passed over because its endpoint is OUT, and interface 2 answers.
    USBAlternateSearch out = find(48000, 24, 2, true);
    ASSERT_TRUE(out.found);
    EXPECT_EQ(out.interfaceIndex, 1);
    EXPECT_EQ(out.alternateIndex, 1);
    EXPECT_EQ(out.rate, 48000u);
    USBAlternateSearch in = find(48000, 24, 2, false);
    ASSERT_TRUE(in.found);
    EXPECT_EQ(in.interfaceIndex, 2);
    EXPECT_FALSE(find(96000, 24, 2, false).found);
    // 16 bits and 48000 both occur, but not in the same alternate, which is what a match needs.
    EXPECT_FALSE(find(48000, 16, 2, false).found);
}

TEST_F(FindAlternate, AFeedbackEndpointAloneCarriesNoOutput)
{
    add(0, 1, 4, 24, {44100}, 0x81, 4);
    EXPECT_FALSE(find(44100, 24, 4, true).found);
    // With this pair the same unchanged entry answers an output search, although its only endpoint
    // is IN.
    info->idVendor = 0x0644;
    info->idProduct = 0x8017;
    USBAlternateSearch fixed = find(44100, 24, 4, true);
    ASSERT_TRUE(fixed.found);
    EXPECT_EQ(fixed.interfaceIndex, 0);
}

TEST_F(FindAlternate, RangesMatchOnlyWhenNotDiscreteOnly)
{
    // The rate list stays empty, so only the range can match, and its upper end of 96000 belongs
    // to it.
    USBAlternateInfo& alt = add(1, 1, 2, 16, {}, 0x01, 192);
    alt.format.continuous = 1;
    alt.format.minRate = 8000;
    alt.format.maxRate = 96000;
    EXPECT_FALSE(find(48000, 16, 2, true, true).found);
    EXPECT_TRUE(find(48000, 16, 2, true, false).found);
    EXPECT_TRUE(find(96000, 16, 2, true, false).found);
    EXPECT_FALSE(find(96001, 16, 2, true, false).found);
}

TEST_F(FindAlternate, BulkFamilyInputsAreSearchedOnInterfaceOneOnly)
{
    info->idVendor = 0x0A4A;
    info->idProduct = 0x0003;
    add(0, 1, 2, 24, {48000}, 0x81, 512);
    EXPECT_FALSE(find(48000, 24, 2, false).found);
    // The equal format on interface 0 is still there, so an answer of 1 shows that it is passed
    // over, not just found later.
    add(1, 1, 2, 24, {48000}, 0x82, 512);
    EXPECT_EQ(find(48000, 24, 2, false).interfaceIndex, 1);
}

// The record may come from another process: no count takes the search outside it.
TEST_F(FindAlternate, CountsBeyondTheRecordsLimitsAreBounded)
{
    add(1, 1, 2, 24, {48000}, 0x01, 288);
    // The stated counts are far larger than what was filled in; the real match in the first
    // entries must still be found.
    info->configurationCount = 200;
    info->configurations[0].interfaceCount = 255;
    info->configurations[0].interfaces[1].alternateCount = 255;
    info->configurations[0].interfaces[1].alternates[0].format.rateCount = 255;
    info->configurations[0].interfaces[1].alternates[0].endpointCount = 255;
    EXPECT_TRUE(find(48000, 24, 2, true).found);
    // Index 4 lies below the stated count of 200, so a check against that count alone would let it
    // pass.
    EXPECT_FALSE(USBDeviceInfo::findAlternate(*info, 4, 48000, 24, 2, true, true).found);
}

} // namespace
