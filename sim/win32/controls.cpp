// The standard controls as far as the control panel uses them: static text and bitmaps, buttons,
// combo boxes, tab controls and trackbars keep their state and answer their messages; the common
// controls exist once initialised. Also the window state calls, fonts and the priority class.
#include <commctrl.h>

#include "sim/win32/window_system.h"

#include <algorithm>
#include <cstring>

namespace kxwin {

namespace {

// The display area of a tab control inside its window: below the row of tabs.
constexpr LONG kTabRowHeight = 24;
constexpr LONG kTabBorder = 4;

// Static controls have no message state of their own; their text lives in the Window and is
// reached through SetWindowTextA and GetWindowTextA.
LRESULT plainProc(HWND, UINT, WPARAM, LPARAM)
{
    return 0;
}

// Like the other control procedures, relies on being called for an existing window: the result of
// windowOf is used without a test.
LRESULT buttonProc(HWND window, UINT message, WPARAM wParam, LPARAM)
{
    Window* self = windowOf(window);
    if (message == BM_SETCHECK)
        self->check = wParam;
    if (message == BM_GETCHECK)
        return static_cast<LRESULT>(self->check);
    return 0;
}

// WPARAM is unsigned, so an index of -1 arrives as a huge number and fails this one comparison
// too.
bool validIndex(const Window& self, WPARAM index)
{
    return index < self.items.size();
}

LRESULT comboProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    Window* self = windowOf(window);
    switch (message) {
    case CB_ADDSTRING:
        // Strings are appended in call order, without sorting, so indexes handed out earlier stay
        // valid. Null text is stored as an empty string, and the item data starts at 0.
        self->items.push_back({lParam ? reinterpret_cast<const char*>(lParam) : "", 0});
        return static_cast<LRESULT>(self->items.size() - 1);
    case CB_GETCOUNT:
        return static_cast<LRESULT>(self->items.size());
    case CB_GETCURSEL:
        return self->selection;
    case CB_SETCURSEL:
        // An invalid index clears the selection as well as answering CB_ERR, which is how a caller
        // deselects with -1. With three items, index 2 is stored and returned; index 3 leaves -1.
        self->selection = validIndex(*self, wParam) ? static_cast<int>(wParam) : -1;
        return validIndex(*self, wParam) ? self->selection : CB_ERR;
    case CB_RESETCONTENT:
        self->items.clear();
        self->selection = -1;
        return 0;
    case CB_GETITEMDATA:
        // Item data of -1 reads the same as CB_ERR, so a caller that stores such a value cannot
        // tell the two apart.
        return validIndex(*self, wParam) ? self->items[wParam].data : CB_ERR;
    case CB_SETITEMDATA:
        if (!validIndex(*self, wParam))
            return CB_ERR;
        self->items[wParam].data = lParam;
        return 0;
    default:
        return 0;
    }
}

// Fills in only the fields that the caller's mask asks for; the others keep what they held.
LRESULT tabItem(Window& self, WPARAM index, TCITEMA* item)
{
    if (!validIndex(self, index) || !item)
        return FALSE;
    if (item->mask & TCIF_PARAM)
        item->lParam = self.items[index].data;
    if ((item->mask & TCIF_TEXT) && item->pszText && item->cchTextMax > 0) {
        // strncpy writes no terminator when the text fills the space, so the last byte is set by
        // hand. With cchTextMax 4, "Audio" comes back as "Aud".
        std::strncpy(item->pszText, self.items[index].text.c_str(), item->cchTextMax - 1);
        item->pszText[item->cchTextMax - 1] = 0;
    }
    return TRUE;
}

LRESULT insertTab(Window& self, WPARAM index, const TCITEMA* item)
{
    if (!item)
        return -1;
    // An index past the end appends. The return value is the place really used, which may differ
    // from the one asked for.
    size_t at = std::min<size_t>(index, self.items.size());
    ListItem entry{(item->mask & TCIF_TEXT) && item->pszText ? item->pszText : "",
                   (item->mask & TCIF_PARAM) ? item->lParam : 0};
    self.items.insert(self.items.begin() + static_cast<ptrdiff_t>(at), entry);
    // With nothing selected, an insertion selects tab 0, whichever place was filled. Otherwise the
    // same tab stays selected: with selection 1, inserting at 1 moves it to 2, while inserting at
    // 2 leaves it at 1.
    if (self.selection < 0)
        self.selection = 0;
    else if (static_cast<size_t>(self.selection) >= at)
        ++self.selection;
    return static_cast<LRESULT>(at);
}

LRESULT deleteTab(Window& self, WPARAM index)
{
    if (!validIndex(self, index))
        return FALSE;
    self.items.erase(self.items.begin() + static_cast<ptrdiff_t>(index));
    // Deleting the selected tab leaves none selected; no neighbour takes over. Deleting an earlier
    // one shifts the index so that it still names the same tab: selection 2 becomes 1 after tab 0
    // goes.
    if (self.selection == static_cast<int>(index))
        self.selection = -1;
    else if (self.selection > static_cast<int>(index))
        --self.selection;
    return TRUE;
}

LRESULT tabProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    Window* self = windowOf(window);
    switch (message) {
    case TCM_GETITEMCOUNT:
        return static_cast<LRESULT>(self->items.size());
    case TCM_GETITEMA:
        return tabItem(*self, wParam, reinterpret_cast<TCITEMA*>(lParam));
    case TCM_INSERTITEMA:
        return insertTab(*self, wParam, reinterpret_cast<const TCITEMA*>(lParam));
    case TCM_DELETEITEM:
        return deleteTab(*self, wParam);
    case TCM_GETCURSEL:
        return self->selection;
    case TCM_SETCURSEL: {
        int previous = self->selection;
        // Unlike the combo box, a bad index leaves the current selection alone. The answer -1 can
        // also mean that no tab was selected before.
        if (!validIndex(*self, wParam))
            return -1;
        self->selection = static_cast<int>(wParam);
        return previous;
    }
    case TCM_ADJUSTRECT:
        // Turns a window rectangle into the display area: 0, 0, 200, 100 becomes 4, 24, 196, 96.
        // With a nonzero wParam the rectangle stays as it is.
        if (auto* rect = reinterpret_cast<RECT*>(lParam); rect && !wParam)
            *rect = {rect->left + kTabBorder, rect->top + kTabRowHeight, rect->right - kTabBorder,
                     rect->bottom - kTabBorder};
        return 0;
    default:
        return 0;
    }
}

