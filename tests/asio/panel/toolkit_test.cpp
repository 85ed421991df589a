// The window toolkit on the simulated window system: slider values, the routing of the controls'
// messages to their owner, the modal loop's endings, tab pages and the range model.
#include "asio/panel/ui_toolkit.h"

#include "kxsim/win32.h"
#include "kxsim/win32_ui.h"
#include "kxsim/world.h"

#include <commctrl.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace kxsim::win32;

// A dialog that records what its controls report.
class RecordingDialog : public KxModalDialog {
public:
    RecordingDialog() : KxModalDialog(reinterpret_cast<HWND>(-1), "Test", {10, 10, 300, 200})
    {
        ShowWindow(window(), SW_SHOW); // as the modal loop shows it, so that a user can act
    }
    // Keeps the reports in order of arrival; a test compares the kind of control in idWord
    // together with the handle that sent it.
    void onControl(uint32_t idWord, HWND control) override { events.push_back({idWord, control}); }
    std::vector<std::pair<uint32_t, HWND>> events;
};

// Panes write into a vector the test owns, so that two panes share one log and the order of events
// between them can be seen.
class RecordingPane : public KxTabPane {
public:
    RecordingPane(HWND tabs, const char* name, std::vector<std::string>& shows)
        : KxTabPane(tabs, name), mName(name), mShows(shows)
    {}
    void onShow(bool shown) override { mShows.push_back(mName + (shown ? " shown" : " hidden")); }

private:
    std::string mName;
    std::vector<std::string>& mShows;
};

class ToolkitTest : public ::testing::Test {
protected:
    ToolkitTest() { EXPECT_TRUE(initUiClasses(GetModuleHandleA(nullptr))); }
    ~ToolkitTest() override { termUiClasses(); }
    // As a member it is built before the constructor's body and destroyed after the destructor's,
    // so the simulated system is there both when the classes are registered and when they are
    // removed.
    kxsim::World world{3};
};

TEST_F(ToolkitTest, SlidersStoreValuesNegatedSoThatTheTopIsTheMaximum)
{
    RecordingDialog dialog;
    // A vertical trackbar has its minimum at the top, so the values -20 to 10 are stored as
    // positions -10 to 20: the top, -10, stands for the value 10.
    HWND slider = dialog.createSlider({0, 0, 20, 100}, false, -20, 10, 1);
    EXPECT_EQ(sliderRange(slider), (std::pair<int, int>{-10, 20}));
    sliderSetValue(slider, 6);
    EXPECT_EQ(sliderPosition(slider), -6);
    EXPECT_EQ(sliderGetValue(slider), 6);
    // A device's minimum of -32768 has no negated 16-bit value: the bottom stays one step above.
    HWND deep = dialog.createSlider({0, 0, 20, 100}, false, -32768, 0, 1);
    EXPECT_EQ(sliderRange(deep), (std::pair<int, int>{0, 32767}));
    // Even an explicit -32768 ends at position 32767 and reads back as -32767, so this one value
    // does not survive the round trip.
    sliderSetValue(deep, -32768);
    EXPECT_EQ(sliderGetValue(deep), -32767);
}

TEST_F(ToolkitTest, PushButtonFlagsAndTheCloseBoxEndTheLoopWithTheirResults)
{
    struct Case {
        bool one;
        bool two;
        // The first flag alone gives 1 and the second alone gives 2; with both set the second
        // wins.
        int32_t result;
    } cases[] = {{true, false, 1}, {false, true, 2}, {true, true, 2}};
    for (const Case& c : cases) {
        RecordingDialog dialog;
        HWND button = dialog.createPushButton({0, 0, 50, 20}, "Go", c.one, c.two);
        whenWaiting([button] { click(button); });
        EXPECT_EQ(dialog.doModal(), c.result);
    }
    RecordingDialog dialog;
    whenWaiting([&dialog] { closeBox(dialog.window()); });
    EXPECT_EQ(dialog.doModal(), -1);
    // The dialog object outlives its loop: ending the loop hides the window, and its handle can
    // still be asked about here.
    EXPECT_FALSE(isVisible(dialog.window()));
}

