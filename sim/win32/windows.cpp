// The window system: classes, windows with their user data, id, text, place and state, sent and
// posted messages, the modal loop's calls, device broadcasts, and message boxes that only record
// what they would have shown. Nothing is drawn.
#include <dbt.h>

#include "sim/win32/host_process.h"
#include "sim/win32/kernel_bridge.h"
#include "sim/win32/window_system.h"

#include <strings.h>

#include <cstdio>
#include <cstdlib>

namespace kxwin {

// The frame that a top-level window has around its client area.
constexpr LONG kFrameWidth = 8;
// Height of the top edge with the caption; the bottom edge is as thick as the sides, so
// GetClientRect takes off 31 + 8 = 39 in height.
constexpr LONG kFrameTop = 31;

WindowSystem& system()
{
    static WindowSystem state;
    return state;
}

// The name may be a string or an atom carried in the pointer's value, as Windows allows. The
// pointer returned stays valid until the class is unregistered or forgetWindows runs.
const WindowClass* findClass(LPCSTR name, ATOM* atom)
{
    auto value = reinterpret_cast<uintptr_t>(name);
    for (auto& [key, entry] : system().classes) {
        // Values up to 0xFFFF are atoms and must not be read as strings. The range test comes
        // before strcasecmp for that reason, and it keeps null away from it too.
        if (value == key || (value > 0xFFFF && strcasecmp(entry.name.c_str(), name) == 0)) {
            if (atom)
                *atom = key;
            return &entry;
        }
    }
    return nullptr;
}

// The pointer stays valid while other windows come and go, because map entries do not move, but
// not after this window is destroyed. Look it up again after each message sent.
Window* windowOf(HWND window)
{
    auto found = system().windows.find(reinterpret_cast<uintptr_t>(window));
    return found == system().windows.end() ? nullptr : &found->second;
}

LRESULT sendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    Window* target = windowOf(window);
    if (!target)
        return 0;
    // Copied out before the call, since the procedure may destroy its own window and the entry
    // with it. The target is not touched afterwards.
    WNDPROC procedure = target->procedure;
    return procedure(window, message, wParam, lParam);
}

// Drops classes, windows, posted messages, fonts and pending user actions at once, without sending
// WM_DESTROY. The counters start over, so the next window gets handle 0x20000 again and old
// handles may then name new windows.
void forgetWindows()
{
    system() = WindowSystem{};
}

namespace {

// Decided by the style, not by the parent: a popup that was given a parent still counts as
// top-level.
bool isTopLevel(const Window& window)
{
    return !(window.style & WS_CHILD);
}

// Returns a list of its own, so the caller can destroy windows while going through it. The match
// is on the parent alone, so popups created with this parent are included.
std::vector<HWND> childrenOf(HWND parent)
{
    std::map<uint64_t, HWND> inOrder;
    for (auto& [value, window] : system().windows)
        if (window.parent == parent)
            inOrder[window.order] = reinterpret_cast<HWND>(value);
    std::vector<HWND> children;
    for (auto& [order, child] : inOrder)
        children.push_back(child);
    return children;
}

// The user does nothing more while the thread waits for input: that wait would never end.
[[noreturn]] void waitsForever()
{
    std::fprintf(stderr, "kxsim: GetMessage waits for input that no user will give\n");
    std::abort();
}

// Takes the oldest message that fits. A null window accepts whatever was posted to the thread.
// With a window given, a message without one, such as WM_QUIT, stays in the queue.
bool takePosted(LPMSG message, HWND window, bool remove)
{
    uint32_t thread = kernelCurrentThreadId();
    auto& posted = system().posted;
    for (auto entry = posted.begin(); entry != posted.end(); ++entry) {
        if (entry->thread != thread || (window && entry->message.hwnd != window))
            continue;
        *message = entry->message;
        if (remove)
            posted.erase(entry);
        // Returning at once matters, as the erasure above leaves the iterator unusable.
        return true;
    }
    return false;
}

} // namespace

} // namespace kxwin

using namespace kxwin;

extern "C" ATOM WINAPI RegisterClassA(const WNDCLASSA* windowClass)
{
    // The standard classes must be in the table before the name is looked up, so that a program
    // cannot register one of their names for itself.
    registerStandardClasses();
    if (!windowClass || !windowClass->lpfnWndProc || !windowClass->lpszClassName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (findClass(windowClass->lpszClassName, nullptr)) {
        SetLastError(ERROR_CLASS_ALREADY_EXISTS);
        return 0;
    }
    ATOM atom = system().nextAtom++;
    // The builtIn member keeps its default of false, which is how registeredClasses tells the
    // program's classes from the system's.
    system().classes[atom] = {windowClass->lpszClassName, windowClass->lpfnWndProc,
                              windowClass->hInstance};
    return atom;
}

// Windows already created hold their own copies of the class name and the procedure, so they go on
// working after the class is gone.
extern "C" BOOL WINAPI UnregisterClassA(LPCSTR className, HINSTANCE)
{
    ATOM atom = 0;
    if (!findClass(className, &atom)) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return FALSE;
    }
    system().classes.erase(atom);
    return TRUE;
}

