// The device proxy's choices: supported rates, the stream format within the USB bandwidth, the
// remembered format of a rate, display names and the input-monitor switch.
#include "asio/driver/device_proxy.h"

#include "../../support/asio_device_double.h"

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr char kKey[] = "SOFTWARE\\ASIO\\Proxy\\Settings";
constexpr char kKernelKey[] = "\\REGISTRY\\Machine\\SOFTWARE\\ASIO\\Proxy\\Settings";

// A proxy with a description and settings given by the test, and a mixer layout it keeps.
class TestProxy : public KxDeviceProxy {
public:
    explicit TestProxy(const USBDeviceInfo& info, StreamFormat current = {48000, 2, 2, 24, 24, 0})
        : KxDeviceProxy(0x1000)
    {
        mInfo = info;
        settings.format = current;
        mProductName.assign("Stored");
    }

    bool getMixerLayout(UacMixerLayout& out) override
    {
        out = layout;
        return true;
    }
    bool setMixerLayout(UacMixerLayout& in) override
    {
        layout = in;
        return true;
    }
    bool open(bool) override { return true; }
    bool isOpen(bool) override { return true; }
    HANDLE handle() override { return nullptr; }
    uint32_t countClientFiles() override { return 0; }
    uint32_t getFileCount() override { return 0; }
    int32_t readStatusByte(uint8_t*) override { return 0; }
    int32_t hubLevels() override { return 0; }
    bool getDeviceSettings(DeviceSettings& out) override
    {
        out = settings;
        return true;
    }

    void atHighSpeed() { mHighSpeed = true; }

    DeviceSettings settings{};
    UacMixerLayout layout{};
};

// Two formats per side at 48 kHz: 2 and 8 channels of 24 bits.
USBDeviceInfo twoAndEightChannels()
{
    USBDeviceInfo info = asiotest::describeDevice(0x1234, 0x0001, 2, 2, 24, {44100, 48000});
    for (uint32_t side = 1; side <= 2; ++side) {
        USBInterfaceInfo& intf = info.configurations[0].interfaces[side];
        intf.alternateCount = 2;
        intf.alternates[1] = intf.alternates[0];
        intf.alternates[1].format.bNrChannels = 8;
        intf.alternates[1].format.rateCount = 1;
        intf.alternates[1].format.rates[0] = 48000;
    }
    return info;
}

void remember(kxsim::World& world, uint32_t rate, uint32_t inputs, uint32_t outputs, uint32_t bits)
{
    std::string key = std::string(kKernelKey) + "\\Last_" + std::to_string(rate);
    world.registry().setDword(key, "IN_CHA", inputs);
    world.registry().setDword(key, "IN_RES", bits);
    world.registry().setDword(key, "OUT_CHA", outputs);
    world.registry().setDword(key, "OUT_RES", bits);
    world.registry().setDword(key, "CONFIG", 0);
}

TEST(FormatChoice, RateIndexesAndBandwidthFollowTheirTables)
{
    EXPECT_EQ(indexFromRate(22050), 1u);
    EXPECT_EQ(indexFromRate(192000), 6u);
    EXPECT_EQ(rateFromIndex(7), 44100u);
    EXPECT_EQ(rateFromIndex(3), 88200u);
    EXPECT_EQ(formatBandwidth(2, 2, 1, false), 288u); // 2 x 3 bytes x 48
    EXPECT_EQ(formatBandwidth(2, 2, 7, false), 1152u);
    EXPECT_EQ(formatBandwidth(5, 3, 0, true), 708u); // 4 bytes x 177
    EXPECT_EQ(formatBandwidth(7, 0, 0, false), 800u);
    EXPECT_EQ(formatBandwidth(0, 4, 0, true), 24552u);
}

TEST(FormatChoice, TheBestFormatFitsTheFullSpeedBandwidthAndKeepsTheChannels)
{
    kxsim::World world;
    TestProxy proxy(twoAndEightChannels());
    AsioRegistry key(kKey);
    EXPECT_TRUE(proxy.supportsSampleRate(48000));
    EXPECT_FALSE(proxy.supportsSampleRate(96000));
    bool changed = true;
    StreamFormat format{};
    ASSERT_TRUE(proxy.chooseStreamFormat(48000, changed, format, key));
    EXPECT_FALSE(changed);
    EXPECT_EQ(format.InChannels, 2u);
    EXPECT_EQ(format.OutChannels, 2u);
    EXPECT_EQ(format.InResolution, 24u);
}

