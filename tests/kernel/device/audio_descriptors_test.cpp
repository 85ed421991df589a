// Type I format descriptors: reading, editing and summarising, always inside their buffer.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "kernel/device/audio_descriptors.h"
#include "kxsim/world.h"

namespace {

// Fills one streaming descriptor, either through the build calls or by parsing raw bytes, edits it
// where the case needs that, and then checks its bytes, getters and summary. Each test starts with
// a new descriptor, held by a pointer whose deleter calls destroy() instead of delete. The last
// test also parses a control descriptor of 200 bytes.
struct Destroy {
    void operator()(KeObject* object) const { object->destroy(); }
};

class TypeIFormat : public ::testing::Test {
protected:
    USBFormatInfo summary(UsbId device = {}) const
    {
        USBFormatInfo info{};
        desc->fillFormatInfo(info, device);
        return info;
    }
    std::vector<uint32_t> rates(const USBFormatInfo& info) const
    {
        return std::vector<uint32_t>(info.rates, info.rates + info.rateCount);
    }
    // The vector is gone once this returns, so what a test reads later comes from the descriptor's
    // own copy. A failed ASSERT_TRUE leaves just this helper; the calling test runs on.
    void parseBytes(std::vector<uint8_t> bytes)
    {
        KeByteReader reader(bytes.data(), ULONG(bytes.size()));
        ASSERT_TRUE(desc->parse(reader));
        EXPECT_EQ(reader.remaining(), 0u);
    }

    kxsim::World world;
    std::unique_ptr<USBAudioStreamingDesc, Destroy> desc{new USBAudioStreamingDesc()};
};

TEST_F(TypeIFormat, BuiltFromAMaskListsEveryRateInAscendingOrder)
{
    desc->buildTypeI(2, 24);
    desc->addRatesFromMask(0x1FF);
    // Eight fixed bytes plus three for each of the nine rates: 8 + 9 * 3 = 35.
    EXPECT_EQ(desc->bytes()[0], 35);
    EXPECT_EQ(desc->getRateCount(), 9);
    EXPECT_EQ(desc->bytes()[5], 3);
    EXPECT_EQ(rates(summary()), (std::vector<uint32_t>{32000, 44100, 48000, 88200, 96000, 176400,
                                                       192000, 352800, 384000}));
}

TEST_F(TypeIFormat, SubframeSizeFollowsTheResolution)
{
    // Bits round up to whole bytes, so 20 takes 3; 33 no longer fits four bytes and gets 0.
    for (auto [bits, size] : {std::pair{8, 1}, {16, 2}, {20, 3}, {24, 3}, {32, 4}, {33, 0}}) {
        desc->buildTypeI(2, UCHAR(bits));
        EXPECT_EQ(desc->bytes()[5], size) << bits << " bits";
    }
}

TEST_F(TypeIFormat, AClearedRateStaysInTheListAsZero)
{
    parseBytes({17, 0x24, 2, 1, 2, 2, 16, 3, 0x44, 0xAC, 0, 0x80, 0xBB, 0, 0x00, 0x77, 1});
    // Zeroing 48000 in place keeps 96000 at index 2, so indexes taken before the edit still hold.
    desc->clearRate(1);
    USBFormatInfo info = summary();
    EXPECT_EQ(rates(info), (std::vector<uint32_t>{44100, 0, 96000}));
    EXPECT_EQ(info.rateCount, 3);
}

TEST_F(TypeIFormat, AContinuousRangeHasBoundsAndNoList)
{
    // A rate count of 0 marks a range: two three-byte bounds follow, low byte first, so 0x40,
    // 0x1F, 0 is 0x1F40 = 8000.
    parseBytes({14, 0x24, 2, 1, 2, 2, 16, 0, 0x40, 0x1F, 0, 0x00, 0x77, 1});
    USBFormatInfo info = summary();
    EXPECT_EQ(info.continuous, 1);
    EXPECT_EQ(info.rateCount, 0);
    EXPECT_EQ(info.minRate, 8000u);
    EXPECT_EQ(info.maxRate, 96000u);
    EXPECT_EQ(desc->getRate(0), 0u);
}

TEST_F(TypeIFormat, AWipedDescriptorIsNoFormat)
{
    desc->buildTypeI(2, 16);
    desc->addRate(48000);
    desc->clear();
    EXPECT_FALSE(desc->isTypeI());
    EXPECT_EQ(desc->getChannels(), 0);
    EXPECT_EQ(desc->getBits(), 0);
    EXPECT_EQ(desc->getRate(0), 0u);
}

TEST_F(TypeIFormat, TheSummaryKeepsSixteenOfTwentyRates)
{
    desc->buildTypeI(2, 16);
    for (uint32_t i = 0; i < 20; ++i) {
        desc->addRate(8000 + i);
    }
    USBFormatInfo info = summary();
    EXPECT_EQ(info.rateCount, 16);
    EXPECT_EQ(info.rates[15], 8015u);
}

TEST_F(TypeIFormat, TwoProductsSummariseWithTheirFixedRates)
{
    desc->buildTypeI(2, 16);
    desc->addRate(96000);
    // For these two ids the descriptor's 96000 is ignored; product 0x1001 gets the descriptor's
    // own list.
    EXPECT_EQ(rates(summary({0x0926, 0x0100})), (std::vector<uint32_t>{32000, 44100, 48000}));
    EXPECT_EQ(rates(summary({0x0DBA, 0x1000})), (std::vector<uint32_t>{44100, 48000}));
    EXPECT_EQ(rates(summary({0x0DBA, 0x1001})), (std::vector<uint32_t>{96000}));
}

// A descriptor may claim 255 rates in a few bytes: nothing reads or writes past the buffer.
TEST_F(TypeIFormat, RateCountsThatOverstateStayInsideTheBuffer)
{
    // Length 11 leaves room for one rate after the eight fixed bytes, so index 1 already reads as
    // 0.
    parseBytes({11, 0x24, 2, 1, 2, 2, 16, 255, 0x80, 0xBB, 0});
    EXPECT_EQ(desc->getRate(0), 48000u);
    EXPECT_EQ(desc->getRate(1), 0u);
    EXPECT_EQ(desc->getRate(200), 0u);
    desc->clearRate(200);
    EXPECT_EQ(summary().rateCount, 16);

    desc->buildTypeI(2, 16);
    int added = 0;
    // The cap of 1000 ends the loop should addRate never report a full list.
    while (desc->addRate(44100) && added < 1000) {
        ++added;
    }
    EXPECT_EQ(added, int(USBAudioStreamingDesc::kMaxRates));
    EXPECT_EQ(desc->getRate(USBAudioStreamingDesc::kMaxRates - 1), 44100u);
}

TEST_F(TypeIFormat, OnlyClassSpecificDescriptorsAreTaken)
{
    std::vector<uint8_t> endpoint = {7, 5, 0x81, 1, 0, 1, 1};
    KeByteReader reader(endpoint.data(), ULONG(endpoint.size()));
    EXPECT_FALSE(desc->parse(reader));
    // A refused descriptor leaves the reader where it was, so the same bytes can still be offered
    // to another parser.
    EXPECT_EQ(reader.remaining(), endpoint.size());

    std::unique_ptr<USBAudioControlDesc, Destroy> control(new USBAudioControlDesc());
    std::vector<uint8_t> large(200, 0x11);
    large[0] = 200;
    large[1] = 0x24;
    KeByteReader big(large.data(), ULONG(large.size()));
    EXPECT_TRUE(control->parse(big));
    EXPECT_EQ(big.remaining(), 0u);
    EXPECT_EQ(control->bytes()[127], 0x11);
}

} // namespace
