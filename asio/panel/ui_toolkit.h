// A small window toolkit over the window system and the common controls: a control base with
// event slots, a modal top-level dialog with its own loop, tab pages, the standard child controls
// made with the shared font and their kind in their id, and thin wrappers over control messages.
// Everything runs on the thread that opened the panel.
#pragma once

#include <windows.h>

#include "asio/driver/kx_string.h"

#include <cstdint>

// The kind in the low 16 bits of a control's id word, and its two flags.
enum KxControlKind : uint32_t {
    kKindLabel = 0,
    kKindCheckBox = 1,
    kKindRadio = 2,
    kKindPushButton = 3,
    kKindCombo = 4,
    kKindTab = 5,
    kKindSlider = 6,
};
inline constexpr uint32_t kEndsWithOne = 1u << 16; // push button: ends the dialog with 1
inline constexpr uint32_t kEndsWithTwo = 1u << 17; // push button: ends it with 2 (wins)
inline constexpr uint32_t kEveryStep = 1u << 16;   // slider: reports every scroll step
inline constexpr UINT WM_KX_USER_EVENT = WM_USER + 1;

struct KxRect {
    int32_t x;
    int32_t y;
    int32_t width;
    int32_t height;
};

// Adds (dx, dy) to where the factories place controls, for its own lifetime.
class OriginShift {
public:
    OriginShift(int32_t dx, int32_t dy);
    ~OriginShift();
    OriginShift(const OriginShift&) = delete;
    OriginShift& operator=(const OriginShift&) = delete;

private:
    int32_t mDx;
    int32_t mDy;
};

bool initUiClasses(HINSTANCE instance);
// Unregisters the classes and deletes the font; for the library's unload.
void termUiClasses();

class KxControl {
public:
    KxControl() = default;
    virtual ~KxControl() = default;
    KxControl(const KxControl&) = delete;
    KxControl& operator=(const KxControl&) = delete;

    virtual void onCheckBox(HWND) {}
    virtual void onRadioButton(HWND) {}
    virtual void onComboBox(HWND) {}
    virtual void onControl(uint32_t idWord, HWND control);
    virtual void endModal(int32_t) {}
    virtual void onUserMessage(uint32_t) {}
    virtual void onShow(bool) {}

    HWND window() const { return mWindow; }
    HWND createLabel(const KxRect& rect, const char* text);
    HWND createBitmap(const KxRect& rect, const char* resource);
    HWND createGroupBox(const KxRect& rect, const char* title);
    HWND createTabControl(const KxRect& rect);
    HWND createCheckBox(const KxRect& rect, const char* text);
    HWND createRadioButton(const KxRect& rect, const char* text);
    HWND createPushButton(const KxRect& rect, const char* text, bool endsWithOne, bool endsWithTwo);
    HWND createComboBox(const KxRect& rect);
    HWND createSlider(const KxRect& rect, bool everyStep, int16_t minimum, int16_t maximum,
                      int16_t tickFrequency);
    int32_t clientWidth() const;
    int32_t clientHeight() const;
    void invalidate() const;

    // The routing of the window procedures; public for the two procedures of the toolkit.
    static void routeCommand(KxControl* object, WPARAM wParam, HWND control);
    static bool routeScroll(KxControl* object, WPARAM wParam, HWND control);
    static void routeNotify(KxControl* object, const NMHDR* header);

protected:
    HWND createChild(DWORD exStyle, const char* className, const char* text, DWORD style,
                     const KxRect& rect, uint32_t idWord);

    HWND mWindow = nullptr;
};

class KxModalDialog : public KxControl {
public:
    KxModalDialog(HWND owner, const char* title, const KxRect& rect);
    ~KxModalDialog() override;

    int32_t doModal();
    void endModal(int32_t result) override;
    void setCursorKind(int32_t kind);
    static LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

private:
    int32_t mCursorKind = 0;
    HWND mOwner = nullptr;
    int32_t mResult = 0;
    bool mDone = false;
};

// A page of a tab control; the object lives as long as its page window.
class KxTabPane : public KxControl {
public:
    KxTabPane(HWND tabControl, const char* name);
    static LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
};

// A range model without a window.
class XScrollBar : public KxControl {
public:
    XScrollBar(const KxRect& rect, bool flag);
    void setRange(int32_t minimum, int32_t maximum, int32_t position, int32_t page);
    int32_t minimum() const { return mMinimum; }
    int32_t maximum() const { return mMaximum; }
    int32_t position() const { return mPosition; }
    int32_t page() const { return mPage; }

private:
    bool mFlag;
    int32_t mMinimum = 0;
    int32_t mMaximum = 0;
    int32_t mPosition = 0;
    int32_t mPage = 0;
};

class KxMessageBox {
public:
    enum Kind : int32_t { kInformation = 0, kWarning = 1, kError = 2 };
    virtual ~KxMessageBox() = default;
    int32_t show(int32_t kind, const char* text, const char* caption);
    int32_t showError(const char* text) { return show(kError, text, "Error"); }

private:
    int32_t present() const;

    KxString mText{"KxMessageBox"};
    KxString mCaption{"Message"};
    int32_t mKind = kInformation;
};

// Slider values are stored negated, so that the top of a vertical slider is the maximum.
void sliderSetRange(HWND slider, int16_t minimum, int16_t maximum);
void sliderSetValue(HWND slider, int16_t value);
int32_t sliderGetValue(HWND slider);
void sliderSetTickFrequency(HWND slider, int16_t frequency);

void enableWindow(HWND window, bool enable);
void enableControl(KxControl* control, bool enable);
bool isEnabled(HWND window);
bool isVisible(HWND window);
void showControl(HWND window, bool show);
void setText(HWND window, const char* text);
void getText(HWND window, char* buffer, int size);
void setCheck(HWND window, bool checked);
bool getCheck(HWND window);
int32_t comboGetSelection(HWND combo);
void comboSetSelection(HWND combo, int32_t index);
int32_t comboAddString(HWND combo, const char* text);
int32_t comboCount(HWND combo);
void comboReset(HWND combo);
LPARAM comboGetItemData(HWND combo, int32_t index);
void comboSetItemData(HWND combo, int32_t index, LPARAM data);
void comboSelectByData(HWND combo, LPARAM data);
int32_t tabCount(HWND tabControl);
KxTabPane* tabPaneAt(HWND tabControl, int32_t index);
KxTabPane* tabCurrentPane(HWND tabControl);
void tabSelect(HWND tabControl, int32_t index);
void tabRemovePane(HWND tabControl, KxTabPane* pane);
void destroyWindow(HWND window);
uint32_t idWordOf(HWND window);
HINSTANCE uiInstance();
