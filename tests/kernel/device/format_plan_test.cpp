// What a format request becomes, and whether the device takes it as a new rate in place, a
// restart or a reset.
#include <gtest/gtest.h>

#include "tests/kernel/device/device_fixture.h"

namespace {

// Each row of the table puts a device on one format, asks it to plan a change to another, and
// states the kind of change and the planned format that should come back. A single parameterized
// test runs the rows, each with a world and a device of its own. The starting point is this
// format: 44100 Hz, two inputs and two outputs at 24 bits, configuration 0. A row therefore tests
// just the fields in which its request differs from it.
constexpr StreamFormat kCurrent{44100, 2, 2, 24, 24, 0};

struct PlanCase {
    const char* name;
    UsbId id;
    StreamFormat requested;
    // Stays 0 in the rows that do not involve a digital input's rate.
    ULONG measuredDigitalRate;
    FormatChange change;
    StreamFormat next; // when the change is not None
};

// Some requests come out altered. With no inputs, an input resolution of 8 is let through and
// planned as the outputs' 24. A request for 96000 with 48000 measured plans 48000, while a
// measured 44100 equals the current rate and leaves nothing to change.
const PlanCase kPlanCases[] = {
    {"RateOfZeroIsIgnored", {0x1234, 1}, {0, 2, 2, 24, 24, 0}, 0, FormatChange::None, {}},
    {"MoreThan32InputsAreIgnored",
     {0x1234, 1},
     {48000, 33, 2, 24, 24, 0},
     0,
     FormatChange::None,
     {}},
    {"MoreThan32OutputsAreIgnored",
     {0x1234, 1},
     {48000, 2, 0xFFFFFFFF, 24, 24, 0},
     0,
     FormatChange::None,
     {}},
    {"TheCurrentFormatIsIgnored", {0x1234, 1}, kCurrent, 0, FormatChange::None, {}},
    {"ResolutionWithoutByteSizeIsIgnored",
     {0x1234, 1},
     {44100, 2, 2, 18, 24, 0},
     0,
     FormatChange::None,
     {}},
    {"ResolutionOfADirectionWithoutChannelsIsNotChecked",
     {0x1234, 1},
     {44100, 0, 2, 8, 24, 0},
     0,
     FormatChange::Restart,
     {44100, 0, 2, 24, 24, 0}},
    {"NoOutputsTakeTheInputResolution",
     {0x1234, 1},
     {44100, 2, 0, 16, 8, 0},
     0,
     FormatChange::Restart,
     {44100, 2, 0, 16, 16, 0}},
    {"NewRateRestarts",
     {0x1234, 1},
     {48000, 2, 2, 24, 24, 0},
     0,
     FormatChange::Restart,
     {48000, 2, 2, 24, 24, 0}},
    {"NewRateGoesInPlaceWhereTheDeviceAllows",
     {0x0499, 0x1004},
     {48000, 2, 2, 24, 24, 0},
     0,
     FormatChange::RateInPlace,
     {48000, 2, 2, 24, 24, 0}},
    {"NewChannelsRestartEvenThere",
     {0x0499, 0x1004},
     {48000, 2, 4, 24, 24, 0},
     0,
     FormatChange::Restart,
     {48000, 2, 4, 24, 24, 0}},
    {"NewConfigurationResets",
     {0x1234, 1},
     {44100, 2, 2, 24, 24, 1},
     0,
     FormatChange::Reset,
     {44100, 2, 2, 24, 24, 1}},
    {"SomeProductsResetForAnyChange",
     {0x0DBA, 0x1000},
     {48000, 2, 2, 24, 24, 0},
     0,
     FormatChange::Reset,
     {48000, 2, 2, 24, 24, 0}},
    {"DigitalInputRateWins",
     {0x0A4A, 0x5B01},
     {96000, 2, 2, 24, 24, 0},
     48000,
     FormatChange::Restart,
     {48000, 2, 2, 24, 24, 0}},
    {"DigitalRateEqualToTheCurrentIsNoChange",
     {0x0A4A, 0x5B01},
     {48000, 2, 2, 24, 24, 0},
     44100,
     FormatChange::None,
     {}},
    {"LenientDevicesIgnoreTheDigitalRate",
     {0x0644, 0x800E},
     {96000, 2, 2, 24, 24, 0},
     48000,
     FormatChange::Restart,
     {96000, 2, 2, 24, 24, 0}},
};

// Compares field by field, so a field added to StreamFormat goes unnoticed by these tests until it
// is added here.
bool operator==(const StreamFormat& a, const StreamFormat& b)
{
    return a.Frequency == b.Frequency && a.InChannels == b.InChannels &&
           a.OutChannels == b.OutChannels && a.InResolution == b.InResolution &&
           a.OutResolution == b.OutResolution && a.Configuration == b.Configuration;
}

class FormatPlan : public ::testing::TestWithParam<PlanCase> {
protected:
    // As a fixture member it outlives the device, which is local to the test body.
    kxsim::World world;
};

TEST_P(FormatPlan, RequestBecomesAFormatAndAWayToTakeIt)
{
    const PlanCase& c = GetParam();
    DevicePtr device = makeDevice(c.id.idVendor, c.id.idProduct);
    *device->currentFormat() = kCurrent;
    device->clockSettings()->measuredDigitalRate = c.measuredDigitalRate;
    StreamFormat next{};
    EXPECT_EQ(device->planFormatChange(c.requested, next), c.change);
    if (c.change != FormatChange::None) {
        EXPECT_TRUE(next == c.next);
    }
    EXPECT_TRUE(*device->currentFormat() == kCurrent); // planning changes nothing
}

// The row's name becomes the end of the test's name, so it must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, FormatPlan, ::testing::ValuesIn(kPlanCases),
                         [](const auto& row) { return std::string(row.param.name); });

} // namespace
