// The driver's name from its slot, and the deletion of the settings tree during an installation.
#include "kernel/frame/driver_entry.h"
#include "shared/driver_name.h"

#include "kxsim/world.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

KxDriverNameSlot slotNamed(const std::string& name)
{
    KxDriverNameSlot slot{};
    std::memcpy(slot.mStart, KX_DRIVER_NAME_START_MARKER, KX_DRIVER_NAME_MARKER_BYTES);
    std::memcpy(slot.mStop, KX_DRIVER_NAME_STOP_MARKER, KX_DRIVER_NAME_MARKER_BYTES);
    std::memset(slot.mName, 0, KX_DRIVER_NAME_BYTES);
    std::memcpy(slot.mName, name.data(), std::min<size_t>(name.size(), KX_DRIVER_NAME_BYTES));
    return slot;
}

struct NameCase {
    std::string slotName;
    std::string expected;
};

class DriverName : public ::testing::TestWithParam<NameCase> {};

TEST_P(DriverName, BothCopiesHoldTheNameOfTheSlot)
{
    KxDriverNameSlot slot = slotNamed(GetParam().slotName);
    char name[KX_DRIVER_NAME_BYTES];
    wchar_t wide[KX_DRIVER_NAME_BYTES];
    kxMakeDriverName(slot, name, wide);
    EXPECT_EQ(std::string(name), GetParam().expected);
    for (size_t i = 0; i < KX_DRIVER_NAME_BYTES; ++i)
        EXPECT_EQ(wide[i], static_cast<wchar_t>(static_cast<unsigned char>(name[i]))) << i;
}

INSTANTIATE_TEST_SUITE_P(Slots, DriverName,
                         ::testing::Values(NameCase{std::string(32, '-'), "KZX-8 USB ASIO driver"},
                                           NameCase{"Studio Box", "Studio Box"},
                                           NameCase{std::string(32, 'x'), std::string(31, 'x')},
                                           NameCase{std::string(31, '-') + "y",
                                                    "KZX-8 USB ASIO driver"}));

TEST(DriverName, BuiltSlotGivesTheDefaultName)
{
    EXPECT_STREQ(getDriverName(), KX_DEFAULT_DRIVER_NAME);
    EXPECT_EQ(getDriverNameW()[0], L'K');
}

constexpr char kParameters[] =
    "\\REGISTRY\\Machine\\System\\CurrentControlSet\\SERVICES\\MERAVON_KZX8_USB\\Parameters";

TEST(SettingsTree, DeletedWithEveryLevelBelowIt)
{
    kxsim::World world{3};
    std::string parameters = kParameters;
    for (std::string device : {"_A4A_AA03", "_A4A_C0D1", "_644_8017"}) {
        world.registry().createKey(parameters + "\\" + device + "\\Mixer\\Layout");
        world.registry().setDword(parameters + "\\" + device, "SampleRate", 48000);
    }
    world.registry().setDword(parameters, "PerformanceMode", 2);

    deleteKeyTree(kServiceParametersKeyPath);

    EXPECT_FALSE(world.registry().exists(parameters));
    EXPECT_TRUE(world.registry().exists(
        "\\REGISTRY\\Machine\\System\\CurrentControlSet\\SERVICES\\MERAVON_KZX8_USB"));
}

TEST(SettingsTree, MissingKeyIsNoFailure)
{
    kxsim::World world{3};
    deleteKeyTree(L"\\REGISTRY\\Machine\\System\\Nowhere");
    EXPECT_FALSE(world.registry().exists("\\REGISTRY\\Machine\\System\\Nowhere"));
}

} // namespace
