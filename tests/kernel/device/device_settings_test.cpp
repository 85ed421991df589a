// The device settings and the mixer layout as the registry keeps them.
#include <gtest/gtest.h>

#include <string>

#include "kernel/device/device_settings_store.h"
#include "shared/version.h"
#include "tests/kernel/device/device_fixture.h"
#include "tests/support/device.h"

namespace {

const std::string kParameters =
    "\\REGISTRY\\Machine\\System\\CurrentControlSet\\SERVICES\\MERAVON_KZX8_USB\\Parameters";

// The service key exists once the driver is installed; its "Parameters" key may not yet.
class DeviceSettingsTest : public ::testing::Test {
protected:
    // Cutting the path at its last backslash leaves the service key itself. `Parameters` is not
    // created here, so a test that stores nothing starts as a fresh install does.
    DeviceSettingsTest() { registry().createKey(kParameters.substr(0, kParameters.rfind('\\'))); }
    kxsim::Registry& registry() { return world.registry(); }
    // Creates `Parameters` first, since the constructor leaves it out. Call it before `makeDevice`
    // for a value that the device should load as it is made.
    void setValue(const char* name, uint32_t value)
    {
        registry().createKey(kParameters);
        registry().setDword(kParameters, name, value);
    }
    // A missing value comes back as an empty optional, which equals no number, so comparing with a
    // default such as 0 also proves that the value was written. Pass `key` to look in a mixer
    // subkey.
    std::optional<uint32_t> value(const std::string& name, const std::string& key = kParameters)
    {
        return registry().dword(key, name);
    }