void clampPosition(Window& self)
{
    // std::clamp needs its lower bound not to exceed its upper one. Taking the larger of the two
    // as the upper bound keeps that true for a reversed range: minimum 10 with maximum 5 gives
    // position 10.
    self.position = std::clamp(self.position, self.minimum, std::max(self.minimum, self.maximum));
}

LRESULT trackbarProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    Window* self = windowOf(window);
    switch (message) {
    case TBM_GETPOS:
        return self->position;
    case TBM_SETPOS:
        self->position = static_cast<int>(lParam);
        clampPosition(*self);
        return 0;
    case TBM_SETRANGE:
        // LOWORD and HIWORD give unsigned words; the cast restores the sign, so 0xFFF6 becomes
        // -10. The position is clamped again afterwards because the new range may no longer
        // contain it.
        self->minimum = static_cast<int16_t>(LOWORD(lParam));
        self->maximum = static_cast<int16_t>(HIWORD(lParam));
        clampPosition(*self);
        return 0;
    case TBM_SETTICFREQ:
        self->tickFrequency = static_cast<int>(wParam);
        return 0;
    default:
        return 0;
    }
}

// A name that is already registered keeps its procedure and atom, so repeated registration changes
// nothing.
void addClass(const char* name, WNDPROC procedure)
{
    if (!findClass(name, nullptr))
        system().classes[system().nextAtom++] = {name, procedure, nullptr, true};
}

} // namespace

void registerStandardClasses()
{
    if (system().standardClasses)
        return;
    system().standardClasses = true;
    addClass("STATIC", plainProc);
    addClass("BUTTON", buttonProc);
    addClass("COMBOBOX", comboProc);
}

// The requested bits add up over several calls, but only the tab and bar bits create window
// classes here.
void registerCommonClasses(DWORD classes)
{
    registerStandardClasses();
    system().commonControls |= classes;
    if (classes & ICC_TAB_CLASSES)
        addClass(WC_TABCONTROLA, tabProc);
    if (classes & ICC_BAR_CLASSES)
        addClass(TRACKBAR_CLASSA, trackbarProc);
}

} // namespace kxwin

