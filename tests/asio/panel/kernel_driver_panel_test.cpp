// The control panel of the ASIO driver's module against the kernel driver loaded from its own
// module, with a class-compliant model on the simulated bus.
#include "demo/demo_machine.h"

#include "kxsim/win32_ui.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace kxsim::win32;

// The tests queue a user's steps with whenWaiting and then call controlPanel(), which keeps the
// modal dialog running until a queued step closes it; what the steps saw is checked afterwards.
// Results are judged from outside the panel: by a second driver opened after the first is
// released, by the device's log of control requests, or by the window system's lists of classes
// and fonts. A driver made by open() is a local of the test, so it goes before the fixture's
// machine does.
struct Release {
    void operator()(IASIO* driver) const { driver->Release(); }
};
using DriverRef = std::unique_ptr<IASIO, Release>;

// Label and value share an index with kRateHz: entry 2 is "48 kHz" here and 48000 there.
constexpr const char* kRates[] = {"32 kHz", "44.1 kHz", "48 kHz", "88.2 kHz", "96 kHz"};
constexpr double kRateHz[] = {32000, 44100, 48000, 88200, 96000};

HWND dialog()
{
    for (HWND window : findWindows(nullptr, ""))
        if (textOf(window).rfind("ASIO-USB Control Panel", 0) == 0)
            return window;
    return nullptr;
}

HWND usb(const char* text)
{
    return findWindow(findWindow(dialog(), "", "USB"), "", text);
}

void closePanel()
{
    click(findWindow(dialog(), "BUTTON", "Close"));
}

class KernelDriverPanel : public ::testing::Test {
protected:
    KernelDriverPanel() { EXPECT_TRUE(machine.ready()) << machine.error(); }
    DriverRef open()
    {
        DriverRef driver{machine.createDriver()};
        // A fatal ASSERT cannot be used in a function that returns a value, so the check below
        // keeps init() from being called through a null pointer.
        EXPECT_TRUE(driver);
        if (driver) {
            EXPECT_EQ(driver->init(nullptr), ASIOTrue);
        }
        return driver;
    }
    kzx8demo::Machine machine{5};
};

TEST_F(KernelDriverPanel, AnotherRateChosenAndClosedIsTheDevicesRateAfterTheReset)
{
    ASSERT_TRUE(machine.plug("class"));
    DriverRef driver = open();
    double before = 0;
    driver->getSampleRate(&before);
    int chosen = -1;
    whenWaiting([&] {
        // Takes the first enabled button whose rate differs from the present one. With 44.1 and 48
        // kHz enabled and 44100 in force, index 1 is passed over and chosen becomes 2.
        for (int i = 0; i < 5 && chosen < 0; ++i)
            if (isUsable(usb(kRates[i])) && kRateHz[i] != before)
                chosen = i;
        if (chosen >= 0)
            click(usb(kRates[chosen]));
        closePanel();
    });
    EXPECT_EQ(driver->controlPanel(), ASE_OK);
    ASSERT_GE(chosen, 0) << "the model offers one rate only";
    driver.reset(); // the host answers the reset by making the driver anew
    DriverRef again = open();
    double after = 0;
    again->getSampleRate(&after);
    EXPECT_EQ(after, kRateHz[chosen]);
}

TEST_F(KernelDriverPanel, ClosingWithNothingChosenLeavesTheDeviceAsItWas)
{
    kxsim::usb::Port* port = machine.plug("class");
    ASSERT_TRUE(port);
    DriverRef driver = open();
    double before = 0;
    driver->getSampleRate(&before);
    // Drops what was logged while the device was plugged in and the driver opened, so that the
    // count below covers the panel alone.
    port->device().clearControlLog();
    whenWaiting([] { closePanel(); });
    EXPECT_EQ(driver->controlPanel(), ASE_OK);
    size_t sets = 0;
    for (const kxsim::devices::ControlRecord& record : port->device().controlLog())
        sets += record.setup.isIn() ? 0 : 1;
    EXPECT_EQ(sets, 0u); // no rate, interface or mixer value was sent to the device
    driver.reset();
    DriverRef again = open();
    double after = 0;
    again->getSampleRate(&after);
    EXPECT_EQ(after, before);
}

// The window system keeps a class after its library is gone; one left behind would send the next
// load's windows to code that is no longer there.
TEST_F(KernelDriverPanel, TheLibraryGivesBackItsClassesAndFontWhenFreedAndOpensThePanelAgain)
{
    ASSERT_TRUE(machine.plug("class"));
    std::vector<std::string> tabsAfterReload;
    {
        // The inner block releases this driver before reloadAsio(), so that no object of the old
        // library is left when it is freed.
        DriverRef driver = open();
        whenWaiting([] { closePanel(); });
        EXPECT_EQ(driver->controlPanel(), ASE_OK);
    }
    EXPECT_EQ(registeredClasses().size(), 2u);
    EXPECT_EQ(fontsAlive(), 1u);
    machine.reloadAsio();
    EXPECT_TRUE(registeredClasses().empty());
    EXPECT_EQ(fontsAlive(), 0u);
    DriverRef driver = open();
    whenWaiting([&] {
        tabsAfterReload = itemsOf(findWindow(dialog(), "SysTabControl32", ""));
        closePanel();
    });
    EXPECT_EQ(driver->controlPanel(), ASE_OK);
    EXPECT_EQ(tabsAfterReload, (std::vector<std::string>{"USB", "ASIO", "Credits", "Controls"}));
}

TEST_F(KernelDriverPanel, ADeviceArrivingAndLeavingWhileThePanelIsOpenUpdatesTheList)
{
    DriverRef driver = open();
    kxsim::usb::Port* port = nullptr;
    std::vector<std::string> withDevice, after;
    // One queued step runs per wait, in order: plug in, look and unplug, look and close. The split
    // gives the panel a turn to handle each device change before its list is read.
    whenWaiting([&] { port = machine.plug("class"); });
    whenWaiting([&] {
        withDevice = itemsOf(findWindow(findWindow(dialog(), "", "USB"), "COMBOBOX", ""));
        machine.unplug(*port);
    });
    whenWaiting([&] {
        after = itemsOf(findWindow(findWindow(dialog(), "", "USB"), "COMBOBOX", ""));
        closePanel();
    });
    EXPECT_EQ(driver->controlPanel(), ASE_OK);
    EXPECT_EQ(withDevice.size(), 1u);
    EXPECT_TRUE(after.empty());
}

} // namespace
