// The common controls the control panel uses: tab controls and trackbars.
#pragma once

#include <windows.h>

// Callers set `dwSize` to the size of this structure before the call.
typedef struct tagINITCOMMONCONTROLSEX {
    DWORD dwSize;
    DWORD dwICC;
} INITCOMMONCONTROLSEX, *LPINITCOMMONCONTROLSEX;

#define ICC_BAR_CLASSES 0x00000004
#define ICC_TAB_CLASSES 0x00000008

#define WC_TABCONTROLA "SysTabControl32"
#define TRACKBAR_CLASSA "msctls_trackbar32"

// `mask` tells which fields count. `cchTextMax` is the buffer size when text is read back and is
// ignored on insertion.
typedef struct tagTCITEMA {
    UINT mask;
    DWORD dwState;
    DWORD dwStateMask;
    LPSTR pszText;
    int cchTextMax;
    int iImage;
    LPARAM lParam;
} TCITEMA, *LPTCITEMA;

#define TCIF_TEXT 0x0001
#define TCIF_PARAM 0x0008
#define TCM_FIRST 0x1300
#define TCM_GETITEMCOUNT (TCM_FIRST + 4)
#define TCM_GETITEMA (TCM_FIRST + 5)
#define TCM_INSERTITEMA (TCM_FIRST + 7)
#define TCM_DELETEITEM (TCM_FIRST + 8)
#define TCM_GETCURSEL (TCM_FIRST + 11)
#define TCM_SETCURSEL (TCM_FIRST + 12)
#define TCM_ADJUSTRECT (TCM_FIRST + 40)
// Notification codes are unsigned, so this wraps to 0xFFFFFDDA and TCN_SELCHANGE is 0xFFFFFDD9.
// Compare them as UINT.
#define TCN_FIRST (0U - 550U)
#define TCN_SELCHANGE (TCN_FIRST - 1)
// Sent before the tab changes; a nonzero result from the parent keeps the old tab.
#define TCN_SELCHANGING (TCN_FIRST - 2)

#define TBS_AUTOTICKS 0x0001
#define TBS_VERT 0x0002
#define TBS_BOTH 0x0008
#define TBS_REVERSED 0x0200
#define TBM_GETPOS (WM_USER)
#define TBM_SETPOS (WM_USER + 5)
// `lParam` packs the minimum in the low word and the maximum in the high word.
#define TBM_SETRANGE (WM_USER + 6)
#define TBM_SETTICFREQ (WM_USER + 20)
// These arrive in the low word of `wParam` with WM_HSCROLL or WM_VSCROLL.
#define TB_THUMBPOSITION 4
#define TB_THUMBTRACK 5
#define TB_ENDTRACK 8

extern "C" {
WINBASEAPI BOOL WINAPI InitCommonControlsEx(const INITCOMMONCONTROLSEX* controls);
}
