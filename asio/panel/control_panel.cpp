// The panel window: its tabs, logo and "Close" button, the Controls tab that comes and goes with
// the devices' mixers, and the refreshes the driver asks for while the panel runs.
#include "asio/panel/control_panel.h"

#include "asio/driver/asio_driver.h"
#include "asio/driver/device_manager.h"
#include "asio/driver/win_device.h"

#include <cstdio>

namespace {

constexpr KxRect kPanelRect{91, 60, 424, 312};
constexpr KxRect kLogoRect{1, 1, 422, 41};
constexpr KxRect kTabsRect{2, 46, 422, 238};
constexpr KxRect kCloseRect{352, 288, 70, 20};
// Pane controls are given in the dialog's coordinates.
constexpr int32_t kPaneShiftX = -8;
constexpr int32_t kPaneShiftY = -70;

bool reportsMixer(KxWinDevice* device)
{
    UacMixerLayout layout;
    return device && device->getMixerLayout(layout);
}

} // namespace

ControlPanel::ControlPanel(HWND owner, KxDeviceManager* manager, KxAsioDriver* driver)
    : KxModalDialog(owner, "ASIO-USB Control Panel", kPanelRect), mManager(manager), mDriver(driver)
{
    char title[160] = {};
    getText(mWindow, title, sizeof(title));
    int major = 0, minor = 0, build = 0;
    if (std::sscanf(fileVersionString(), "%d.%d.%d", &major, &minor, &build) == 3) {
        char full[200];
        std::snprintf(full, sizeof(full), "%s %d.%d.%d", title, major, minor, build);
        setText(mWindow, full);
    }
    buildPanes();
    refresh();
}

void ControlPanel::buildPanes()
{
    mTabs = createTabControl(kTabsRect);
    {
        OriginShift shift(kPaneShiftX, kPaneShiftY);
        mDevices = new PaneDevices(mTabs, mManager, this, mDriver);
        mAsio = new PaneASIO(this, mTabs, mDriver);
        mCredits = new PaneCredits(mTabs);
    }
    mControls = nullptr;
    updateControlsPane();
    // The default button; of its two ending flags the one for 2 wins.
    createPushButton(kCloseRect, "Close", true, true);
    createBitmap(kLogoRect, "IDB_BITMAP_LOGO");
}

// A pane taken off the tabs stays alive with its page until the dialog goes.
void ControlPanel::updateControlsPane()
{
    bool anyMixer = false;
    for (int32_t i = 0; i < mManager->deviceCount(); ++i)
        anyMixer = reportsMixer(mManager->deviceAt(i)) || anyMixer;
    if (anyMixer && !mControls) {
        mControls = new PaneControls(mTabs, mManager);
        enableWindow(mControls->window(), false);
    } else if (!anyMixer && mControls) {
        if (isVisible(mControls->window()))
            tabSelect(mTabs, 0);
        showControl(mControls->window(), false);
        tabRemovePane(mTabs, mControls);
        mControls = nullptr;
        invalidate();
    }
}

void ControlPanel::enableControlsForCurrentDevice()
{
    if (mControls && reportsMixer(mManager->current()))
        enableWindow(mControls->window(), true);
}

void ControlPanel::updatePanes(bool resetChoice)
{
    updateControlsPane();
    enableControlsForCurrentDevice();
    for (int32_t i = 0; i < tabCount(mTabs); ++i) {
        KxTabPane* pane = tabPaneAt(mTabs, i);
        if (pane == mDevices)
            resetChoice ? mDevices->resetChoice() : mDevices->update();
        else if (pane && pane == mControls)
            mControls->reload();
    }
}

void ControlPanel::refresh()
{
    updatePanes(true);
}

void ControlPanel::onDeviceListChanged()
{
    updatePanes(false);
    invalidate();
}

int32_t ControlPanel::selectedPerformanceMode() const
{
    return mAsio ? mAsio->performanceMode() : 4;
}

// The credits name the teams behind the driver and what they did; lines end with a carriage
// return alone.
namespace {
constexpr char kCredits[] = "KZX-8 USB audio driver set\r"
                            "\r"
                            "Engineers\r"
                            "  The kernel driver team, The ASIO driver team, The MIDI driver team\r"
                            "\r"
                            "Special thanks\r"
                            "  The hardware team, for the devices and their documents\r"
                            "  The firmware team, for answering every question\r"
                            "  The test laboratory, for the long hours of listening\r"
                            "  The support team, for the reports from the field\r"
                            "  The documentation team, for the manuals\r"
                            "  The build team, for keeping everything compiling\r"
                            "  Our beta testers, for their patience\r"
                            "\r"
                            "KZX-8 driver team, 2004-2026";
constexpr KxRect kCreditsRect{12, 76, 402, 178};
} // namespace

PaneCredits::PaneCredits(HWND tabControl) : KxTabPane(tabControl, "Credits")
{
    mText = createLabel(kCreditsRect, "");
    setText(mText, kCredits);
}
