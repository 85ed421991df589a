// Pictures of a window as the screen shows it.
#pragma once

#include <windows.h>

#include <string>

namespace bridge {

// Copies the window's client area from the screen into a PNG file at `path`.
bool captureWindow(HWND window, const std::string& path);

} // namespace bridge
