// The toolkit's classes, font and origin, the factories of the standard controls, and the thin
// wrappers over the control messages.
#include "asio/panel/ui_toolkit.h"

#include <commctrl.h>

#include <cstdio>

namespace {

// Keeps the module handle, class names, font and placement origin in one shared record, which
// initUiClasses fills and termUiClasses resets. The control factories differ in class, style and
// id word and meet in createChild, which reads that record, so initUiClasses has to run before the
// first control is made. An OriginShift moves the shared origin while it lives, and createChild
// adds that origin to each rectangle. The slider functions at the end negate values on their way
// in and out of the trackbar.
struct UiGlobals {
    HINSTANCE instance = nullptr;
    char dialogClass[64] = {};
    char paneClass[64] = {};
    bool commonControls = false;
    bool classesRegistered = false;
    HFONT font = nullptr;
    int32_t originX = 0;
    int32_t originY = 0;
};

UiGlobals& ui()
{
    static UiGlobals globals;
    return globals;
}

HBRUSH faceBrush()
{
    // A class background may be a system colour index plus one in place of a real brush; the one
    // keeps index 0 from reading as no brush. Nothing has to be deleted for it.
    return reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1));
}

bool registerClass(UINT style, WNDPROC procedure, int extraBytes, const char* name)
{
    WNDCLASSA windowClass{};
    windowClass.style = style;
    windowClass.lpfnWndProc = procedure;
    windowClass.cbWndExtra = extraBytes;
    windowClass.hInstance = ui().instance;
    windowClass.hbrBackground = faceBrush();
    windowClass.lpszClassName = name;
    return RegisterClassA(&windowClass) != 0;
}

} // namespace

const char* dialogClassName()
{
    return ui().dialogClass;
}

const char* paneClassName()
{
    return ui().paneClass;
}

HINSTANCE uiInstance()
{
    return ui().instance;
}

// The tab pages need the tab classes and the mixer strips the trackbar class: both are asked.
bool initUiClasses(HINSTANCE instance)
{
    UiGlobals& g = ui();
    // A set instance marks the work as done: a second call changes nothing until termUiClasses has
    // cleared it.
    if (g.instance)
        return true;
    // Stored before the classes are registered, because registerClass takes the module from here.
    g.instance = instance;
    // The module's address in the name keeps the classes of two modules loaded in one process
    // apart.
    std::snprintf(g.dialogClass, sizeof(g.dialogClass), "KxModalDialog_%p",
                  static_cast<void*>(instance));
    std::snprintf(g.paneClass, sizeof(g.paneClass), "KxTabPaneClass_%p",
                  static_cast<void*>(instance));
    INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX), ICC_TAB_CLASSES | ICC_BAR_CLASSES};
    g.commonControls = InitCommonControlsEx(&controls);
    if (!g.classesRegistered) {
        registerClass(CS_OWNDC, KxModalDialog::windowProc, 30, g.dialogClass);
        registerClass(CS_PARENTDC, KxTabPane::windowProc, 0, g.paneClass);
        g.classesRegistered = true;
    }
    // The negative height asks for a character height of 8 units, not a cell height. If creation
    // fails the handle stays null, and createChild leaves the controls their default font.
    if (!g.font)
        g.font = CreateFontA(-8, 0, 0, 0, FW_BOLD, 0, 0, 0, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                             CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, "MS Sans Serif");
    return g.commonControls;
}

// The classes and the font belong to this load of the library: the window system keeps a class
// after its module is gone, and one left behind would send a later load's windows to code that
// is no longer there. Everything is given back, so that the next load starts afresh.
void termUiClasses()
{
    UiGlobals& g = ui();
    // Windows of these classes must be gone by now, as a class with a live window can't be
    // unregistered.
    if (g.classesRegistered) {
        UnregisterClassA(g.dialogClass, g.instance);
        UnregisterClassA(g.paneClass, g.instance);
    }
    if (g.font)
        DeleteObject(g.font);
    // Comes last, since the calls above need the names, instance and font. It also zeroes the
    // origin, so no OriginShift may live across it.
    g = UiGlobals{};
}

// Shifts nest by adding up: (10, 20) inside (5, 5) places controls at an offset of (15, 25).
OriginShift::OriginShift(int32_t dx, int32_t dy) : mDx(dx), mDy(dy)
{
    ui().originX += dx;
    ui().originY += dy;
}

OriginShift::~OriginShift()
{
    // Subtracts its own share and restores no saved origin, so shifts may end in either order.
    ui().originX -= mDx;
    ui().originY -= mDy;
}

HWND KxControl::createChild(DWORD exStyle, const char* className, const char* text, DWORD style,
                            const KxRect& rect, uint32_t idWord)
{
    // The window becomes the parent, so mWindow must exist before a factory is called.
    HWND child = CreateWindowExA(exStyle, className, text, WS_CHILD | WS_VISIBLE | style,
                                 rect.x + ui().originX, rect.y + ui().originY, rect.width,
                                 rect.height, mWindow, nullptr, ui().instance, nullptr);
    if (!child)
        return nullptr;
    if (ui().font)
        SendMessageA(child, WM_SETFONT, reinterpret_cast<WPARAM>(ui().font), TRUE);
    // The whole 32-bit word is stored, flags included. WM_COMMAND carries just the low 16 bits of
    // an id, so the flags must be read back from the window, as idWordOf does.
    SetWindowLongPtrA(child, GWLP_ID, static_cast<LONG_PTR>(idWord));
    return child;
}

