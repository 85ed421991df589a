// The window system beyond hidden windows, for the control panel: child windows with their
// state, sent messages, the modal loop's calls, cursors, fonts and the process priority class.
// Included by <windows.h>.
#pragma once

// Left incomplete so that fonts get a pointer type of their own. HGDIOBJ is a void pointer, so a
// font still converts to it without a cast when passed to DeleteObject.
struct HFONT__;
typedef HFONT__* HFONT;
typedef void* HGDIOBJ;
typedef LPCSTR LPCTSTR;

// The right and bottom edges lie just outside, so the width is right - left: edges 10 and 110
// enclose 100 pixels.
typedef struct tagRECT {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
} RECT, *LPRECT;

typedef struct tagNMHDR {
    HWND hwndFrom;
    UINT_PTR idFrom;
    UINT code;
} NMHDR, *LPNMHDR;

// Carries a number in the low 16 bits of a pointer and leaves the rest zero, which tells it from a
// real string. It must never be dereferenced.
#define MAKEINTRESOURCEA(i) ((LPSTR)((ULONG_PTR)((WORD)(i))))
// The result is unsigned. A signed coordinate packed as 0xFFFF comes out as 65535, so cast it to a
// 16-bit signed type to get -1.
#define LOWORD(l) ((WORD)(((DWORD_PTR)(l)) & 0xffff))
#define HIWORD(l) ((WORD)((((DWORD_PTR)(l)) >> 16) & 0xffff))
// The first argument becomes the low word: MAKELONG(1, 2) is 0x00020001.
#define MAKELONG(a, b)                                                                             \
    ((LONG)(((WORD)(((DWORD_PTR)(a)) & 0xffff)) | ((DWORD)((WORD)(((DWORD_PTR)(b)) & 0xffff)))     \
                                                      << 16))
// The step through DWORD stops sign extension. A high word of 0x8000 gives 0x80000000 and not
// 0xFFFFFFFF80000000.
#define MAKEWPARAM(l, h) ((WPARAM)(DWORD)MAKELONG(l, h))

// Window styles.
#define WS_OVERLAPPED 0x00000000L
#define WS_CHILD 0x40000000L
#define WS_VISIBLE 0x10000000L
#define WS_DISABLED 0x08000000L
#define WS_CLIPSIBLINGS 0x04000000L
#define WS_CLIPCHILDREN 0x02000000L
#define WS_VSCROLL 0x00200000L
#define WS_TABSTOP 0x00010000L
#define WS_EX_NOPARENTNOTIFY 0x00000004L
#define WS_EX_CONTEXTHELP 0x00000400L
#define CS_OWNDC 0x0020
#define CS_PARENTDC 0x0080
#define COLOR_BTNFACE 15

#define GWL_ID (-12)
#define GWLP_ID (-12)
#define GWL_USERDATA (-21)

#define SW_HIDE 0
#define SW_SHOW 5
#define SWP_NOZORDER 0x0004

// Messages.
#define WM_NULL 0x0000
#define WM_DESTROY 0x0002
#define WM_CLOSE 0x0010
// Ends the modal loop: GetMessageA returns 0 for it, and it is not meant for a window procedure.
#define WM_QUIT 0x0012
#define WM_SETFONT 0x0030
#define WM_NOTIFY 0x004E
#define WM_COMMAND 0x0111
#define WM_HSCROLL 0x0114
#define WM_VSCROLL 0x0115

// Buttons, static controls and combo boxes.
#define BS_DEFPUSHBUTTON 0x00000001L
#define BS_CHECKBOX 0x00000002L
#define BS_RADIOBUTTON 0x00000004L
// The button kinds are numbers and not flags. This 7 equals the three kinds above combined, so
// compare the whole kind field instead of testing bits.
#define BS_GROUPBOX 0x00000007L
#define BM_GETCHECK 0x00F0
#define BM_SETCHECK 0x00F1
#define BST_UNCHECKED 0x0000
#define BST_CHECKED 0x0001
#define BN_CLICKED 0
#define SS_BITMAP 0x0000000EL
#define SS_CENTERIMAGE 0x00000200L
#define CBS_DROPDOWNLIST 0x0003L
// Also the answer of CB_GETCURSEL when nothing is selected, so check for it before using the
// result as an index.
#define CB_ERR (-1)
#define CB_ADDSTRING 0x0143
#define CB_GETCOUNT 0x0146
#define CB_GETCURSEL 0x0147
#define CB_RESETCONTENT 0x014B
#define CB_SETCURSEL 0x014E
#define CB_GETITEMDATA 0x0150
// Attaches a value to an item by index. Use the index that CB_ADDSTRING returned, since a sorted
// list may not append at the end.
#define CB_SETITEMDATA 0x0151
#define CBN_SELCHANGE 1