using namespace kxwin;

extern "C" BOOL WINAPI InitCommonControlsEx(const INITCOMMONCONTROLSEX* controls)
{
    // The size is checked first, as it tells whether the caller's structure has the layout read
    // below.
    if (!controls || controls->dwSize != sizeof(INITCOMMONCONTROLSEX))
        return FALSE;
    registerCommonClasses(controls->dwICC);
    return TRUE;
}

// Answers whether the window was disabled before, not whether the call worked: FALSE also comes
// back for a window that was already enabled.
extern "C" BOOL WINAPI EnableWindow(HWND window, BOOL enable)
{
    Window* target = windowOf(window);
    if (!target)
        return FALSE;
    bool wasDisabled = !target->enabled;
    target->enabled = enable;
    return wasDisabled;
}

// Looks at the window's own flag only; a disabled parent does not count, unlike a hidden one in
// IsWindowVisible.
extern "C" BOOL WINAPI IsWindowEnabled(HWND window)
{
    Window* target = windowOf(window);
    return target && target->enabled;
}

// Visible only when the window and every window above it are.
extern "C" BOOL WINAPI IsWindowVisible(HWND window)
{
    for (Window* target = windowOf(window); target; target = windowOf(target->parent)) {
        if (!target->visible)
            return FALSE;
        // A window without WS_CHILD ends the climb, so the visibility of any parent it names has
        // no influence.
        if (!(target->style & WS_CHILD))
            return TRUE;
    }
    // Reached for an unknown handle, or for a child whose chain of parents breaks off before a
    // top-level window.
    return FALSE;
}

extern "C" BOOL WINAPI ShowWindow(HWND window, int command)
{
    Window* target = windowOf(window);
    if (!target)
        return FALSE;
    bool wasVisible = target->visible;
    // Every command other than SW_HIDE counts as showing; minimised and maximised are not told
    // apart. The result is the earlier visibility, not success.
    target->visible = command != SW_HIDE;
    return wasVisible;
}

extern "C" BOOL WINAPI SetWindowTextA(HWND window, LPCSTR text)
{
    Window* target = windowOf(window);
    if (!target)
        return FALSE;
    target->text = text ? text : "";
    return TRUE;
}

extern "C" int WINAPI GetWindowTextA(HWND window, LPSTR text, int size)
{
    Window* target = windowOf(window);
    if (!target || !text || size <= 0)
        return 0;
    // The size includes the terminator: "Volume" read with size 4 gives "Vol" and returns 3.
    size_t length = std::min(target->text.size(), static_cast<size_t>(size - 1));
    std::memcpy(text, target->text.data(), length);
    text[length] = 0;
    return static_cast<int>(length);
}

extern "C" HCURSOR WINAPI LoadCursorA(HINSTANCE, LPCSTR name)
{
    // The name pointer itself serves as the handle, so nothing is loaded and there is nothing to
    // release.
    return reinterpret_cast<HCURSOR>(const_cast<char*>(name));
}

extern "C" HCURSOR WINAPI SetCursor(HCURSOR cursor)
{
    // One current cursor is shared by all windows and threads.
    static HCURSOR current = nullptr;
    HCURSOR previous = current;
    current = cursor;
    return previous;
}

// Fonts are tokens: nothing is drawn with them. The ones alive are kept, so that what a library
// leaves behind shows.
extern "C" HFONT WINAPI CreateFontA(int, int, int, int, int, DWORD, DWORD, DWORD, DWORD, DWORD,
                                    DWORD, DWORD, DWORD, LPCSTR)
{
    uintptr_t font = system().nextFont++;
    system().fonts.insert(font);
    return reinterpret_cast<HFONT>(font);
}

extern "C" BOOL WINAPI DeleteObject(HGDIOBJ object)
{
    // Only font tokens that are still alive count; a second deletion, or any other object, answers
    // FALSE.
    return system().fonts.erase(reinterpret_cast<uintptr_t>(object)) ? TRUE : FALSE;
}

// The process handle is ignored: a single priority class is kept, whichever process is named.
extern "C" DWORD WINAPI GetPriorityClass(HANDLE)
{
    return system().priorityClass;
}

extern "C" BOOL WINAPI SetPriorityClass(HANDLE, DWORD priorityClass)
{
    system().priorityClass = priorityClass;
    return TRUE;
}