TEST_F(ToolkitTest, AQuitMessageTheLoopTakesIsPostedAgainForTheHost)
{
    RecordingDialog dialog;
    // The message is in the queue before the loop starts, so no user step is needed to end it. The
    // loop answers 0, unlike the -1 of the close box, and the exit code 3 must come through
    // unchanged.
    PostQuitMessage(3);
    EXPECT_EQ(dialog.doModal(), 0);
    MSG message{};
    ASSERT_TRUE(PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(message.message, static_cast<UINT>(WM_QUIT));
    EXPECT_EQ(message.wParam, 3u);
}

TEST_F(ToolkitTest, ASliderReportsOnceOnReleaseOrAtEveryStepWithItsFlag)
{
    RecordingDialog dialog;
    HWND whole = dialog.createSlider({0, 0, 20, 100}, false, 0, 10, 1);
    HWND steps = dialog.createSlider({30, 0, 20, 100}, true, 0, 10, 1);
    // The drag is given in stored positions, so -4 is the value 4 that is read back below.
    dragSlider(whole, -4);
    ASSERT_EQ(dialog.events.size(), 1u);
    EXPECT_EQ(dialog.events[0], (std::pair<uint32_t, HWND>{kKindSlider, whole}));
    EXPECT_EQ(sliderGetValue(whole), 4);
    dialog.events.clear();
    dragSlider(steps, -3);
    // Three steps of the thumb, and its release at the last of them.
    EXPECT_EQ(dialog.events.size(), 4u);
}

TEST_F(ToolkitTest, AComboReportsOnlyAUsersChoiceAndSelectsByData)
{
    RecordingDialog dialog;
    HWND combo = dialog.createComboBox({0, 0, 100, 20});
    // The items share one text and differ in their data, 10, 11 and 12, so that selecting 12 can
    // reach index 2 by the data alone.
    for (int i = 0; i < 3; ++i)
        comboSetItemData(combo, comboAddString(combo, "item"), 10 + i);
    comboSelectByData(combo, 12);
    EXPECT_EQ(comboGetSelection(combo), 2);
    // Data that no item carries leaves the selection where it was instead of clearing it.
    comboSelectByData(combo, 99);
    EXPECT_EQ(comboGetSelection(combo), 2);
    EXPECT_TRUE(dialog.events.empty());
    chooseItem(combo, 1);
    ASSERT_EQ(dialog.events.size(), 1u);
    EXPECT_EQ(dialog.events[0].first, static_cast<uint32_t>(kKindCombo));
    // The low word names the kind of control and the high word the notification. This one comes
    // from the same combo box but is no change of selection, so onControl must not be called.
    SendMessageA(dialog.window(), WM_COMMAND, MAKEWPARAM(kKindCombo, 3),
                 reinterpret_cast<LPARAM>(combo)); // another notification
    EXPECT_EQ(dialog.events.size(), 1u);
}

TEST_F(ToolkitTest, SwitchingTabsHidesTheOldPaneAndShowsTheNewOne)
{
    RecordingDialog dialog;
    HWND tabs = dialog.createTabControl({0, 0, 200, 150});
    std::vector<std::string> shows;
    auto* first = new RecordingPane(tabs, "one", shows);
    auto* second = new RecordingPane(tabs, "two", shows);
    EXPECT_TRUE(isVisible(first->window()));
    EXPECT_FALSE(isVisible(second->window()));
    chooseTab(tabs, 1);
    // The old pane is hidden before the new one is shown. The log has no entry for the first pane
    // becoming visible when it was added.
    EXPECT_EQ(shows, (std::vector<std::string>{"one hidden", "two shown"}));
    EXPECT_EQ(tabCurrentPane(tabs), second);
    tabRemovePane(tabs, first);
    EXPECT_EQ(tabCount(tabs), 1);
    // Removing the pane at index 0 moves the second from index 1 to 0, so an index kept from
    // before a removal is stale.
    EXPECT_EQ(tabPaneAt(tabs, 0), second);
}

TEST_F(ToolkitTest, TheRangeModelKeepsPositionAndPageInsideTheRange)
{
    XScrollBar bar({0, 0, 10, 10}, false);
    // The position is kept and the page gives way: from 90 there are 10 left up to 100, so a page
    // of 30 is cut to 10.
    bar.setRange(0, 100, 90, 30);
    EXPECT_EQ(bar.position(), 90);
    EXPECT_EQ(bar.page(), 10);
    // A maximum below the minimum is raised to it, 5 to 10, and the position 200 is then held to
    // that single value.
    bar.setRange(10, 5, 200, 0);
    EXPECT_EQ(bar.maximum(), 10);
    EXPECT_EQ(bar.position(), 10);
}

TEST_F(ToolkitTest, AnErrorBoxShowsItsTextUnderTheErrorCaption)
{
    KxMessageBox box;
    EXPECT_EQ(box.showError("It failed"), 0);
    ASSERT_FALSE(messageBoxes().empty());
    EXPECT_EQ(messageBoxes().back(), "Error: It failed");
}

} // namespace
