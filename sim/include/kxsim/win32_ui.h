// The user in front of the simulated screen, for tests: what the windows show, and the clicks,
// choices and drags of a user, delivered as Windows delivers them to the controls' parents.
// A thread that waits in GetMessage with an empty queue runs the next scripted action; one that
// waits with nothing scripted would wait forever, and ends the run.
#pragma once

#include "kxsim/world.h"

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

namespace kxsim::win32 {

// Runs `action` when a thread next waits for input with an empty queue.
KXSIM_API void whenWaiting(std::function<void()> action);

// The `nth` window (creation order) below `within` (every window for null) of the class (any
// for "") with the text (any for ""); null when there is none.
KXSIM_API HWND findWindow(HWND within, const std::string& className, const std::string& text,
                          int nth = 0);
// The windows below `within` of the class, in creation order.
KXSIM_API std::vector<HWND> findWindows(HWND within, const std::string& className);

KXSIM_API std::string textOf(HWND window);
KXSIM_API bool isChecked(HWND button);
// What a user sees: shown with every window above it, and enabled.
KXSIM_API bool isUsable(HWND window);
KXSIM_API std::vector<std::string> itemsOf(HWND comboOrTab);
KXSIM_API int selectionOf(HWND comboOrTab);
KXSIM_API int sliderPosition(HWND slider);
KXSIM_API std::pair<int, int> sliderRange(HWND slider);
KXSIM_API uint32_t repaintsOf(HWND window);
// The style bits the window was made with, WS_VISIBLE aside (BS_DEFPUSHBUTTON: drawn as the
// button that Enter presses).
KXSIM_API DWORD styleOf(HWND window);
// The window classes that programs registered (not the system's own) and the fonts alive.
KXSIM_API std::vector<std::string> registeredClasses();
KXSIM_API size_t fontsAlive();
KXSIM_API RECT rectOf(HWND window);

// The user's acts; each answers false, doing nothing, when the control is not usable.
KXSIM_API bool click(HWND button);
KXSIM_API bool chooseItem(HWND combo, int index);
// Drags the thumb through the positions to `position` and lets it go there.
KXSIM_API bool dragSlider(HWND slider, int position);
KXSIM_API bool chooseTab(HWND tabControl, int index);
// The close box of a top-level window.
KXSIM_API bool closeBox(HWND window);

KXSIM_API void setPriorityClassOfHost(DWORD priorityClass);

} // namespace kxsim::win32
