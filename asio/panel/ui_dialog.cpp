// The modal dialog with its loop, tab pages, the routing of command, scroll and notify messages
// to the owning object's slots, the windowless range model and the message box.
#include "asio/panel/ui_toolkit.h"

#include <commctrl.h>

#include <iterator>

const char* dialogClassName();
const char* paneClassName();

namespace {

KxControl* objectOf(HWND window)
{
    return reinterpret_cast<KxControl*>(GetWindowLongPtrA(window, GWLP_USERDATA));
}

const LPCSTR kCursors[] = {nullptr,    IDC_ARROW,    IDC_WAIT,   IDC_SIZENWSE,
                           IDC_SIZENS, IDC_SIZENESW, IDC_SIZEWE, IDC_SIZENWSE,
                           IDC_SIZENS, IDC_SIZENESW, IDC_SIZEWE};

} // namespace

void KxControl::onControl(uint32_t idWord, HWND control)
{
    if (idWord == kKindCheckBox)
        onCheckBox(control);
    else if (idWord == kKindRadio)
        onRadioButton(control);
    else if (idWord == kKindCombo)
        onComboBox(control);
}

void KxControl::routeCommand(KxControl* object, WPARAM wParam, HWND control)
{
    if (!object || !control)
        return;
    uint32_t idWord = idWordOf(control);
    switch (idWord & 0xFFFF) {
    case kKindCheckBox:
    case kKindRadio:
        object->onControl(idWord, control);
        break;
    case kKindPushButton:
        object->onControl(idWord, control);
        if (idWord & kEndsWithTwo)
            object->endModal(2);
        else if (idWord & kEndsWithOne)
            object->endModal(1);
        break;
    case kKindCombo:
        if (HIWORD(wParam) == CBN_SELCHANGE)
            object->onControl(idWord, control);
        break;
    default:
        break;
    }
}

// A slider that reports only whole movements hears of the end of one; the others of each step.
bool KxControl::routeScroll(KxControl* object, WPARAM wParam, HWND control)
{
    if (!object || !control)
        return false;
    uint32_t idWord = idWordOf(control);
    if ((idWord & 0xFFFF) != kKindSlider)
        return false;
    WORD code = LOWORD(wParam);
    bool everyStep = idWord & kEveryStep;
    if (code <= 7 && everyStep)
        object->onControl(kKindSlider, control);
    if (code == TB_ENDTRACK && !everyStep)
        object->onControl(kKindSlider, control);
    return code == TB_ENDTRACK || (code <= 7 && everyStep);
}

void KxControl::routeNotify(KxControl* object, const NMHDR* header)
{
    if (!object || !header || !header->hwndFrom)
        return;
    if (header->code == TCN_SELCHANGING)
        showControl(tabCurrentPane(header->hwndFrom) ? tabCurrentPane(header->hwndFrom)->window()
                                                     : nullptr,
                    false);
    else if (header->code == TCN_SELCHANGE)
        showControl(tabCurrentPane(header->hwndFrom) ? tabCurrentPane(header->hwndFrom)->window()
                                                     : nullptr,
                    true);
}