// Cursors and message boxes.
#define IDC_ARROW MAKEINTRESOURCEA(32512)
#define IDC_WAIT MAKEINTRESOURCEA(32514)
#define IDC_SIZENWSE MAKEINTRESOURCEA(32642)
#define IDC_SIZENESW MAKEINTRESOURCEA(32643)
#define IDC_SIZEWE MAKEINTRESOURCEA(32644)
#define IDC_SIZENS MAKEINTRESOURCEA(32645)
#define MB_ICONWARNING 0x00000030L
#define MB_ICONINFORMATION 0x00000040L

// Fonts.
#define FW_BOLD 700
#define DEFAULT_CHARSET 1
#define OUT_DEFAULT_PRECIS 0
#define CLIP_DEFAULT_PRECIS 0
#define DEFAULT_QUALITY 0
#define DEFAULT_PITCH 0

// Priority classes of a process.
#define NORMAL_PRIORITY_CLASS 0x00000020
#define IDLE_PRIORITY_CLASS 0x00000040
#define HIGH_PRIORITY_CLASS 0x00000080
#define REALTIME_PRIORITY_CLASS 0x00000100
// The values do not rise with priority: this is 0x4000, yet it ranks below HIGH_PRIORITY_CLASS at
// 0x80. Compare for equality only.
#define BELOW_NORMAL_PRIORITY_CLASS 0x00004000
#define ABOVE_NORMAL_PRIORITY_CLASS 0x00008000

extern "C" {
// Runs the window procedure before returning, so lParam may point to the caller's locals, unlike
// with PostMessageA.
WINBASEAPI LRESULT WINAPI SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Despite the BOOL there are three outcomes: positive for a message, 0 for WM_QUIT and -1 for an
// error. A loop should test for greater than 0.
WINBASEAPI BOOL WINAPI GetMessageA(LPMSG message, HWND window, UINT first, UINT last);
WINBASEAPI BOOL WINAPI TranslateMessage(const MSG* message);
WINBASEAPI void WINAPI PostQuitMessage(int exitCode);
WINBASEAPI LRESULT WINAPI DefDlgProcA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
WINBASEAPI BOOL WINAPI IsWindow(HWND window);
WINBASEAPI HWND WINAPI GetForegroundWindow(void);
WINBASEAPI BOOL WINAPI EnableWindow(HWND window, BOOL enable);
WINBASEAPI BOOL WINAPI IsWindowEnabled(HWND window);
WINBASEAPI BOOL WINAPI IsWindowVisible(HWND window);
WINBASEAPI BOOL WINAPI ShowWindow(HWND window, int command);
WINBASEAPI BOOL WINAPI SetWindowTextA(HWND window, LPCSTR text);
WINBASEAPI int WINAPI GetWindowTextA(HWND window, LPSTR text, int size);
WINBASEAPI BOOL WINAPI GetClientRect(HWND window, LPRECT rect);
WINBASEAPI BOOL WINAPI GetWindowRect(HWND window, LPRECT rect);
// With SWP_NOZORDER in flags, after is ignored.
WINBASEAPI BOOL WINAPI SetWindowPos(HWND window, HWND after, int x, int y, int width, int height,
                                    UINT flags);
WINBASEAPI BOOL WINAPI InvalidateRect(HWND window, const RECT* rect, BOOL erase);
WINBASEAPI HCURSOR WINAPI LoadCursorA(HINSTANCE instance, LPCSTR name);
WINBASEAPI HCURSOR WINAPI SetCursor(HCURSOR cursor);
// The caller owns the font and frees it with DeleteObject, but only after the controls that were
// given it by WM_SETFONT have stopped using it.
WINBASEAPI HFONT WINAPI CreateFontA(int height, int width, int escapement, int orientation,
                                    int weight, DWORD italic, DWORD underline, DWORD strikeOut,
                                    DWORD charSet, DWORD outPrecision, DWORD clipPrecision,
                                    DWORD quality, DWORD pitchAndFamily, LPCSTR face);
WINBASEAPI BOOL WINAPI DeleteObject(HGDIOBJ object);
WINBASEAPI DWORD WINAPI GetPriorityClass(HANDLE process);
WINBASEAPI BOOL WINAPI SetPriorityClass(HANDLE process, DWORD priorityClass);
}
