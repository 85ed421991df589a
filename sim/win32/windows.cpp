// The window system as far as hidden windows need it: classes, windows with their user data,
// a posted-message queue for each thread, device broadcasts, and message boxes that only record
// what they would have shown. Nothing is drawn.
#include <dbt.h>

#include "sim/win32/host_process.h"
#include "sim/win32/kernel_bridge.h"

#include <deque>
#include <map>
#include <string>
#include <vector>

namespace kxwin {

namespace {

struct WindowClass {
    std::string name;
    WNDPROC procedure;
    HINSTANCE instance;
};

struct Window {
    WNDPROC procedure;
    LONG_PTR userData = 0;
    uint32_t thread;
    uint64_t order;
};

// One simulated thread runs at a time and a window procedure is never called with these
// tables in use, so they need no lock.
struct WindowSystem {
    std::map<ATOM, WindowClass> classes;
    ATOM nextAtom = 0xC000;
    std::map<uintptr_t, Window> windows;
    uintptr_t nextWindow = 0x20000;
    uint64_t created = 0;
    std::deque<MSG> posted;
    std::vector<std::string> boxes;
};

WindowSystem& system()
{
    static WindowSystem state;
    return state;
}

const WindowClass* findClass(LPCSTR name, ATOM* atom)
{
    auto value = reinterpret_cast<uintptr_t>(name);
    for (auto& [key, entry] : system().classes) {
        if (value == key || (value > 0xFFFF && entry.name == name)) {
            if (atom)
                *atom = key;
            return &entry;
        }
    }
    return nullptr;
}

Window* windowOf(HWND window)
{
    auto found = system().windows.find(reinterpret_cast<uintptr_t>(window));
    return found == system().windows.end() ? nullptr : &found->second;
}

} // namespace

void forgetWindows()
{
    system() = WindowSystem{};
}

} // namespace kxwin

using namespace kxwin;

extern "C" ATOM WINAPI RegisterClassA(const WNDCLASSA* windowClass)
{
    if (!windowClass || !windowClass->lpfnWndProc || !windowClass->lpszClassName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (findClass(windowClass->lpszClassName, nullptr)) {
        SetLastError(ERROR_CLASS_ALREADY_EXISTS);
        return 0;
    }
    ATOM atom = system().nextAtom++;
    system().classes[atom] = {windowClass->lpszClassName, windowClass->lpfnWndProc,
                              windowClass->hInstance};
    return atom;
}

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

extern "C" HWND WINAPI CreateWindowExA(DWORD, LPCSTR className, LPCSTR, DWORD, int, int, int, int,
                                       HWND, HMENU, HINSTANCE, LPVOID)
{
    const WindowClass* windowClass = findClass(className, nullptr);
    if (!windowClass) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    uintptr_t value = system().nextWindow;
    system().nextWindow += 4;
    system().windows[value] =
        Window{windowClass->procedure, 0, kernelCurrentThreadId(), system().created++};
    return reinterpret_cast<HWND>(value);
}

// Messages still posted to the window are dropped with it.
extern "C" BOOL WINAPI DestroyWindow(HWND window)
{
    if (!system().windows.erase(reinterpret_cast<uintptr_t>(window))) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    std::erase_if(system().posted, [window](const MSG& message) { return message.hwnd == window; });
    return TRUE;
}

extern "C" LONG_PTR WINAPI SetWindowLongPtrA(HWND window, int index, LONG_PTR value)
{
    Window* target = windowOf(window);
    if (!target || index != GWLP_USERDATA) {
        SetLastError(target ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
        return 0;
    }
    LONG_PTR previous = target->userData;
    target->userData = value;
    return previous;
}

extern "C" LONG_PTR WINAPI GetWindowLongPtrA(HWND window, int index)
{
    Window* target = windowOf(window);
    if (!target || index != GWLP_USERDATA) {
        SetLastError(target ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
        return 0;
    }
    return target->userData;
}

extern "C" BOOL WINAPI PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (!windowOf(window)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    system().posted.push_back(MSG{window, message, wParam, lParam, 0, {}});
    return TRUE;
}

extern "C" LRESULT WINAPI DefWindowProcA(HWND, UINT, WPARAM, LPARAM)
{
    return 0;
}

// Only the calling thread's windows' messages are taken.
extern "C" BOOL WINAPI PeekMessageA(LPMSG message, HWND window, UINT, UINT, UINT remove)
{
    uint32_t thread = kernelCurrentThreadId();
    auto& posted = system().posted;
    for (auto entry = posted.begin(); entry != posted.end(); ++entry) {
        Window* target = windowOf(entry->hwnd);
        if (!target || target->thread != thread || (window && entry->hwnd != window))
            continue;
        *message = *entry;
        if (remove & PM_REMOVE)
            posted.erase(entry);
        return TRUE;
    }
    return FALSE;
}

extern "C" LRESULT WINAPI DispatchMessageA(const MSG* message)
{
    Window* target = message ? windowOf(message->hwnd) : nullptr;
    if (!target)
        return 0;
    WNDPROC procedure = target->procedure;
    return procedure(message->hwnd, message->message, message->wParam, message->lParam);
}

extern "C" int WINAPI MessageBoxA(HWND, LPCSTR text, LPCSTR caption, UINT)
{
    std::string line = std::string(caption ? caption : "") + ": " + (text ? text : "");
    system().boxes.push_back(line);
    kernelDebugPrint(("win32: message box " + line + "\n").c_str());
    return IDOK;
}

namespace kxsim::win32 {

std::vector<intptr_t> broadcastDeviceChange(uint32_t event, uint32_t devInst)
{
    DEV_BROADCAST_DEVNODE record{sizeof(DEV_BROADCAST_DEVNODE), DBT_DEVTYP_DEVNODE, 0, devInst};
    std::map<uint64_t, HWND> inOrder;
    for (auto& [value, window] : kxwin::system().windows)
        inOrder[window.order] = reinterpret_cast<HWND>(value);
    std::vector<intptr_t> results;
    for (auto& [order, window] : inOrder) {
        kxwin::Window* target = kxwin::windowOf(window);
        if (target)
            results.push_back(target->procedure(window, WM_DEVICECHANGE, event,
                                                reinterpret_cast<LPARAM>(&record)));
    }
    return results;
}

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
