// The state of the simulated window system, shared by its files: classes, windows with the state
// of the standard controls, the posted-message queue, and what the user will do next.
#pragma once

#include <windows.h>

#include <deque>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace kxwin {

struct WindowClass {
    std::string name;
    WNDPROC procedure;
    HINSTANCE instance;
    bool builtIn = false; // the system's own controls
};

// An entry of a combo box or a tab control.
struct ListItem {
    std::string text;
    LPARAM data = 0;
};

struct Window {
    WNDPROC procedure = nullptr;
    LONG_PTR userData = 0;
    uint32_t thread = 0;
    uint64_t order = 0;
    std::string className;
    std::string text;
    DWORD style = 0;
    DWORD exStyle = 0;
    HWND parent = nullptr;
    LONG_PTR id = 0;
    RECT rect{}; // in the parent's client coordinates (the screen's for top-level windows)
    bool enabled = true;
    bool visible = false;
    HFONT font = nullptr;
    uint32_t repaints = 0;
    // Buttons.
    WPARAM check = BST_UNCHECKED;
    // Combo boxes and tab controls.
    std::vector<ListItem> items;
    int selection = -1;
    // Trackbars.
    int minimum = 0;
    int maximum = 100;
    int position = 0;
    int tickFrequency = 1;
};

struct PostedMessage {
    MSG message;
    uint32_t thread;
};

// One simulated thread runs at a time and a window procedure is never called with these tables
// in use, so they need no lock.
struct WindowSystem {
    std::map<ATOM, WindowClass> classes;
    ATOM nextAtom = 0xC000;
    std::map<uintptr_t, Window> windows;
    uintptr_t nextWindow = 0x20000;
    uint64_t created = 0;
    std::deque<PostedMessage> posted;
    std::vector<std::string> boxes;
    DWORD commonControls = 0;
    bool standardClasses = false;
    uintptr_t nextFont = 0x30000;
    std::set<uintptr_t> fonts; // made and not yet deleted
    DWORD priorityClass = NORMAL_PRIORITY_CLASS;
    std::deque<std::function<void()>> userActions;
};

WindowSystem& system();
Window* windowOf(HWND window);
const WindowClass* findClass(LPCSTR name, ATOM* atom);
// The standard controls' classes: the plain ones always, the common ones once initialised.
void registerStandardClasses();
void registerCommonClasses(DWORD classes);
LRESULT sendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

} // namespace kxwin
