// The "USB" and "ASIO" tabs worked through the host's control-panel call: what a device offers,
// the fall-backs, the bandwidth guard, the tied layouts of 0A4A:D064, and the latency display.
#include "../driver/asio_host.h"

#include "kxsim/win32_ui.h"

namespace asiotest {
namespace {

using namespace kxsim::win32;

HWND dialog()
{
    for (HWND window : findWindows(nullptr, ""))
        if (textOf(window).rfind("ASIO-USB Control Panel", 0) == 0)
            return window;
    return nullptr;
}

HWND page(const char* name)
{
    return findWindow(dialog(), "", name);
}

HWND usb(const char* text)
{
    return findWindow(page("USB"), "", text);
}

// Combos of the USB tab in the order they are made: device, output, configuration, input.
HWND usbCombo(int index)
{
    return findWindow(page("USB"), "COMBOBOX", "", index);
}

void closePanel()
{
    click(findWindow(dialog(), "BUTTON", "Close"));
}

using DevicesPaneTest = AsioHostTest;

TEST_F(DevicesPaneTest, AStereoOutputDeviceOffersOnlyWhatItsDescriptionHolds)
{
    DeviceDouble answers = standardDevice();
    answers.info = describeDevice(0x1234, 0x0001, 2, 0, 24, {44100, 48000});
    answers.settings.format = {44100, 0, 2, 24, 24, 0};
    bus.plug(answers);
    driver = createDriver();
    driver->init(nullptr);
    whenWaiting([] {
        EXPECT_TRUE(isUsable(usb("44.1 kHz")));
        EXPECT_TRUE(isUsable(usb("48 kHz")));
        EXPECT_FALSE(isUsable(usb("32 kHz")));
        EXPECT_FALSE(isUsable(usb("96 kHz")));
        EXPECT_TRUE(isUsable(usb("24 Bit")));
        EXPECT_FALSE(isUsable(usb("16 Bit")));
        EXPECT_EQ(itemsOf(usbCombo(1)), (std::vector<std::string>{"1+2"}));
        EXPECT_FALSE(isUsable(usbCombo(1)));
        EXPECT_TRUE(isChecked(usb("Output")));
        EXPECT_FALSE(isUsable(usb("Output")));
        EXPECT_TRUE(isChecked(usb("44.1 kHz")));
        closePanel();
    });
    EXPECT_EQ(driver->controlPanel(), ASE_OK);
}

TEST_F(DevicesPaneTest, ChoosingResolutionAndChannelsAndClosingSetsThatFormat)
{
    DeviceDouble answers = standardDevice();
    answers.info = describeDevice(0x1234, 0x0001, 2, 2, 16, {44100, 48000});
    answers.settings.format = {44100, 2, 2, 16, 16, 0};
    DeviceDouble& device = bus.plug(answers);
    driver = createDriver();
    driver->init(nullptr);
    whenWaiting([] {
        EXPECT_TRUE(isChecked(usb("16 Bit")));
        click(usb("Input")); // switches the input off
        closePanel();
    });
    EXPECT_EQ(driver->controlPanel(), ASE_OK);
    ASSERT_EQ(device.formatsSet.size(), 1u);
    EXPECT_EQ(device.formatsSet[0].InChannels, 0u);
    EXPECT_EQ(device.formatsSet[0].OutChannels, 2u);
    EXPECT_EQ(device.formatsSet[0].OutResolution, 16u);
    EXPECT_TRUE(driverObject().isResetPending());
}

TEST_F(DevicesPaneTest, AnotherResolutionChosenAndClosedIsSetForBothDirectionsWithAReset)
{
    DeviceDouble answers = standardDevice();
    for (USBInterfaceInfo* intf : {&answers.info.configurations[0].interfaces[1],
                                   &answers.info.configurations[0].interfaces[2]}) {
        intf->alternates[1] = intf->alternates[0];
        intf->alternates[1].bAlternateSetting = 2;
        intf->alternates[1].format.bBitResolution = 16;
        intf->alternateCount = 2;
    }
    DeviceDouble& device = bus.plug(answers);
    driver = createDriver();
    driver->init(nullptr);
    bool offered24 = false;
    whenWaiting([&] {
        offered24 = isChecked(usb("24 Bit"));
        EXPECT_TRUE(click(usb("16 Bit")));
        closePanel();
    });
    EXPECT_EQ(driver->controlPanel(), ASE_OK);
    EXPECT_TRUE(offered24);
    ASSERT_EQ(device.formatsSet.size(), 1u);
    const StreamFormat& set = device.formatsSet[0];
    EXPECT_EQ(set.Frequency, 44100u);
    EXPECT_EQ(set.InChannels, 2u);
    EXPECT_EQ(set.OutChannels, 2u);
    EXPECT_EQ(set.InResolution, 16u);
    EXPECT_EQ(set.OutResolution, 16u);
    EXPECT_TRUE(driverObject().isResetPending());
}

// 3 x 48000 x 8 / 1000 = 1152 bytes per ms: above the 864 of full speed, far below high speed's.
TEST_F(DevicesPaneTest, SwitchingOnADirectionBeyondTheFullSpeedBudgetSwitchesTheOtherOff)
{
    for (bool highSpeed : {false, true}) {
        DeviceDouble answers = standardDevice(0x1234, highSpeed ? 2 : 1);
        answers.info = describeDevice(0x1234, highSpeed ? 2 : 1, 4, 4, 24, {48000});
        answers.settings.format = {48000, 0, 4, 24, 24, 0};
        answers.highSpeed = highSpeed;
        DeviceDouble& device = bus.plug(answers);
        release();
        driver = createDriver();
        driver->init(nullptr);
        bool outputOn = !highSpeed, inputOn = false;
        whenWaiting([&] {
            click(usb("Input"));
            outputOn = isChecked(usb("Output"));
            inputOn = isChecked(usb("Input"));
            closePanel();
        });
        EXPECT_EQ(driver->controlPanel(), ASE_OK);
        EXPECT_EQ(outputOn, highSpeed) << "high speed " << highSpeed;
        EXPECT_TRUE(inputOn);
        release();
        bus.unplug(device);
    }
}

TEST_F(DevicesPaneTest, TheTiedLayoutsOfTheThirtyTwoChannelDeviceFollowRateAndCount)
{
    DeviceDouble answers = standardDevice(0x0A4A, 0xD064);
    answers.highSpeed = true;
    answers.settings.format = {44100, 32, 32, 24, 24, 0};
    DeviceDouble& device = bus.plug(answers);
    driver = createDriver();
    driver->init(nullptr);
    std::vector<std::string> outputs;
    int outputAt96 = -1, inputAt96 = -1;
    bool rate48 = false, no32k = false;
    whenWaiting([&] {
        outputs = itemsOf(usbCombo(1));
        no32k = !isUsable(usb("32 kHz")) && isChecked(usb("24 Bit"));
        click(usb("96 kHz"));
        outputAt96 = selectionOf(usbCombo(1));
        inputAt96 = selectionOf(usbCombo(3));
        chooseItem(usbCombo(1), 2); // "32 channels" at 96 kHz
        rate48 = isChecked(usb("48 kHz"));
        closePanel();
    });
    EXPECT_EQ(driver->controlPanel(), ASE_OK);
    EXPECT_EQ(outputs, (std::vector<std::string>{"8 channels", "16 channels", "32 channels"}));
    EXPECT_TRUE(no32k);
    EXPECT_EQ(outputAt96, 1); // 16 channels in both directions at 96 kHz
    EXPECT_EQ(inputAt96, 1);
    EXPECT_TRUE(rate48);
    ASSERT_EQ(device.formatsSet.size(), 1u);
    EXPECT_EQ(device.formatsSet[0].Frequency, 48000u);
    EXPECT_EQ(device.formatsSet[0].OutChannels, 32u);
    EXPECT_EQ(device.formatsSet[0].InChannels, 32u);
}

TEST_F(DevicesPaneTest, TheAsioTabShowsLatenciesAndSetsThePriorityAtOnce)
{
    DeviceDouble& device = bus.plug(standardDevice());
    driver = createDriver();
    driver->init(nullptr);
    setPriorityClassOfHost(REALTIME_PRIORITY_CLASS);
    std::string shownPriority, output;
    whenWaiting([&] {
        HWND asio = page("ASIO");
        HWND priority = findWindow(asio, "COMBOBOX", "", 0);
        shownPriority = itemsOf(priority)[selectionOf(priority)];
        chooseTab(findWindow(dialog(), "SysTabControl32", ""), 1);
        chooseItem(priority, 4);
        output = textOf(findWindow(asio, "STATIC", "", 1));
        chooseItem(findWindow(asio, "COMBOBOX", "", 1), 5); // "Relaxed"
        closePanel();
    });
    EXPECT_EQ(driver->controlPanel(), ASE_OK);
    EXPECT_EQ(shownPriority, "Normal");
    EXPECT_EQ(GetPriorityClass(GetCurrentProcess()), static_cast<DWORD>(HIGH_PRIORITY_CLASS));
    KxLatencies latencies = driverObject().computeLatencies(4, 44100);
    EXPECT_EQ(output, "Output latency: " + std::to_string(latencies.output) + " samples / " +
                          std::to_string(latencies.output * 1000 / 44100) + " ms");
    EXPECT_EQ(manager().performanceMode(), 6u);
    EXPECT_EQ(device.performanceMode, 6u); // sent when the panel closed
    EXPECT_TRUE(driverObject().isResetPending());
}

} // namespace
} // namespace asiotest
