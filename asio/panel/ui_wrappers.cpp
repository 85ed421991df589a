// Thin wrappers over the window and control messages; the null-safe ones do nothing for a window
// that was never made.
#include "asio/panel/ui_toolkit.h"

#include <commctrl.h>

// Turns each call into the matching window function or message and stores nothing here:
// selections, item data and check marks live in the controls. Two links lead from a window back to
// an object: showControl reads a KxControl from the window's user data, and the tab functions read
// a KxTabPane from a tab item's parameter. comboSelectByData, tabSelect and tabRemovePane are
// built from the simpler wrappers.
void enableWindow(HWND window, bool enable)
{
    if (window)
        EnableWindow(window, enable);
}

void enableControl(KxControl* control, bool enable)
{
    if (control)
        enableWindow(control->window(), enable);
}

bool isEnabled(HWND window)
{
    // A null window counts as disabled.
    return window && IsWindowEnabled(window);
}

bool isVisible(HWND window)
{
    // Takes the parents into account: a control on a hidden page reports false even if it was
    // never hidden itself.
    return IsWindowVisible(window);
}

void showControl(HWND window, bool show)
{
    ShowWindow(window, show ? SW_SHOW : SW_HIDE);
    // User data must be zero or a KxControl pointer, since it is cast unchecked. The object is
    // told after the change, so onShow finds the new state in place.
    if (auto* object = reinterpret_cast<KxControl*>(GetWindowLongPtrA(window, GWLP_USERDATA)))
        object->onShow(show);
}

void setText(HWND window, const char* text)
{
    SetWindowTextA(window, text);
}

void getText(HWND window, char* buffer, int size)
{
    // A result of 0 means empty text or failure, and both leave an empty string. The size includes
    // the terminator, so longer text is cut to size - 1 characters.
    if (buffer && size > 0 && GetWindowTextA(window, buffer, size) <= 0)
        buffer[0] = 0;
}

void setCheck(HWND window, bool checked)
{
    if (window)
        SendMessageA(window, BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
}

bool getCheck(HWND window)
{
    // An indeterminate mark also counts as checked.
    return SendMessageA(window, BM_GETCHECK, 0, 0) != 0;
}

int32_t comboGetSelection(HWND combo)
{
    // Gives -1 when nothing is selected.
    return static_cast<int32_t>(SendMessageA(combo, CB_GETCURSEL, 0, 0));
}

void comboSetSelection(HWND combo, int32_t index)
{
    // An index of -1 clears the selection. The message raises no selection-change notification.
    SendMessageA(combo, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
}

int32_t comboAddString(HWND combo, const char* text)
{
    return static_cast<int32_t>(
        SendMessageA(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text)));
}

int32_t comboCount(HWND combo)
{
    return static_cast<int32_t>(SendMessageA(combo, CB_GETCOUNT, 0, 0));
}

void comboReset(HWND combo)
{
    SendMessageA(combo, CB_RESETCONTENT, 0, 0);
}

LPARAM comboGetItemData(HWND combo, int32_t index)
{
    // A bad index gives -1, which can't be told from a stored -1.
    return SendMessageA(combo, CB_GETITEMDATA, static_cast<WPARAM>(index), 0);
}

void comboSetItemData(HWND combo, int32_t index, LPARAM data)
{
    SendMessageA(combo, CB_SETITEMDATA, static_cast<WPARAM>(index), data);
}

void comboSelectByData(HWND combo, LPARAM data)
{
    // The first match wins; without one the selection stays as it was.
    for (int32_t i = 0, count = comboCount(combo); i < count; ++i) {
        if (comboGetItemData(combo, i) == data) {
            comboSetSelection(combo, i);
            return;
        }
    }
}

int32_t tabCount(HWND tabControl)
{
    return static_cast<int32_t>(SendMessageA(tabControl, TCM_GETITEMCOUNT, 0, 0));
}

KxTabPane* tabPaneAt(HWND tabControl, int32_t index)
{
    TCITEMA item{};
    item.mask = TCIF_PARAM;
    // Fails for an index out of range, which becomes a null pane.
    if (!SendMessageA(tabControl, TCM_GETITEMA, static_cast<WPARAM>(index),
                      reinterpret_cast<LPARAM>(&item)))
        return nullptr;
    return reinterpret_cast<KxTabPane*>(item.lParam);
}

KxTabPane* tabCurrentPane(HWND tabControl)
{
    auto index = static_cast<int32_t>(SendMessageA(tabControl, TCM_GETCURSEL, 0, 0));
    return index < 0 ? nullptr : tabPaneAt(tabControl, index);
}

void tabSelect(HWND tabControl, int32_t index)
{
    // TCM_SETCURSEL sends no change notification, so the pages are swapped by hand here. Selecting
    // the current tab again hides and reshows its page, with both onShow calls.
    if (KxTabPane* current = tabCurrentPane(tabControl))
        showControl(current->window(), false);
    if (KxTabPane* pane = tabPaneAt(tabControl, index)) {
        SendMessageA(tabControl, TCM_SETCURSEL, static_cast<WPARAM>(index), 0);
        showControl(pane->window(), true);
    }
}

void tabRemovePane(HWND tabControl, KxTabPane* pane)
{
    for (int32_t i = 0, count = tabCount(tabControl); i < count; ++i) {
        if (tabPaneAt(tabControl, i) == pane) {
            // Removes the tab alone; the pane's window is not destroyed here. Later indices move
            // down by one, so the loop ends at once.
            SendMessageA(tabControl, TCM_DELETEITEM, static_cast<WPARAM>(i), 0);
            return;
        }
    }
}

void destroyWindow(HWND window)
{
    DestroyWindow(window);
}

uint32_t idWordOf(HWND window)
{
    return static_cast<uint32_t>(GetWindowLongPtrA(window, GWLP_ID));
}