TEST(FormatChoice, ARememberedFormatIsTakenOnlyWhenTheDeviceOffersIt)
{
    kxsim::World world;
    TestProxy proxy(twoAndEightChannels(), {44100, 2, 2, 24, 24, 0});
    AsioRegistry key(kKey);
    struct Case {
        uint32_t inputs;
        uint32_t outputs;
        uint32_t expectedInputs;
    } cases[] = {{8, 0, 8}, {6, 2, 2}, {40, 2, 2}, {0, 8, 0}};
    for (const Case& c : cases) {
        remember(world, 48000, c.inputs, c.outputs, 24);
        bool changed = false;
        StreamFormat format{};
        ASSERT_TRUE(proxy.chooseStreamFormat(48000, changed, format, key)) << c.inputs;
        EXPECT_EQ(format.InChannels, c.expectedInputs) << c.inputs;
    }
}

TEST(FormatChoice, ALoneSixteenBitOutputGetsNoFormatUnlessRemembered)
{
    kxsim::World world;
    TestProxy proxy(asiotest::describeDevice(0x1234, 0x0001, 1, 0, 16, {44100}),
                    {44100, 0, 1, 16, 16, 0});
    AsioRegistry key(kKey);
    bool changed = false;
    StreamFormat format{};
    EXPECT_FALSE(proxy.chooseStreamFormat(44100, changed, format, key));
    remember(world, 44100, 0, 1, 16);
    EXPECT_TRUE(proxy.chooseStreamFormat(44100, changed, format, key));
    EXPECT_EQ(format.OutChannels, 1u);
}

TEST(FormatChoice, FixedRateProductsOfferExactlyTheirRates)
{
    kxsim::World world;
    TestProxy proxy(asiotest::describeDevice(0x0A92, 0x0111, 2, 2, 24, {44100}));
    for (uint32_t rate : {44100u, 48000u, 88200u, 96000u})
        EXPECT_TRUE(proxy.supportsSampleRate(rate)) << rate;
    EXPECT_FALSE(proxy.supportsSampleRate(32000));
    EXPECT_FALSE(proxy.supportsSampleRate(192000));
}

// At high speed the q48 interface keeps its format at a new rate, but each rate band has a channel
// count of its own; the current count at another band would name a format the device lacks.
TEST(FormatChoice, TheQ48InterfaceTakesTheChannelCountOfTheNewRatesBand)
{
    kxsim::World world;
    TestProxy proxy(asiotest::describeDevice(0x0A4A, 0xD064, 16, 16, 24,
                                             {44100, 48000, 88200, 96000, 176400, 192000}),
                    {96000, 16, 16, 24, 24, 0});
    proxy.atHighSpeed();
    AsioRegistry key(kKey);
    struct Case {
        uint32_t rate;
        uint32_t channels;
    } cases[] = {{44100, 32}, {48000, 32}, {88200, 16}, {96000, 16}, {176400, 8}, {192000, 8}};
    for (const Case& c : cases) {
        bool changed = false;
        StreamFormat format{};
        ASSERT_TRUE(proxy.chooseStreamFormat(c.rate, changed, format, key)) << c.rate;
        EXPECT_EQ(format.Frequency, c.rate);
        EXPECT_EQ(format.InChannels, c.channels) << c.rate;
        EXPECT_EQ(format.OutChannels, c.channels) << c.rate;
        EXPECT_EQ(format.InResolution, 24u);
        EXPECT_EQ(changed, c.channels != 16) << c.rate;
    }
}

TEST(DeviceNames, ADisplayNameReplacesTheStoredOne)
{
    kxsim::World world;
    TestProxy proxy(asiotest::describeDevice(0x0CCD, 0x0028, 2, 2, 24, {44100}));
    KxDeviceDescription description{};
    proxy.describe(description);
    EXPECT_STREQ(description.productName, "Stored");
    EXPECT_STREQ(proxy.productName().c_str(), "Solvane 5.1");
    EXPECT_STREQ(proxy.vendorName().c_str(), "Gorvath");
    proxy.describe(description);
    EXPECT_STREQ(description.productName, "Solvane 5.1");
    EXPECT_EQ(description.idVendor, 0x0CCD);
}

TEST(InputMonitor, TheSwitchIsWrittenInTheProductsOwnSense)
{
    kxsim::World world;
    struct Case {
        uint16_t pid;
        bool on;
        uint32_t written;
    } cases[] = {{0x4040, true, 0}, {0x4040, false, 0xC0}, {0x4041, true, 1}, {0x4041, false, 0}};
    for (const Case& c : cases) {
        TestProxy proxy(asiotest::describeDevice(0x0A4E, c.pid, 2, 2, 24, {44100}));
        EXPECT_FALSE(proxy.canInputMonitor());
        proxy.layout.monitoringSwitchPresent = 1;
        proxy.layout.InputMonitoringASIOControlled = 1;
        proxy.layout.InputMonitoringOn = 0x5500;
        ASSERT_TRUE(proxy.canInputMonitor());
        proxy.setInputMonitor(3, c.on);
        EXPECT_EQ(proxy.layout.InputMonitoringOn, 0x5500 | c.written) << c.pid << c.on;
    }
}

} // namespace