    kxsim::World world;
};

TEST_F(DeviceSettingsTest, AFreshInstallRunsAndSavesTheDefaults)
{
    DevicePtr device = makeDevice(0x1234, 0x0001);
    const DeviceSettings& s = device->settings();
    EXPECT_EQ(s.format.Frequency, 44100u);
    EXPECT_EQ(s.format.InChannels, 2u);
    EXPECT_EQ(s.format.OutChannels, 2u);
    EXPECT_EQ(s.format.InResolution, 16u);
    EXPECT_EQ(s.format.OutResolution, 16u);
    EXPECT_EQ(s.PerformanceMode, 4u);
    EXPECT_EQ(s.BufferSize, 256u);
    EXPECT_EQ(s.totalLatency, 1407u);
    EXPECT_TRUE(loggedLine(world, "deviceSettingsInit"));
    EXPECT_TRUE(loggedLine(world, "mDeviceSpecific.initDevSpec 1234 0001 0"));

    // The values above come from an empty registry. Saving must then write them out in full,
    // including the identity routing, in which entry 31 names channel 31.
    device->saveSettings();
    EXPECT_EQ(value("Frequency"), 44100u);
    EXPECT_EQ(value("InResolution"), 16u);
    EXPECT_EQ(value("PerformanceMode"), 4u);
    EXPECT_EQ(value("DigitalOutSelector"), 0u);
    EXPECT_EQ(value("ROUTING_IN_0"), 0u);
    EXPECT_EQ(value("ROUTING_OUT_31"), 31u);
    // No configuration has built a mixer layout yet.
    EXPECT_FALSE(registry().exists(kParameters + "\\_1234_1"));
}

TEST_F(DeviceSettingsTest, SettingsSurviveASaveAndALoad)
{
    {
        // The inner block ends the first device's life before the second is made, so what the
        // second one shows can only have come through the registry.
        DevicePtr device = makeDevice(0x0A4A, 0x5B01);
        // The fields are rate, input channels, output channels, input resolution and output
        // resolution, followed by one that this test doesn't check. Each differs from its default,
        // so a value that failed to load would be noticed.
        StreamFormat* format = device->currentFormat();
        *format = {96000, 6, 4, 24, 24, 0};
        device->settings().PerformanceMode = 2;
        device->clockSettings()->DigitalOutMode = 1;
        device->clockSettings()->DigitalOutSelector = 3;
        device->routingIn().map[0] = 5;
        device->routingOut().map[31] = 1;
        // The group and channel indexes become part of the value's name: `groups[2].volume[7]` on
        // the output side is stored as `Out2Volume7`.
        device->mixerLayout().out.groups[2].volume[7].current = -300;
        device->mixerLayout().in.groups[0].mute = 1;
        device->mixerLayout().sync.current = 2;
        device->mixerLayout().RoutingAccess = 7;
        device->saveSettings();
        // A configuration would have built the layout that the device saves with its settings.
        mixerLayoutSave(device->mixerLayout(), kParametersKeyPath, 0x0A4A, 0x5B01);
    }
    DevicePtr again = makeDevice(0x0A4A, 0x5B01);
    const DeviceSettings& s = again->settings();
    EXPECT_EQ(s.format.Frequency, 96000u);
    EXPECT_EQ(s.format.InChannels, 6u);
    EXPECT_EQ(s.format.OutChannels, 4u);
    EXPECT_EQ(s.format.InResolution, 24u);
    EXPECT_EQ(s.PerformanceMode, 2u);
    // Nothing here set the buffer size. It comes out as 128 for mode 2 at 96 kHz, where the
    // defaults, mode 4 at 44.1 kHz, give 256.
    EXPECT_EQ(s.BufferSize, 128u);
    EXPECT_EQ(s.clock.DigitalOutMode, 1u);
    EXPECT_EQ(s.clock.DigitalOutSelector, 3u);
    EXPECT_EQ(again->routingIn().map[0], 5);
    EXPECT_EQ(again->routingOut().map[31], 1);
    // The subkey is named after the vendor and product in hex without leading zeros, so 0x0A4A
    // becomes `A4A`. A negative volume is stored as its 32-bit two's complement: -300 is
    // 0xFFFFFED4.
    EXPECT_EQ(value("Out2Volume7", kParameters + "\\_A4A_5B01"), uint32_t(-300));

    // Loads into a zeroed layout, separate from both devices, so the nonzero fields checked below
    // must have been read from the key.
    UacMixerLayout layout{};
    mixerLayoutLoad(layout, kParametersKeyPath, 0x0A4A, 0x5B01);
    EXPECT_EQ(layout.loaded, 1u);
    EXPECT_EQ(layout.out.groups[2].volume[7].current, -300);
    EXPECT_EQ(layout.in.groups[0].mute, 1);
    EXPECT_EQ(layout.sync.current, 2);
    EXPECT_EQ(layout.RoutingAccess, 7u);
}

struct RegistryCase {
    // Becomes the suffix of the test's name, so it must be unique and hold only characters that
    // googletest accepts there; spaces and hyphens are out.
    const char* name;
    const char* value;
    uint32_t stored;
    // A plain function pointer, so the lambdas in the table can't capture. The field it reads need
    // not be the one that was stored: `ModeOutOfTable` stores `PerformanceMode` 9 and checks that
    // `BufferSize` is still 256.
    uint32_t (*read)(const DeviceSettings&);
    uint32_t expected;
};

class RegistryValues : public DeviceSettingsTest,
                       public ::testing::WithParamInterface<RegistryCase> {};

TEST_P(RegistryValues, ValuesOutOfRangeFallBackToTheirDefaults)
{
    const RegistryCase& c = GetParam();
    // Must come before `makeDevice`, which loads the settings while it builds the device.
    setValue(c.value, c.stored);
    DevicePtr device = makeDevice(0x1234, 0x0001);
    EXPECT_EQ(c.read(device->settings()), c.expected);
}

// The two channel cases mark the limit: 32 is kept, while 33 falls back to 2.
// `BufferSizeRecomputed` shows that a stored size is not used at all, since 77 gives way to 256.
INSTANTIATE_TEST_SUITE_P(
    Cases, RegistryValues,
    ::testing::Values(RegistryCase{"UsbOneModeFive", "USB1Mode", 5,
                                   [](const DeviceSettings& s) { return s.clock.USB1Mode; }, 0},
                      RegistryCase{"ClockSourceTwo", "ClockSource", 2,
                                   [](const DeviceSettings& s) { return s.clock.ClockSource; }, 0},
                      RegistryCase{"RateZero", "Frequency", 0,
                                   [](const DeviceSettings& s) { return s.format.Frequency; },
                                   44100},
                      RegistryCase{"InChannels33", "InChannels", 33,
                                   [](const DeviceSettings& s) { return s.format.InChannels; }, 2},
                      RegistryCase{"OutChannels32", "OutChannels", 32,
                                   [](const DeviceSettings& s) { return s.format.OutChannels; },
                                   32},
                      RegistryCase{"BufferSizeRecomputed", "BufferSize", 77,
                                   [](const DeviceSettings& s) { return s.BufferSize; }, 256},
                      RegistryCase{"ModeOutOfTable", "PerformanceMode", 9,
                                   [](const DeviceSettings& s) { return s.BufferSize; }, 256}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(DeviceSettingsTest, RoutingEntriesThatNameNoChannelFallBackToIdentity)
{
    // An entry that names no channel falls back to its own index, so 40 in entry 3 gives 3, and
    // the all-ones value in entry 4 gives 4 and is not taken as -1. Entry 5 holds a usable 9 and
    // keeps it.
    setValue("ROUTING_IN_3", 40);
    setValue("ROUTING_IN_4", 0xFFFFFFFF);
    setValue("ROUTING_IN_5", 9);
    DevicePtr device = makeDevice(0x1234, 0x0001);
    EXPECT_EQ(device->routingIn().map[3], 3);
    EXPECT_EQ(device->routingIn().map[4], 4);
    EXPECT_EQ(device->routingIn().map[5], 9);
}

TEST_F(DeviceSettingsTest, FixedFormatProductRunsAndSavesItsFormat)
{
    // The product's own format wins over the stored one in memory, and the save then overwrites
    // the stored values: `Frequency` goes from 96000 to 44100 in the registry too.
    setValue("Frequency", 96000);
    setValue("InResolution", 16);
    DevicePtr device = makeDevice(0x1ACC, 0x0049);
    EXPECT_EQ(device->settings().format.Frequency, 44100u);
    EXPECT_EQ(device->settings().format.InResolution, 24u);
    device->saveSettings();
    EXPECT_EQ(value("Frequency"), 44100u);
    EXPECT_EQ(value("OutResolution"), 24u);
}

TEST_F(DeviceSettingsTest, FixedClockProductsNeverSelectTheClock)
{
    // Both stored values are nonzero, so reading 0 shows that they were dropped for this product.
    setValue("ClockSource", 1);
    setValue("USB1Mode", 1);
    DevicePtr device = makeDevice(0x1210, 0x0018);
    EXPECT_EQ(device->settings().clock.ClockSource, 0u);
    EXPECT_EQ(device->settings().clock.USB1Mode, 0u);
}

TEST_F(DeviceSettingsTest, TheDriverSetupFlagKeepsTheDefaults)
{
    // Same product as in the fresh install test, but now with values stored. Getting 44100 and
    // mode 4 means that the registry was passed over.
    setValue("Frequency", 96000);
    setValue("PerformanceMode", 1);
    DevicePtr device = makeDevice(0x1234, 0x0001, false, 1, true);
    EXPECT_EQ(device->settings().format.Frequency, 44100u);
    EXPECT_EQ(device->settings().PerformanceMode, 4u);
}

TEST_F(DeviceSettingsTest, EveryStartReloadsButBuildsTheProductRecordOnce)
{
    DevicePtr device = makeDevice(0x0644, 0x8020);
    // Stored after the first start, so 48000 can only come from the reload. The log is cleared for
    // the same reason: an `initDevSpec` line found later would belong to the second start.
    setValue("Frequency", 48000);
    world.clearLog();
    std::vector<uint8_t> descriptor = deviceDescriptor(0x0644, 0x8020);
    // The reader is given a pointer into `descriptor`, so the vector has to stay alive and
    // unchanged until the call below returns.
    KeByteReader reader(descriptor.data(), ULONG(descriptor.size()));
    device->setDeviceDescriptor(reader);
    EXPECT_EQ(device->settings().format.Frequency, 48000u);
    EXPECT_FALSE(world.logContains("initDevSpec"));
    EXPECT_EQ(device->deviceSpecific().mMilliSecsWaitAfterConfigInitial, 150u);
}

TEST_F(DeviceSettingsTest, AMixerKeyOfAnotherVersionIsIgnored)
{
    std::string key = kParameters + "\\_A4A_5B01";
    registry().createKey(key);
    registry().setDword(key, "Version", KX_INTERFACE_VERSION - 1);
    registry().setDword(key, "RoutingAccess", 5);
    UacMixerLayout layout{};
    // 9 differs both from the stored 5 and from zero, so finding it afterwards shows that the load
    // neither read the key nor reset the layout.
    layout.RoutingAccess = 9;
    mixerLayoutLoad(layout, kParametersKeyPath, 0x0A4A, 0x5B01);
    EXPECT_EQ(layout.loaded, 0u);
    EXPECT_EQ(layout.RoutingAccess, 9u);
}

TEST_F(DeviceSettingsTest, AMeasuredDigitalRateBecomesTheRate)
{
    DevicePtr device = makeDevice(0x1234, 0x0001);
    device->clockSettings()->measuredDigitalRate = 96000;
    DeviceSettings copy{};
    // The call does more than fill the copy: the measured rate also replaces the device's own
    // 44100, as the second check shows.
    device->getDeviceSettings(&copy);
    EXPECT_EQ(copy.format.Frequency, 96000u);
    EXPECT_EQ(device->currentFormat()->Frequency, 96000u);
}

} // namespace