HWND KxControl::createLabel(const KxRect& rect, const char* text)
{
    return createChild(0, "STATIC", text, 0, rect, kKindLabel);
}

HWND KxControl::createBitmap(const KxRect& rect, const char* resource)
{
    // With SS_BITMAP the text names a bitmap resource in the module and is not shown as text.
    return createChild(0, "STATIC", resource, SS_BITMAP | SS_CENTERIMAGE, rect, kKindLabel);
}

HWND KxControl::createGroupBox(const KxRect& rect, const char* title)
{
    // Shares its kind with the radio buttons, so the id word alone can't tell the two apart.
    return createChild(0, "BUTTON", title, WS_TABSTOP | BS_GROUPBOX, rect, kKindRadio);
}

HWND KxControl::createTabControl(const KxRect& rect)
{
    return createChild(WS_EX_CONTEXTHELP, WC_TABCONTROLA, "WC_TABCONTROL",
                       WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_TABSTOP, rect, kKindTab);
}

HWND KxControl::createCheckBox(const KxRect& rect, const char* text)
{
    // BS_CHECKBOX doesn't toggle itself on a click; the mark changes when code calls setCheck.
    return createChild(0, "BUTTON", text, WS_TABSTOP | BS_CHECKBOX, rect, kKindCheckBox);
}

HWND KxControl::createRadioButton(const KxRect& rect, const char* text)
{
    return createChild(0, "BUTTON", text, WS_TABSTOP | BS_RADIOBUTTON, rect, kKindRadio);
}

HWND KxControl::createPushButton(const KxRect& rect, const char* text, bool endsWithOne,
                                 bool endsWithTwo)
{
    // Both flags may be set together: the word is then 0x30003.
    uint32_t idWord =
        kKindPushButton | (endsWithOne ? kEndsWithOne : 0) | (endsWithTwo ? kEndsWithTwo : 0);
    return createChild(0, "BUTTON", text, WS_TABSTOP | (endsWithOne ? BS_DEFPUSHBUTTON : 0), rect,
                       idWord);
}

HWND KxControl::createComboBox(const KxRect& rect)
{
    // A combo box's height includes its dropped list, hence the extra 200: a height of 20 is
    // passed as 220.
    KxRect dropped{rect.x, rect.y, rect.width, rect.height + 200};
    return createChild(0, "COMBOBOX", "cbx", WS_VSCROLL | CBS_DROPDOWNLIST, dropped, kKindCombo);
}

HWND KxControl::createSlider(const KxRect& rect, bool everyStep, int16_t minimum, int16_t maximum,
                             int16_t tickFrequency)
{
    // kEveryStep is the same bit as kEndsWithOne, so a flag has a meaning only together with the
    // kind.
    HWND slider = createChild(0, TRACKBAR_CLASSA, "slider",
                              WS_TABSTOP | TBS_VERT | TBS_AUTOTICKS | TBS_BOTH | TBS_REVERSED, rect,
                              kKindSlider | (everyStep ? kEveryStep : 0));
    sliderSetRange(slider, minimum, maximum);
    sliderSetTickFrequency(slider, tickFrequency);
    return slider;
}

int32_t KxControl::clientWidth() const
{
    RECT rect{};
    GetClientRect(mWindow, &rect);
    return rect.right - rect.left;
}

int32_t KxControl::clientHeight() const
{
    RECT rect{};
    GetClientRect(mWindow, &rect);
    return rect.bottom - rect.top;
}

void KxControl::invalidate() const
{
    // The background is not erased, so the painting code must cover whatever should change.
    InvalidateRect(mWindow, nullptr, FALSE);
}

// Negating -32768 does not fit 16 bits: such a bottom end is kept one step above it.
namespace {
WORD negated(int32_t value)
{
    // The 32-bit parameter lets -32768 be negated without overflow before the limit applies. The
    // result is a bit pattern: 100 gives 0xFF9C, which is -100 in 16 bits.
    int32_t negative = -value;
    return static_cast<WORD>(negative > 32767 ? 32767 : negative);
}
} // namespace

void sliderSetRange(HWND slider, int16_t minimum, int16_t maximum)
{
    // Negation swaps the ends, so the maximum goes in the low word: -60 to 12 is stored as -12 to
    // 60.
    SendMessageA(slider, TBM_SETRANGE, TRUE, MAKELONG(negated(maximum), negated(minimum)));
}

void sliderSetValue(HWND slider, int16_t value)
{
    // The cast restores the sign before widening; without it -5 would arrive as 65531.
    SendMessageA(slider, TBM_SETPOS, TRUE, static_cast<int16_t>(negated(value)));
}

int32_t sliderGetValue(HWND slider)
{
    // Undoes the negation of sliderSetValue. Given a range that holds it, -32768 reads back as
    // -32767 because of the limit in negated.
    return -static_cast<int16_t>(SendMessageA(slider, TBM_GETPOS, 0, 0));
}

void sliderSetTickFrequency(HWND slider, int16_t frequency)
{
    // A distance between ticks, so it is not negated.
    SendMessageA(slider, TBM_SETTICFREQ, static_cast<WORD>(frequency), 0);
}
