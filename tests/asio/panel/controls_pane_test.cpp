// The "Controls" tab: mixer changes reach the device at once as the whole record, and the tab
// follows the devices that come and go while the panel is open.
#include "../driver/asio_host.h"

#include "kxsim/win32_ui.h"

#include <dbt.h>

#include <cstring>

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

HWND tabs()
{
    return findWindow(dialog(), "SysTabControl32", "");
}

HWND controls(const char* className, const char* text, int nth = 0)
{
    return findWindow(findWindow(dialog(), "", "Controls"), className, text, nth);
}

void closePanel()
{
    click(findWindow(dialog(), "BUTTON", "Close"));
}

UacChannelGroup stereoGroup(const char* name)
{
    UacChannelGroup group{};
    std::strncpy(group.name, name, sizeof(group.name));
    group.channels = 2;
    group.mutePresent = 1;
    group.volumePresent = 1;
    for (int c = 0; c < 2; ++c)
        group.volume[c] = {-60, -10, 0};
    return group;
}

class ControlsPaneTest : public AsioHostTest {
protected:
    DeviceDouble mixerDevice(uint16_t pid);
};

// An output bank of one stereo group and an input bank choosing one of two groups.
DeviceDouble ControlsPaneTest::mixerDevice(uint16_t pid)
{
    DeviceDouble device = standardDevice(0x1234, pid);
    device.mixer.out.groupCount = 1;
    device.mixer.out.mode = 1;
    device.mixer.out.groups[0] = stereoGroup("Main");
    device.mixer.in.groupCount = 2;
    device.mixer.in.mode = 0;
    device.mixer.in.selection = 1;
    device.mixer.in.groups[0] = stereoGroup("Line");
    device.mixer.in.groups[1] = stereoGroup("Mic");
    return device;
}

TEST_F(ControlsPaneTest, AGangedSliderAMuteAndASelectorReachTheDeviceAtOnce)
{
    DeviceDouble& device = bus.plug(mixerDevice(1));
    driver = createDriver();
    driver->init(nullptr);
    size_t afterSlider = 0, afterMute = 0, afterSelector = 0;
    bool sliderDisabledWhenMuted = false, micHidden = false;
    whenWaiting([&] {
        chooseTab(tabs(), 3);
        // The output bank is made after the input bank: its strip is the last one.
        HWND gang = controls("BUTTON", "Gang mode", 2);
        if (!gang)
            gang = controls("BUTTON", "Gang", 2);
        click(gang); // the channels were ganged; now they are not, and back again
        click(gang);
        HWND left = controls("msctls_trackbar32", "", 4);
        dragSlider(left, 20); // shown negated: the value -20
        afterSlider = device.mixersSet.size();
        click(controls("BUTTON", "Mute", 2));
        afterMute = device.mixersSet.size();
        sliderDisabledWhenMuted = !isUsable(left);
        chooseItem(controls("COMBOBOX", ""), 1);
        afterSelector = device.mixersSet.size();
        micHidden = !isUsable(controls("BUTTON", "Mute", 0));
        closePanel();
    });
    EXPECT_EQ(driver->controlPanel(), ASE_OK);
    ASSERT_EQ(afterSlider, 3u);
    const UacMixerLayout& slid = device.mixersSet[2];
    EXPECT_EQ(slid.out.groups[0].volume[0].current, -20);
    EXPECT_EQ(slid.out.groups[0].volume[1].current, -20); // ganged
    EXPECT_EQ(afterMute, 4u);
    EXPECT_EQ(device.mixersSet[3].out.groups[0].mute, 1);
    EXPECT_EQ(device.mixersSet[3].out.groups[0].volume[0].current, -20); // kept while muted
    EXPECT_TRUE(sliderDisabledWhenMuted);
    EXPECT_EQ(afterSelector, 5u);
    EXPECT_EQ(device.mixersSet[4].in.selection, 2);
    EXPECT_TRUE(micHidden); // the "Line" strip is hidden now
    EXPECT_FALSE(driverObject().isResetPending());
}

TEST_F(ControlsPaneTest, AChangeThatReconfiguresTheDeviceAsksForAResetOnClose)
{
    DeviceDouble answers = mixerDevice(1);
    answers.mixerResetAnswer = 1;
    bus.plug(answers);
    driver = createDriver();
    driver->init(nullptr);
    whenWaiting([&] {
        chooseTab(tabs(), 3);
        click(controls("BUTTON", "Mute", 2));
        closePanel();
    });
    EXPECT_EQ(driver->controlPanel(), ASE_OK);
    EXPECT_TRUE(driverObject().isResetPending());
}

