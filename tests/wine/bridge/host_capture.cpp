#include "tests/wine/bridge/host_capture.h"

#include "tests/wine/bridge/png_file.h"

#include <vector>

namespace bridge {

namespace {

// A 32-bit top-down DIB section of the given size, selected into a memory DC.
struct Canvas {
    Canvas(HDC screen, int width, int height) : dc(CreateCompatibleDC(screen))
    {
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof(info.bmiHeader);
        info.bmiHeader.biWidth = width;
        info.bmiHeader.biHeight = -height;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        if (bitmap)
            previous = SelectObject(dc, bitmap);
    }
    ~Canvas()
    {
        if (bitmap) {
            SelectObject(dc, previous);
            DeleteObject(bitmap);
        }
        DeleteDC(dc);
    }
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    HDC dc;
    HBITMAP bitmap = nullptr;
    HGDIOBJ previous = nullptr;
    void* bits = nullptr;
};

std::vector<uint8_t> rgbOf(const Canvas& canvas, int width, int height)
{
    std::vector<uint8_t> rgb(size_t(width) * height * 3);
    const auto* pixel = static_cast<const uint8_t*>(canvas.bits);
    for (size_t i = 0; i < size_t(width) * height; ++i, pixel += 4) {
        rgb[i * 3] = pixel[2];
        rgb[i * 3 + 1] = pixel[1];
        rgb[i * 3 + 2] = pixel[0];
    }
    return rgb;
}

// A copy that failed shows one colour only; the panel never does.
bool showsSomething(const std::vector<uint8_t>& rgb)
{
    for (size_t i = 3; i + 2 < rgb.size(); i += 3)
        if (rgb[i] != rgb[0] || rgb[i + 1] != rgb[1] || rgb[i + 2] != rgb[2])
            return true;
    return false;
}

} // namespace

// The client area only: the frame is the window manager's, and there may be none.
bool captureWindow(HWND window, const std::string& path)
{
    RECT area{};
    POINT origin{0, 0};
    if (!GetClientRect(window, &area) || !ClientToScreen(window, &origin))
        return false;
    OffsetRect(&area, origin.x, origin.y);
    int width = area.right - area.left, height = area.bottom - area.top;
    if (width <= 0 || height <= 0)
        return false;
    HDC screen = GetDC(nullptr);
    bool done = false;
    {
        Canvas canvas(screen, width, height);
        if (canvas.bitmap &&
            BitBlt(canvas.dc, 0, 0, width, height, screen, area.left, area.top, SRCCOPY)) {
            GdiFlush();
            std::vector<uint8_t> rgb = rgbOf(canvas, width, height);
            done = showsSomething(rgb) && writePng(path, uint32_t(width), uint32_t(height), rgb);
        }
    }
    ReleaseDC(nullptr, screen);
    return done;
}

} // namespace bridge
