// The control panel opened through the host's control-panel call and worked as a user would.
#include "../driver/asio_host.h"

#include "asio/panel/control_panel.h"
#include "kxsim/win32_ui.h"

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

namespace asiotest {
namespace {

using namespace kxsim::win32;

// The tests work the dialog from steps queued with whenWaiting, since controlPanel() does not
// return until the dialog ends. Captions, styles and states are copied into locals inside those
// steps, because the windows are gone by the time they are compared. The effect is then read in
// two places: the formats set on the device double and the driver object's pending reset. The logo
// test stands apart: it opens no window and checks the header fields of the bitmap file.
class PanelTest : public AsioHostTest {
protected:
    static HWND dialog()
    {
        for (HWND window : findWindows(nullptr, ""))
            if (textOf(window).rfind("ASIO-USB Control Panel", 0) == 0)
                return window;
        return nullptr;
    }
    static HWND page(const char* name) { return findWindow(dialog(), "", name); }
    static HWND tabs() { return findWindow(dialog(), "SysTabControl32", ""); }
};

TEST_F(PanelTest, WithNoDeviceThePanelOpensWithThreeTabsAndClosesCleanly)
{
    driver = createDriver();
    driver->init(nullptr);
    std::vector<std::string> tabNames;
    bool usbDisabled = false;
    DWORD closeStyle = 0;
    whenWaiting([&] {
        tabNames = itemsOf(tabs());
        closeStyle = styleOf(findWindow(dialog(), "BUTTON", "Close"));
        usbDisabled = !isUsable(findWindow(page("USB"), "BUTTON", "48 kHz"));
        click(findWindow(dialog(), "BUTTON", "Close"));
    });
    EXPECT_EQ(driver->controlPanel(), ASE_OK);
    EXPECT_EQ(tabNames, (std::vector<std::string>{"USB", "ASIO", "Credits"}));
    EXPECT_TRUE(usbDisabled);
    EXPECT_EQ(closeStyle & BS_DEFPUSHBUTTON, static_cast<DWORD>(BS_DEFPUSHBUTTON));
    EXPECT_EQ(dialog(), nullptr);
    EXPECT_FALSE(driverObject().isResetPending());
}

// The strip at the top is laid out for a bitmap of 422 x 40 pixels in 24 bits, stored whole.
TEST(PanelLogo, TheBitmapIsTheSizeThePanelLaysOut)
{
    std::ifstream file(KX_PANEL_LOGO, std::ios::binary);
    std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(file), {}};
    // 54 bytes are the 14-byte file header and the 40-byte info header, so that the field reads
    // below stay inside the vector.
    ASSERT_GE(bytes.size(), 54u);
    // Copies size bytes, at most 4, to the low end of a zeroed word, which gives the right value
    // on a little-endian host: 0x42, 0x4D read as 0x4D42.
    auto field = [&](size_t at, size_t size) {
        uint32_t value = 0;
        std::memcpy(&value, &bytes[at], size);
        return value;
    };
    EXPECT_EQ(field(0, 2), 0x4D42u); // "BM"
    EXPECT_EQ(field(18, 4), 422u);
    EXPECT_EQ(field(22, 4), 40u); // positive: bottom-up rows
    EXPECT_EQ(field(28, 2), 24u);
    EXPECT_EQ(field(30, 4), 0u); // not compressed
    // Bitmap rows are padded to a multiple of 4 bytes: 422 * 3 = 1266 becomes 1268, and 40 rows
    // take 50720 bytes after the pixel offset held at byte 10.
    EXPECT_EQ(bytes.size(), field(10, 4) + 40 * ((422 * 3 + 3) & ~3u));
}

TEST_F(PanelTest, TheTitleCarriesTheLibrarysVersion)
{
    // The title shows three of the four 16-bit parts: 0x0002 is 2, 0x0009 is 9 and 0x0035 is 53 in
    // decimal. The last part, 0 here, does not appear.
    setFileVersion(0x00020009, 0x00350000);
    driver = createDriver();
    driver->init(nullptr);
    std::string title;
    whenWaiting([&] {
        title = textOf(dialog());
        click(findWindow(dialog(), "BUTTON", "Close"));
    });
    EXPECT_EQ(driver->controlPanel(), ASE_OK);
    EXPECT_EQ(title, "ASIO-USB Control Panel 2.9.53");
}

TEST_F(PanelTest, CloseWithNothingChosenChangesNothingOnTheDevice)
{
    DeviceDouble& device = bus.plug(standardDevice());
    driver = createDriver();
    driver->init(nullptr);
    whenWaiting([&] { click(findWindow(dialog(), "BUTTON", "Close")); });
    EXPECT_EQ(driver->controlPanel(), ASE_OK);
    EXPECT_TRUE(device.formatsSet.empty());
    EXPECT_FALSE(driverObject().isResetPending());
}

TEST_F(PanelTest, ChoosingAnotherRateAndClosingSetsItAndAsksForAReset)
{
    DeviceDouble& device = bus.plug(standardDevice());
    driver = createDriver();
    driver->init(nullptr);
    ASSERT_EQ(createStereoBuffers(), ASE_OK);
    whenWaiting([&] {
        EXPECT_TRUE(click(findWindow(page("USB"), "BUTTON", "48 kHz")));
        click(findWindow(dialog(), "BUTTON", "Close"));
    });
    EXPECT_EQ(driver->controlPanel(), ASE_OK);
    // Checked fatally, since the next line reads element 0; the size also shows that the rate was
    // set once and not repeated.
    ASSERT_EQ(device.formatsSet.size(), 1u);
    EXPECT_EQ(device.formatsSet[0].Frequency, 48000u);
    EXPECT_TRUE(driverObject().isResetPending());
}

TEST_F(PanelTest, TheCloseBoxEndsThePanelAndAsksForAReset)
{
    bus.plug(standardDevice());
    driver = createDriver();
    driver->init(nullptr);
    // Nothing is chosen here either, yet a reset is expected: the title bar's close box ends the
    // panel differently from the Close button, which leaves no reset pending in the test above.
    whenWaiting([&] { closeBox(dialog()); });
    EXPECT_EQ(driver->controlPanel(), ASE_OK);
    EXPECT_TRUE(driverObject().isResetPending());
}

} // namespace
} // namespace asiotest