TEST_F(ControlsPaneTest, DevicesThatArriveOrLeaveUpdateTheListAndTheControlsTab)
{
    driver = createDriver();
    driver->init(nullptr);
    DeviceDouble* mixer = nullptr;
    std::vector<std::string> tabsWithDevice, tabsAfter, devicesWithDevice, devicesAfter;
    int currentAfter = -1;
    whenWaiting([&] {
        mixer = &bus.plug(mixerDevice(1));
        broadcastDeviceChange(DBT_DEVNODES_CHANGED, 0);
    });
    whenWaiting([&] {
        tabsWithDevice = itemsOf(tabs());
        devicesWithDevice = itemsOf(findWindow(findWindow(dialog(), "", "USB"), "COMBOBOX", ""));
        chooseTab(tabs(), 3);
        bus.unplug(*mixer);
        broadcastDeviceChange(DBT_DEVNODES_CHANGED, 0);
    });
    whenWaiting([&] {
        tabsAfter = itemsOf(tabs());
        currentAfter = selectionOf(tabs());
        devicesAfter = itemsOf(findWindow(findWindow(dialog(), "", "USB"), "COMBOBOX", ""));
        closePanel();
    });
    EXPECT_EQ(driver->controlPanel(), ASE_OK);
    EXPECT_EQ(tabsWithDevice, (std::vector<std::string>{"USB", "ASIO", "Credits", "Controls"}));
    EXPECT_EQ(devicesWithDevice.size(), 1u);
    EXPECT_EQ(tabsAfter, (std::vector<std::string>{"USB", "ASIO", "Credits"}));
    EXPECT_EQ(currentAfter, 0);
    EXPECT_TRUE(devicesAfter.empty());
}

// The mixer is read on a device's stream handle, which a device keeps once it has been current.
// With the choice moved to a device without a mixer, the next panel has the tab with its page
// disabled, until the device with the mixer is chosen again.
TEST_F(ControlsPaneTest, ATabForAMixerOfAnotherDeviceIsShownDisabledUntilThatDeviceIsChosen)
{
    bus.plug(mixerDevice(1));
    DeviceDouble plain = standardDevice(0x1234, 2);
    plain.product = "Plain Box";
    bus.plug(plain);
    driver = createDriver();
    driver->init(nullptr);
    auto deviceList = [] { return findWindow(findWindow(dialog(), "", "USB"), "COMBOBOX", ""); };
    whenWaiting([&] {
        chooseItem(deviceList(), 1);
        closePanel();
    });
    ASSERT_EQ(driver->controlPanel(), ASE_OK);
    ASSERT_EQ(manager().current(), manager().deviceAt(1));
    std::vector<std::string> tabNames;
    bool enabledOther = true, usableBack = false;
    whenWaiting([&] {
        tabNames = itemsOf(tabs());
        enabledOther = IsWindowEnabled(findWindow(dialog(), "", "Controls"));
        chooseItem(deviceList(), 0);
        chooseTab(tabs(), 3);
        usableBack = isUsable(controls("BUTTON", "Mute", 2));
        closePanel();
    });
    EXPECT_EQ(driver->controlPanel(), ASE_OK);
    EXPECT_EQ(tabNames, (std::vector<std::string>{"USB", "ASIO", "Credits", "Controls"}));
    EXPECT_FALSE(enabledOther);
    EXPECT_TRUE(usableBack);
}

TEST_F(ControlsPaneTest, CountsAndNamesBeyondTheRecordAreCutBeforeTheyAreUsed)
{
    DeviceDouble answers = mixerDevice(1);
    answers.mixer.out.groupCount = 200;
    answers.mixer.out.mode = 1;
    for (UacChannelGroup& group : answers.mixer.out.groups) {
        group = stereoGroup("");
        group.channels = 99;
        std::memset(group.name, 'N', sizeof(group.name)); // no terminating NUL
    }
    answers.mixer.sync.count = 50;
    answers.mixer.sync.current = 1;
    std::memset(answers.mixer.sync.names, 'S', sizeof(answers.mixer.sync.names));
    DeviceDouble& device = bus.plug(answers);
    driver = createDriver();
    driver->init(nullptr);
    size_t syncItems = 0, nameLength = 0;
    whenWaiting([&] {
        chooseTab(tabs(), 3);
        syncItems = itemsOf(controls("COMBOBOX", "", 0)).size();
        nameLength = textOf(controls("STATIC", "", 1)).size();
        click(controls("BUTTON", "Mute", 0));
        closePanel();
    });
    EXPECT_EQ(driver->controlPanel(), ASE_OK);
    EXPECT_EQ(syncItems, kMixerSyncSources);
    EXPECT_EQ(nameLength, kMixerNameLength);
    EXPECT_EQ(device.mixersSet.size(), 1u);
}

} // namespace
} // namespace asiotest
