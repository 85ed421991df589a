#include "tests/wine/bridge/host_user.h"

#include "tests/wine/bridge/host_capture.h"

#include <commctrl.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace bridge {

namespace {

constexpr char kPanelTitle[] = "ASIO-USB Control Panel";
constexpr char kTabClass[] = "SysTabControl32";
constexpr char kSliderClass[] = "msctls_trackbar32";
// The panel's thread takes the posted input in its own time: each step waits for its effect.
constexpr DWORD kEffectLimitMs = 5000;
// What a paint drew reaches the screen a moment later.
constexpr DWORD kShownMs = 300;
constexpr DWORD kPollMs = 20;
constexpr DWORD kCloseLimitMs = 10000;
constexpr int kDragPixels = 20;

int gWrong = 0;

template <typename Condition>
bool waitFor(Condition condition)
{
    for (DWORD waited = 0; waited < kEffectLimitMs; waited += kPollMs) {
        if (condition())
            return true;
        Sleep(kPollMs);
    }
    return condition();
}

BOOL CALLBACK matchPanel(HWND window, LPARAM found)
{
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    char title[128] = {};
    GetWindowTextA(window, title, sizeof(title));
    if (process != GetCurrentProcessId() ||
        std::strncmp(title, kPanelTitle, sizeof(kPanelTitle) - 1))
        return TRUE;
    *reinterpret_cast<HWND*>(found) = window;
    return FALSE;
}

HWND findPanel(DWORD limitMs)
{
    for (DWORD waited = 0; waited < limitMs; waited += kPollMs) {
        HWND panel = nullptr;
        EnumWindows(matchPanel, reinterpret_cast<LPARAM>(&panel));
        if (panel && IsWindowVisible(panel))
            return panel;
        Sleep(kPollMs);
    }
    return nullptr;
}

std::vector<std::string> tabNames(HWND tab)
{
    std::vector<std::string> names;
    auto count = SendMessageA(tab, TCM_GETITEMCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
        char text[64] = {};
        TCITEMA item{};
        item.mask = TCIF_TEXT;
        item.pszText = text;
        item.cchTextMax = sizeof(text);
        SendMessageA(tab, TCM_GETITEMA, WPARAM(i), reinterpret_cast<LPARAM>(&item));
        names.emplace_back(text);
    }
    return names;
}

int indexOf(const std::vector<std::string>& names, const char* name)
{
    for (size_t i = 0; i < names.size(); ++i)
        if (names[i] == name)
            return int(i);
    return -1;
}

// A left click at a point of the window's client area, as the mouse sends it.
void click(HWND window, int x, int y)
{
    PostMessageA(window, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
    PostMessageA(window, WM_LBUTTONUP, 0, MAKELPARAM(x, y));
}

bool clickTab(HWND tab, int index)
{
    RECT item{};
    if (index < 0 ||
        !SendMessageA(tab, TCM_GETITEMRECT, WPARAM(index), reinterpret_cast<LPARAM>(&item)))
        return false;
    click(tab, (item.left + item.right) / 2, (item.top + item.bottom) / 2);
    return waitFor([&] { return SendMessageA(tab, TCM_GETCURSEL, 0, 0) == index; });
}

HWND pageOf(HWND tab, const char* name)
{
    return FindWindowExA(tab, nullptr, nullptr, name);
}

bool isChecked(HWND button)
{
    return SendMessageA(button, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

// A click on a rate's radio button; the pane alone sets the marks, so the mark tells that the
// pane took the choice.
void chooseRate(HWND page, const char* rate)
{
    const char* step = "another sample rate chosen on the USB tab";
    HWND button = FindWindowExA(page, nullptr, "BUTTON", rate);
    if (!button || !IsWindowEnabled(button) || isChecked(button))
        return report(step, false, std::string(rate) + " is not offered, or already chosen");
    click(button, 2, 2);
    report(step, waitFor([&] { return isChecked(button); }), rate);
}

BOOL CALLBACK matchOutputLatency(HWND window, LPARAM found)
{
    char text[96] = {};
    GetWindowTextA(window, text, sizeof(text));
    if (std::strncmp(text, "Output latency:", 15))
        return TRUE;
    *reinterpret_cast<HWND*>(found) = window;
    return FALSE;
}

// The ASIO tab shows the latency in milliseconds at the rate chosen on the USB tab, not at the
// rate the stream still runs at.
void readLatency(HWND page, unsigned rateHz)
{
    HWND label = nullptr;
    EnumChildWindows(page, matchOutputLatency, reinterpret_cast<LPARAM>(&label));
    char text[96] = {};
    if (label)
        GetWindowTextA(label, text, sizeof(text));
    unsigned samples = 0, ms = 0;
    bool read = std::sscanf(text, "Output latency: %u samples / %u ms", &samples, &ms) == 2;
    report("the ASIO tab's latency at the chosen rate",
           read && samples > 0 && ms == samples * 1000 / rateHz, text);
}

BOOL CALLBACK matchSlider(HWND window, LPARAM found)
{
    char name[64] = {};
    GetClassNameA(window, name, sizeof(name));
    if (std::strcmp(name, kSliderClass) || !IsWindowVisible(window) || !IsWindowEnabled(window))
        return TRUE;
    *reinterpret_cast<HWND*>(found) = window;
    return FALSE;
}

// A drag of the first usable slider's thumb, down by a few pixels.
void moveSlider(HWND page)
{
    HWND slider = nullptr;
    EnumChildWindows(page, matchSlider, reinterpret_cast<LPARAM>(&slider));
    if (!slider)
        return report("a volume slider moved on the Controls tab", false, "no usable slider");
    RECT thumb{};
    SendMessageA(slider, TBM_GETTHUMBRECT, 0, reinterpret_cast<LPARAM>(&thumb));
    int x = (thumb.left + thumb.right) / 2, y = (thumb.top + thumb.bottom) / 2;
    auto before = SendMessageA(slider, TBM_GETPOS, 0, 0);
    PostMessageA(slider, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
    PostMessageA(slider, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(x, y + kDragPixels));
    PostMessageA(slider, WM_LBUTTONUP, 0, MAKELPARAM(x, y + kDragPixels));
    // The release is next in the queue after the move; the Close click comes after both.
    waitFor([&] { return SendMessageA(slider, TBM_GETPOS, 0, 0) != before; });
    Sleep(kShownMs);
    auto after = SendMessageA(slider, TBM_GETPOS, 0, 0);
    char detail[64];
    std::snprintf(detail, sizeof detail, "position %ld to %ld", long(before), long(after));
    report("a volume slider moved on the Controls tab", after != before, detail);
}

// Painted now, on the panel's thread, then copied from the screen.
void picture(HWND panel, const UserPlan& plan, const char* tab, const char* file)
{
    RedrawWindow(panel, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    Sleep(kShownMs);
    std::string path = plan.pictures + "\\" + file;
    report((std::string("picture of the ") + tab + " tab").c_str(), captureWindow(panel, path),
           path);
}

void closePanel(HWND panel)
{
    HWND close = FindWindowExA(panel, nullptr, "BUTTON", "Close");
    if (close)
        click(close, 2, 2);
    DWORD waited = 0;
    while (IsWindowVisible(panel) && waited < kCloseLimitMs) {
        Sleep(kPollMs);
        waited += kPollMs;
    }
    bool closed = !IsWindowVisible(panel);
    report("the Close button ends the panel", closed);
    if (!closed)
        PostMessageA(panel, WM_CLOSE, 0, 0);
}

void visitTabs(HWND panel, HWND tab, const UserPlan& plan)
{
    std::vector<std::string> names = tabNames(tab);
    std::string all;
    for (const std::string& name : names)
        all += (all.empty() ? "" : ", ") + name;
    report("the four tabs", names.size() == 4 && indexOf(names, "Controls") == 3, all);
    const struct {
        const char* name;
        const char* file;
    } tabs[] = {{"USB", "panel-usb.png"},
                {"ASIO", "panel-asio.png"},
                {"Credits", "panel-credits.png"},
                {"Controls", "panel-controls.png"}};
    for (const auto& each : tabs) {
        bool shown = clickTab(tab, indexOf(names, each.name));
        report((std::string("a click shows the ") + each.name + " tab").c_str(), shown);
        if (!shown)
            continue;
        if (!std::strcmp(each.name, "USB"))
            chooseRate(pageOf(tab, each.name), plan.rateButton);
        if (!std::strcmp(each.name, "ASIO"))
            readLatency(pageOf(tab, each.name), plan.rateHz);
        if (!std::strcmp(each.name, "Controls"))
            moveSlider(pageOf(tab, each.name));
        picture(panel, plan, each.name, each.file);
    }
}

} // namespace

void report(const char* step, bool right, const std::string& detail)
{
    std::printf("panel-host: %s: %s%s%s\n", step, right ? "ok" : "WRONG",
                detail.empty() ? "" : " - ", detail.c_str());
    std::fflush(stdout);
    gWrong += right ? 0 : 1;
}

int wrongSteps()
{
    return gWrong;
}

DWORD WINAPI actAsUser(LPVOID argument)
{
    const UserPlan& plan = *static_cast<const UserPlan*>(argument);
    HWND panel = findPanel(plan.startLimitMs);
    char title[128] = {};
    if (panel)
        GetWindowTextA(panel, title, sizeof(title));
    report("the panel opens", panel != nullptr, title);
    if (!panel)
        return 1;
    HWND tab = FindWindowExA(panel, nullptr, kTabClass, nullptr);
    report("tab control", tab != nullptr);
    if (tab)
        visitTabs(panel, tab, plan);
    closePanel(panel);
    return 0;
}

} // namespace bridge