// An owner that is no window (and not -1, which means none) is replaced by the foreground one.
KxModalDialog::KxModalDialog(HWND owner, const char* title, const KxRect& rect)
{
    if (owner == reinterpret_cast<HWND>(-1))
        owner = nullptr;
    else if (!IsWindow(owner))
        owner = GetForegroundWindow();
    mOwner = owner;
    mWindow =
        CreateWindowExA(WS_EX_NOPARENTNOTIFY, dialogClassName(), title, WS_OVERLAPPED, rect.x,
                        rect.y, rect.width, rect.height, owner, nullptr, uiInstance(), nullptr);
    if (!mWindow)
        return;
    SetWindowLongPtrA(mWindow, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    int32_t dx = rect.width - clientWidth();
    int32_t dy = rect.height - clientHeight();
    int32_t x = rect.x - dx < 0 ? 0 : rect.x - dx;
    int32_t y = rect.y - dy < 0 ? 0 : rect.y - dy;
    SetWindowPos(mWindow, nullptr, x, y, rect.width + dx, rect.height + dy, SWP_NOZORDER);
}

KxModalDialog::~KxModalDialog()
{
    if (mWindow)
        DestroyWindow(mWindow);
}

// A quit message the loop takes belongs to the host's own loop: it is posted again.
int32_t KxModalDialog::doModal()
{
    setCursorKind(1);
    mResult = 0;
    if (!mWindow)
        return mResult;
    enableWindow(mOwner, false);
    ShowWindow(mWindow, SW_SHOW);
    mDone = false;
    MSG message;
    while (!mDone) {
        if (!GetMessageA(&message, nullptr, 0, 0)) {
            PostQuitMessage(static_cast<int>(message.wParam));
            break;
        }
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    ShowWindow(mWindow, SW_HIDE);
    enableWindow(mOwner, true);
    return mResult;
}

void KxModalDialog::endModal(int32_t result)
{
    mResult = result;
    mDone = true;
}

void KxModalDialog::setCursorKind(int32_t kind)
{
    if (kind < 0 || kind >= static_cast<int32_t>(std::size(kCursors)))
        return;
    mCursorKind = kind;
    SetCursor(kind == 0 ? nullptr : LoadCursorA(nullptr, kCursors[kind]));
}

LRESULT CALLBACK KxModalDialog::windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    KxControl* object = objectOf(window);
    if (!object)
        return DefDlgProcA(window, message, wParam, lParam);
    switch (message) {
    case WM_CLOSE:
    case WM_QUIT:
        object->endModal(-1);
        return 0;
    case WM_NOTIFY:
        routeNotify(object, reinterpret_cast<const NMHDR*>(lParam));
        break;
    case WM_COMMAND:
        routeCommand(object, wParam, reinterpret_cast<HWND>(lParam));
        break;
    case WM_HSCROLL:
    case WM_VSCROLL:
        if (routeScroll(object, wParam, reinterpret_cast<HWND>(lParam)))
            return 0;
        break;
    case WM_KX_USER_EVENT:
        object->onUserMessage(static_cast<uint32_t>(lParam));
        return 1;
    default:
        break;
    }
    return DefDlgProcA(window, message, wParam, lParam);
}

KxTabPane::KxTabPane(HWND tabControl, const char* name)
{
    TCITEMA item{};
    item.mask = TCIF_TEXT | TCIF_PARAM;
    item.pszText = const_cast<char*>(name);
    item.lParam = reinterpret_cast<LPARAM>(this);
    int32_t count = tabCount(tabControl);
    SendMessageA(tabControl, TCM_INSERTITEMA, static_cast<WPARAM>(count),
                 reinterpret_cast<LPARAM>(&item));
    RECT area{};
    GetClientRect(tabControl, &area);
    SendMessageA(tabControl, TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&area));
    DWORD style = WS_CHILD | WS_CLIPSIBLINGS | (count == 0 ? WS_VISIBLE : 0);
    mWindow = CreateWindowExA(0, paneClassName(), name, style, area.left, area.top,
                              area.right - area.left, area.bottom - area.top, tabControl, nullptr,
                              uiInstance(), nullptr);
    if (mWindow)
        SetWindowLongPtrA(mWindow, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

// The pane dies with its page.
LRESULT CALLBACK KxTabPane::windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    KxControl* object = objectOf(window);
    switch (message) {
    case WM_DESTROY:
        if (object) {
            SetWindowLongPtrA(window, GWLP_USERDATA, 0);
            delete object;
        }
        break;
    case WM_NOTIFY:
        routeNotify(object, reinterpret_cast<const NMHDR*>(lParam));
        break;
    case WM_COMMAND:
        routeCommand(object, wParam, reinterpret_cast<HWND>(lParam));
        break;
    case WM_HSCROLL:
    case WM_VSCROLL:
        if (routeScroll(object, wParam, reinterpret_cast<HWND>(lParam)))
            return 0;
        break;
    case WM_KX_USER_EVENT:
        return 1;
    default:
        break;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

XScrollBar::XScrollBar(const KxRect&, bool flag) : mFlag(flag) {}

void XScrollBar::setRange(int32_t minimum, int32_t maximum, int32_t position, int32_t page)
{
    mMinimum = minimum;
    mMaximum = maximum < minimum ? minimum : maximum;
    mPosition = position > mMaximum ? mMaximum - 1 : position;
    if (mPosition < mMinimum)
        mPosition = mMinimum;
    mPage = mPosition + page > mMaximum ? mMaximum - mPosition : page;
}

int32_t KxMessageBox::show(int32_t kind, const char* text, const char* caption)
{
    mKind = kind;
    mText = text;
    mCaption = caption;
    return present();
}

int32_t KxMessageBox::present() const
{
    constexpr UINT kIcons[] = {MB_ICONINFORMATION, MB_ICONWARNING, MB_ICONERROR};
    UINT icon = mKind >= 0 && mKind <= kError ? kIcons[mKind] : MB_ICONINFORMATION;
    MessageBoxA(nullptr, mText.c_str(), mCaption.c_str(), MB_OK | icon);
    return 0;
}
