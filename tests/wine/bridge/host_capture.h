// Pictures of a window as the screen shows it.
#pragma once

#include <windows.h>

#include <string>

namespace bridge {

// Copies the window's client area from the screen into a PNG file at `path`; false when that
// fails or the copy shows a single colour.
bool captureWindow(HWND window, const std::string& path);

} // namespace bridge
