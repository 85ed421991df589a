// The user of the simulated screen: the scripted actions that run while a thread waits for
// input, what the windows show, and the user's acts, which reach the controls' parents as the
// notifications Windows sends.
#include <commctrl.h>

#include "kxsim/win32_ui.h"
#include "sim/win32/window_system.h"

#include <strings.h>

#include <map>

using namespace kxwin;

namespace {

// Climbs the chain of parents, so grandchildren count as well, but a window is not below itself.
// The climb ends at a parent that is null or no longer exists.
bool below(HWND window, HWND ancestor)
{
    for (Window* target = windowOf(window); target; target = windowOf(target->parent))
        if (target->parent == ancestor)
            return true;
    return false;
}

// A null window or an empty string leaves that criterion out. Class names are compared without
// regard to case, the text exactly. Hidden and disabled windows are found too.
std::vector<HWND> matching(HWND within, const std::string& className, const std::string& text)
{
    // Each window has its own creation number, so no entry replaces another and the result runs
    // from the oldest window to the newest.
    std::map<uint64_t, HWND> inOrder;
    for (auto& [value, window] : system().windows) {
        HWND handle = reinterpret_cast<HWND>(value);
        if ((within && !below(handle, within)) ||
            (!className.empty() && strcasecmp(window.className.c_str(), className.c_str()) != 0) ||
            (!text.empty() && window.text != text))
            continue;
        inOrder[window.order] = handle;
    }
    std::vector<HWND> found;
    for (auto& [order, handle] : inOrder)
        found.push_back(handle);
    return found;
}

// The call returns after the parent's procedure has run, and that procedure may destroy the
// control. Callers that still need the control's state look it up again.
void notifyParent(HWND control, UINT message, WPARAM wParam)
{
    Window* self = windowOf(control);
    if (self)
        sendMessage(self->parent, message, wParam, reinterpret_cast<LPARAM>(control));
}

// The id goes in the low word and the code in the high word: id 5 with code 1 gives 0x00010005.
// The control must exist, as its entry is read without a test.
WPARAM commandOf(HWND control, WORD code)
{
    return MAKEWPARAM(static_cast<WORD>(windowOf(control)->id), code);
}

} // namespace