extern "C" HWND WINAPI CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR title, DWORD style,
                                       int x, int y, int width, int height, HWND parent, HMENU menu,
                                       HINSTANCE, LPVOID)
{
    registerStandardClasses();
    const WindowClass* windowClass = findClass(className, nullptr);
    // A child needs a parent that exists at this moment; for other windows the parent is stored
    // without a check.
    if (!windowClass || ((style & WS_CHILD) && !windowOf(parent))) {
        SetLastError(windowClass ? ERROR_INVALID_HANDLE : ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    // Handles run 0x20000, 0x20004, 0x20008 and are not reused until forgetWindows, so the handle
    // of a destroyed window does not come to name a later one.
    uintptr_t value = system().nextWindow;
    system().nextWindow += 4;
    Window window{};
    window.procedure = windowClass->procedure;
    window.thread = kernelCurrentThreadId();
    window.order = system().created++;
    window.className = windowClass->name;
    window.text = title ? title : "";
    // Visibility is held in the visible member alone, so that there is one place to change it;
    // styleOf therefore does not report WS_VISIBLE.
    window.style = style & ~WS_VISIBLE;
    window.exStyle = exStyle;
    window.parent = parent;
    // For a child the menu argument carries the control's id, which commandOf later puts into its
    // notifications.
    window.id = (style & WS_CHILD) ? reinterpret_cast<LONG_PTR>(menu) : 0;
    window.rect = {x, y, x + width, y + height};
    window.enabled = !(style & WS_DISABLED);
    window.visible = style & WS_VISIBLE;
    system().windows[value] = window;
    return reinterpret_cast<HWND>(value);
}

// Parent first, then its children; messages still posted to the window are dropped with it.
extern "C" BOOL WINAPI DestroyWindow(HWND window)
{
    if (!windowOf(window)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // Sent while the window is still in the table, so its procedure can still reach its user data
    // and its children.
    sendMessage(window, WM_DESTROY, 0, 0);
    // The list was made beforehand, and the destruction of one child may have taken a sibling with
    // it, hence the test for each.
    for (HWND child : childrenOf(window))
        if (windowOf(child))
            DestroyWindow(child);
    system().windows.erase(reinterpret_cast<uintptr_t>(window));
    // Done last, so that messages posted to the window by the WM_DESTROY handlers go as well. A
    // quit message has no window and stays.
    std::erase_if(system().posted,
                  [window](const PostedMessage& entry) { return entry.message.hwnd == window; });
    return TRUE;
}

extern "C" BOOL WINAPI IsWindow(HWND window)
{
    return windowOf(window) != nullptr;
}

// Zero is returned on failure but also when the previous value was zero. Setting the id changes
// what later notifications of the control carry.
extern "C" LONG_PTR WINAPI SetWindowLongPtrA(HWND window, int index, LONG_PTR value)
{
    Window* target = windowOf(window);
    if (!target || (index != GWLP_USERDATA && index != GWLP_ID)) {
        SetLastError(target ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
        return 0;
    }
    LONG_PTR& field = index == GWLP_ID ? target->id : target->userData;
    LONG_PTR previous = field;
    field = value;
    return previous;
}

extern "C" LONG_PTR WINAPI GetWindowLongPtrA(HWND window, int index)
{
    Window* target = windowOf(window);
    if (!target || (index != GWLP_USERDATA && index != GWLP_ID)) {
        SetLastError(target ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
        return 0;
    }
    return index == GWLP_ID ? target->id : target->userData;
}

extern "C" BOOL WINAPI PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    Window* target = windowOf(window);
    if (!target) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // Queued for the thread that created the window, which may not be the calling one.
    system().posted.push_back({MSG{window, message, wParam, lParam, 0, {}}, target->thread});
    return TRUE;
}

// Waits its turn behind messages posted earlier to the calling thread, and GetMessageA returns
// FALSE when it takes it.
extern "C" void WINAPI PostQuitMessage(int exitCode)
{
    system().posted.push_back(
        {MSG{nullptr, WM_QUIT, static_cast<WPARAM>(exitCode), 0, 0, {}}, kernelCurrentThreadId()});
}

extern "C" LRESULT WINAPI SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return sendMessage(window, message, wParam, lParam);
}

extern "C" LRESULT WINAPI DefWindowProcA(HWND, UINT, WPARAM, LPARAM)
{
    return 0;
}

extern "C" LRESULT WINAPI DefDlgProcA(HWND, UINT, WPARAM, LPARAM)
{
    return 0;
}

// Only the calling thread's messages are taken.
extern "C" BOOL WINAPI PeekMessageA(LPMSG message, HWND window, UINT, UINT, UINT remove)
{
    // Without PM_REMOVE the message is copied out but stays in the queue, and the next call finds
    // it again.
    return takePosted(message, window, remove & PM_REMOVE);
}

// While the thread's queue is empty the user acts, one scripted action at a time; the input
// of an action ends the wait as an empty message, as the mouse and keyboard messages would.
extern "C" BOOL WINAPI GetMessageA(LPMSG message, HWND window, UINT, UINT)
{
    if (takePosted(message, window, true))
        return message->message != WM_QUIT;
    if (system().userActions.empty())
        waitsForever();
    // Taken out of the queue before it runs, because the action may add further actions or open a
    // dialog whose own loop calls GetMessageA. That inner loop then goes on with the next action
    // instead of repeating this one.
    std::function<void()> action = std::move(system().userActions.front());
    system().userActions.pop_front();
    action();
    *message = MSG{nullptr, WM_NULL, 0, 0, 0, {}};
    // Messages posted by the action are left for the next call. The empty message names no window,
    // so dispatching it does nothing, but the caller's loop gets a turn to see whether its dialog
    // has ended.
    return TRUE;
}

extern "C" BOOL WINAPI TranslateMessage(const MSG*)
{
    return FALSE;
}

extern "C" LRESULT WINAPI DispatchMessageA(const MSG* message)
{
    return message ? sendMessage(message->hwnd, message->message, message->wParam, message->lParam)
                   : 0;
}

// Returns at once as if OK had been pressed, so no scripted action is needed to dismiss a box. A
// null caption or text is recorded as empty.
extern "C" int WINAPI MessageBoxA(HWND, LPCSTR text, LPCSTR caption, UINT)
{
    std::string line = std::string(caption ? caption : "") + ": " + (text ? text : "");
    system().boxes.push_back(line);
    kernelDebugPrint(("win32: message box " + line + "\n").c_str());
    return IDOK;
}

extern "C" HWND WINAPI GetForegroundWindow(void)
{
    return nullptr;
}

extern "C" BOOL WINAPI GetWindowRect(HWND window, LPRECT rect)
{
    Window* target = windowOf(window);
    if (!target || !rect)
        return FALSE;
    *rect = target->rect;
    return TRUE;
}

// A top-level window of 300 by 200 has a client area of 284 by 161, the frame taking 2 * 8 and 31
// + 8. A child has no frame here and keeps its full size. A window smaller than its frame gives 0,
// not a negative size.
extern "C" BOOL WINAPI GetClientRect(HWND window, LPRECT rect)
{
    Window* target = windowOf(window);
    if (!target || !rect)
        return FALSE;
    LONG frameWidth = isTopLevel(*target) ? 2 * kFrameWidth : 0;
    LONG frameHeight = isTopLevel(*target) ? kFrameTop + kFrameWidth : 0;
    LONG width = target->rect.right - target->rect.left - frameWidth;
    LONG height = target->rect.bottom - target->rect.top - frameHeight;
    *rect = {0, 0, width < 0 ? 0 : width, height < 0 ? 0 : height};
    return TRUE;
}

extern "C" BOOL WINAPI SetWindowPos(HWND window, HWND, int x, int y, int width, int height, UINT)
{
    Window* target = windowOf(window);
    if (!target)
        return FALSE;
    target->rect = {x, y, x + width, y + height};
    return TRUE;
}

extern "C" BOOL WINAPI InvalidateRect(HWND window, const RECT*, BOOL)
{
    Window* target = windowOf(window);
    if (target)
        ++target->repaints;
    return target != nullptr;
}

namespace kxsim::win32 {

// Calls the windows directly, one after another in order of creation, without using the message
// queue. The record lives on this stack, so a handler must not keep its address.
std::vector<intptr_t> broadcastDeviceChange(uint32_t event, uint32_t devInst)
{
    DEV_BROADCAST_DEVNODE record{sizeof(DEV_BROADCAST_DEVNODE), DBT_DEVTYP_DEVNODE, 0, devInst};
    // The handles are collected first because a handler may create or destroy windows. Windows
    // created meanwhile are not told; those destroyed before their turn are skipped and leave no
    // result, so the list can be shorter than the number of windows at the start.
    std::map<uint64_t, HWND> inOrder;
    for (auto& [value, window] : kxwin::system().windows)
        if (isTopLevel(window))
            inOrder[window.order] = reinterpret_cast<HWND>(value);
    std::vector<intptr_t> results;
    for (auto& [order, window] : inOrder)
        if (windowOf(window))
            results.push_back(
                sendMessage(window, WM_DEVICECHANGE, event, reinterpret_cast<LPARAM>(&record)));
    return results;
}

// Goes on until the calling thread's queue is empty, so messages posted by the handlers on the way
// are dispatched and counted too. A handler that keeps posting to its own window would keep this
// loop running.
int dispatchMessages()
{
    int count = 0;
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        DispatchMessageA(&message);
        ++count;
    }
    return count;
}

std::vector<std::string> messageBoxes()
{
    return kxwin::system().boxes;
}

} // namespace kxsim::win32