namespace kxsim::win32 {

// Actions run in the order they were added, each when GetMessageA finds nothing posted for its
// thread.
void whenWaiting(std::function<void()> action)
{
    system().userActions.push_back(std::move(action));
}

// Counts from 0 in order of creation; a negative or too large nth gives null.
HWND findWindow(HWND within, const std::string& className, const std::string& text, int nth)
{
    std::vector<HWND> found = matching(within, className, text);
    return nth >= 0 && static_cast<size_t>(nth) < found.size() ? found[nth] : nullptr;
}

std::vector<HWND> findWindows(HWND within, const std::string& className)
{
    return matching(within, className, "");
}

std::string textOf(HWND window)
{
    Window* target = windowOf(window);
    return target ? target->text : "";
}

bool isChecked(HWND button)
{
    Window* target = windowOf(button);
    return target && target->check == BST_CHECKED;
}

bool isUsable(HWND window)
{
    return IsWindowVisible(window) && IsWindowEnabled(window);
}

std::vector<std::string> itemsOf(HWND comboOrTab)
{
    std::vector<std::string> texts;
    if (Window* target = windowOf(comboOrTab))
        for (const ListItem& item : target->items)
            texts.push_back(item.text);
    return texts;
}

// A window that does not exist and a control with nothing selected both give -1.
int selectionOf(HWND comboOrTab)
{
    Window* target = windowOf(comboOrTab);
    return target ? target->selection : -1;
}

int sliderPosition(HWND slider)
{
    Window* target = windowOf(slider);
    return target ? target->position : 0;
}

std::pair<int, int> sliderRange(HWND slider)
{
    Window* target = windowOf(slider);
    return target ? std::pair{target->minimum, target->maximum} : std::pair{0, 0};
}

// Counts the calls of InvalidateRect on this window, as nothing is drawn.
uint32_t repaintsOf(HWND window)
{
    Window* target = windowOf(window);
    return target ? target->repaints : 0;
}

DWORD styleOf(HWND window)
{
    Window* target = windowOf(window);
    return target ? target->style : 0;
}

std::vector<std::string> registeredClasses()
{
    std::vector<std::string> names;
    for (auto& [atom, entry] : system().classes)
        if (!entry.builtIn)
            names.push_back(entry.name);
    return names;
}

size_t fontsAlive()
{
    return system().fonts.size();
}

RECT rectOf(HWND window)
{
    Window* target = windowOf(window);
    return target ? target->rect : RECT{};
}

// True means that the click was made, not that the parent acted on it. The button's check state is
// not touched here, so a change to it has to come from elsewhere.
bool click(HWND button)
{
    if (!isUsable(button))
        return false;
    notifyParent(button, WM_COMMAND, commandOf(button, BN_CLICKED));
    return true;
}

bool chooseItem(HWND combo, int index)
{
    Window* target = windowOf(combo);
    if (!isUsable(combo) || index < 0 || static_cast<size_t>(index) >= target->items.size())
        return false;
    // Stored before the parent is told, so that its handler already reads the new selection.
    // Choosing the item that is already selected notifies the parent all the same.
    target->selection = index;
    notifyParent(combo, WM_COMMAND, commandOf(combo, CBN_SELCHANGE));
    return true;
}

// Moves one unit at a time, as a slow drag would: from 3 to 6 the parent gets TB_THUMBTRACK with
// 4, 5 and 6, then TB_THUMBPOSITION with 6, then TB_ENDTRACK.
bool dragSlider(HWND slider, int position)
{
    Window* target = windowOf(slider);
    if (!isUsable(slider))
        return false;
    UINT message = (target->style & TBS_VERT) ? WM_VSCROLL : WM_HSCROLL;
    int step = position >= target->position ? 1 : -1;
    while (target && target->position != position) {
        int next = target->position + step;
        // A position out of range is not refused; the thumb stops at the limit. From 98 towards
        // 120 with a maximum of 100 it passes 99 and 100 and is let go there.
        if (next < target->minimum || next > target->maximum)
            break;
        target->position = next;
        notifyParent(slider, message, MAKEWPARAM(TB_THUMBTRACK, static_cast<WORD>(next)));
        // The parent's handler may have destroyed the slider or set its position, so the entry is
        // fetched anew and the next step starts from what it now holds.
        target = windowOf(slider);
    }
    // The release of the thumb, as the window system's trackbar reports it: the position the
    // thumb was let go at, then the end of the movement.
    if (target)
        notifyParent(slider, message,
                     MAKEWPARAM(TB_THUMBPOSITION, static_cast<WORD>(target->position)));
    // The handler of the previous message may have destroyed the slider as well.
    if ((target = windowOf(slider)) != nullptr)
        notifyParent(slider, message, MAKEWPARAM(TB_ENDTRACK, 0));
    return true;
}

// The parent hears TCN_SELCHANGING while the old tab is still selected and TCN_SELCHANGE once the
// new one is.
bool chooseTab(HWND tabControl, int index)
{
    Window* target = windowOf(tabControl);
    if (!isUsable(tabControl) || index < 0 || static_cast<size_t>(index) >= target->items.size())
        return false;
    NMHDR header{tabControl, static_cast<UINT_PTR>(target->id), TCN_SELCHANGING};
    sendMessage(target->parent, WM_NOTIFY, header.idFrom, reinterpret_cast<LPARAM>(&header));
    // If the first notification destroyed the control, there is no selection left to set. The user
    // did act, so the result is still true.
    if ((target = windowOf(tabControl)) == nullptr)
        return true;
    target->selection = index;
    header.code = TCN_SELCHANGE;
    sendMessage(target->parent, WM_NOTIFY, header.idFrom, reinterpret_cast<LPARAM>(&header));
    return true;
}

// Sends only the request to close. Whether the window is then hidden or destroyed is up to its own
// procedure, since DefWindowProcA does nothing with the message.
bool closeBox(HWND window)
{
    if (!IsWindowVisible(window))
        return false;
    sendMessage(window, WM_CLOSE, 0, 0);
    return true;
}

void setPriorityClassOfHost(DWORD priorityClass)
{
    system().priorityClass = priorityClass;
}

} // namespace kxsim::win32
