// The Win32 services of the simulated machine, for the user-mode driver: the names, types and
// signatures of the Windows headers, as far as the driver uses them.
#pragma once

// The basic types are the kernel's, so that a test may see both sides of the machine at once.
#include <ntdef.h>

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#define WINAPI
#define CALLBACK
// Keeps the symbol exported even when the library is built with hidden visibility, so that a
// separately linked module can bind to it.
#define WINBASEAPI __attribute__((visibility("default")))
#define CONST const

// The star belongs to LPLONG alone; LSTATUS and HRESULT are plain signed values, which is what
// lets a negative HRESULT mean failure.
typedef LONG *LPLONG, LSTATUS, HRESULT;
typedef BYTE* LPBYTE;
typedef DWORD *LPDWORD, REGSAM, MMRESULT;
// An integer as wide as a pointer, not a pointer to a DWORD, despite the name.
typedef ULONG_PTR DWORD_PTR;
typedef CHAR* LPSTR;
typedef void* LPVOID;
typedef const void* LPCVOID;

typedef struct _SECURITY_ATTRIBUTES {
    DWORD nLength;
    LPVOID lpSecurityDescriptor;
    BOOL bInheritHandle;
} SECURITY_ATTRIBUTES, *LPSECURITY_ATTRIBUTES;

// Errors, as GetLastError and the registry answer them.
#define ERROR_SUCCESS 0L
#define ERROR_FILE_NOT_FOUND 2L
#define ERROR_ACCESS_DENIED 5L
#define ERROR_INVALID_HANDLE 6L
#define ERROR_NOT_ENOUGH_MEMORY 8L
#define ERROR_GEN_FAILURE 31L
#define ERROR_INVALID_PARAMETER 87L
#define ERROR_ALREADY_EXISTS 183L
#define ERROR_MORE_DATA 234L
#define ERROR_NOT_OWNER 288L

// Handles, waits, mutexes and threads.
#define INFINITE 0xFFFFFFFF
#define WAIT_OBJECT_0 0x00000000L
// The caller does own the mutex after this result and has to release it. The previous owner ended
// while holding it, so the data it guards may be half updated.
#define WAIT_ABANDONED 0x00000080L
#define WAIT_TIMEOUT 258L
// The same bits as INFINITE, but this one is a result and the other a timeout argument.
#define WAIT_FAILED 0xFFFFFFFF

typedef DWORD(WINAPI* LPTHREAD_START_ROUTINE)(LPVOID parameter);

extern "C" {
// The value belongs to the calling thread, and later calls may replace it, so read it directly
// after the call that failed.
WINBASEAPI DWORD WINAPI GetLastError(void);
WINBASEAPI void WINAPI SetLastError(DWORD error);
// Closing a thread's handle does not end the thread; it only gives up this reference to it.
WINBASEAPI BOOL WINAPI CloseHandle(HANDLE object);
WINBASEAPI DWORD WINAPI WaitForSingleObject(HANDLE object, DWORD milliseconds);
// Failure is a null handle, unlike CreateFileA. If the name exists already, the call succeeds with
// ERROR_ALREADY_EXISTS as the last error and initialOwner has no effect, so the caller must still
// wait for ownership.
WINBASEAPI HANDLE WINAPI CreateMutexA(LPSECURITY_ATTRIBUTES attributes, BOOL initialOwner,
                                      LPCSTR name);
// Only the owning thread can release, once for every wait that it won.
WINBASEAPI BOOL WINAPI ReleaseMutex(HANDLE mutex);
WINBASEAPI HANDLE WINAPI CreateThread(LPSECURITY_ATTRIBUTES attributes, size_t stackSize,
                                      LPTHREAD_START_ROUTINE start, LPVOID parameter,
                                      DWORD creationFlags, LPDWORD threadId);
WINBASEAPI DWORD WINAPI GetCurrentThreadId(void);
WINBASEAPI void WINAPI Sleep(DWORD milliseconds);
}

// Time and debug output.
#define TIMERR_NOERROR 0
#define TIMERR_NOCANDO 97

extern "C" {
WINBASEAPI BOOL WINAPI QueryPerformanceCounter(LARGE_INTEGER* counter);
// Ticks per second, the divisor for differences of the counter: 30,000,000 ticks at a frequency of
// 10,000,000 are 3 seconds.
WINBASEAPI BOOL WINAPI QueryPerformanceFrequency(LARGE_INTEGER* frequency);
WINBASEAPI void WINAPI OutputDebugStringA(LPCSTR text);
// Milliseconds in 32 bits, which wrap after about 49.7 days. Compare times by unsigned
// subtraction: 0x00000010 - 0xFFFFFFF0 is 0x20, so 32 ms have passed across the wrap.
WINBASEAPI DWORD WINAPI timeGetTime(void);
// Each successful call needs a timeEndPeriod with the same period.
WINBASEAPI MMRESULT WINAPI timeBeginPeriod(UINT period);
WINBASEAPI MMRESULT WINAPI timeEndPeriod(UINT period);
}

// The registry.
struct HKEY__;
// The struct is never completed; it exists so that the compiler refuses to mix a registry key with
// a window or module handle.
typedef HKEY__* HKEY;
typedef HKEY* PHKEY;

// The cast to LONG makes the value negative, so it is sign-extended to 0xFFFFFFFF80000000 when
// widened to 64 bits. Both sides of a comparison need that same widening.
#define HKEY_CLASSES_ROOT ((HKEY)(ULONG_PTR)((LONG)0x80000000))
#define HKEY_LOCAL_MACHINE ((HKEY)(ULONG_PTR)((LONG)0x80000002))

#define REG_NONE 0
#define REG_SZ 1
#define REG_EXPAND_SZ 2
#define REG_BINARY 3
#define REG_DWORD 4
// Strings one after another, each with its terminator, then one more null. "ab" and "c" take 6
// bytes.
#define REG_MULTI_SZ 7

#define REG_OPTION_NON_VOLATILE 0x00000000L
#define REG_CREATED_NEW_KEY 0x00000001L
#define REG_OPENED_EXISTING_KEY 0x00000002L

#define DELETE 0x00010000L
#define KEY_QUERY_VALUE 0x0001
#define KEY_SET_VALUE 0x0002
#define KEY_CREATE_SUB_KEY 0x0004
#define KEY_ENUMERATE_SUB_KEYS 0x0008
#define KEY_NOTIFY 0x0010
// Contains query (1), enumerate (8) and notify (0x10) on top of 0x20000. KEY_WRITE adds set (2)
// and create (4) to the same base, so neither includes the other.
#define KEY_READ 0x20019
#define KEY_WRITE 0x20006
#define KEY_ALL_ACCESS 0xF003F

extern "C" {
// The registry calls return their error code directly, so test the result against ERROR_SUCCESS
// and not as a BOOL.
WINBASEAPI LONG WINAPI RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD reserved, LPSTR keyClass,
                                       DWORD options, REGSAM desired,
                                       LPSECURITY_ATTRIBUTES attributes, PHKEY result,
                                       LPDWORD disposition);
WINBASEAPI LONG WINAPI RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD options, REGSAM desired,
                                     PHKEY result);
// The size is in bytes and for strings includes the terminator: "abc" is 4.
WINBASEAPI LONG WINAPI RegSetValueExA(HKEY key, LPCSTR valueName, DWORD reserved, DWORD type,
                                      CONST BYTE* data, DWORD size);
// On entry size holds the capacity of data, on return the length of the value, so it has to be set
// again before each reuse. A null data asks for the length alone.
WINBASEAPI LONG WINAPI RegQueryValueExA(HKEY key, LPCSTR valueName, LPDWORD reserved, LPDWORD type,
                                        LPBYTE data, LPDWORD size);
// Refuses a key that still has subkeys; RegDeleteTreeA takes those with it.
WINBASEAPI LONG WINAPI RegDeleteKeyA(HKEY key, LPCSTR subKey);
WINBASEAPI LONG WINAPI RegDeleteTreeA(HKEY key, LPCSTR subKey);
WINBASEAPI LONG WINAPI RegCloseKey(HKEY key);
}

// Files and device requests.
typedef UINT* PUINT;
#define GENERIC_READ 0x80000000L
#define GENERIC_WRITE 0x40000000L
#define FILE_SHARE_READ 0x00000001
#define FILE_SHARE_WRITE 0x00000002
#define OPEN_EXISTING 3
// All bits set, not null. CreateFileA reports failure this way, while CreateEventA and
// CreateMutexA return null, so each needs its own test.
#define INVALID_HANDLE_VALUE ((HANDLE)(LONG_PTR)-1)
#define ERROR_NOT_SUPPORTED 50L
#define ERROR_CLASS_ALREADY_EXISTS 1410L
#define ERROR_NO_MORE_ITEMS 259L
#define ERROR_INSUFFICIENT_BUFFER 122L
#define ERROR_MOD_NOT_FOUND 126L
#define ERROR_PROC_NOT_FOUND 127L
#define WAIT_IO_COMPLETION 0x000000C0L

// Only the tag is declared here, which is enough to pass a null pointer for synchronous requests.
typedef struct _OVERLAPPED* LPOVERLAPPED;

extern "C" {
WINBASEAPI HANDLE WINAPI CreateFileA(LPCSTR name, DWORD access, DWORD share,
                                     LPSECURITY_ATTRIBUTES attributes, DWORD disposition,
                                     DWORD flags, HANDLE templateFile);
WINBASEAPI BOOL WINAPI DeviceIoControl(HANDLE device, DWORD code, LPVOID input, DWORD inputSize,
                                       LPVOID output, DWORD outputSize, LPDWORD returned,
                                       LPOVERLAPPED overlapped);
// With manualReset the event stays set until ResetEvent; otherwise a satisfied wait clears it and
// lets a single waiter through.
WINBASEAPI HANDLE WINAPI CreateEventA(LPSECURITY_ATTRIBUTES attributes, BOOL manualReset,
                                      BOOL initialState, LPCSTR name);
WINBASEAPI BOOL WINAPI SetEvent(HANDLE event);
WINBASEAPI BOOL WINAPI ResetEvent(HANDLE event);
WINBASEAPI DWORD WINAPI WaitForSingleObjectEx(HANDLE object, DWORD milliseconds, BOOL alertable);
WINBASEAPI DWORD WINAPI GetCurrentProcessId(void);
WINBASEAPI HANDLE WINAPI GetCurrentProcess(void);
}

// Modules.
struct HINSTANCE__;
typedef HINSTANCE__* HINSTANCE;
typedef HINSTANCE HMODULE;
// A placeholder signature: cast the result of GetProcAddress to the function's real type before
// calling it.
typedef INT_PTR(WINAPI* FARPROC)(void);

extern "C" {
WINBASEAPI HMODULE WINAPI GetModuleHandleA(LPCSTR name);
WINBASEAPI HMODULE WINAPI LoadLibraryA(LPCSTR name);
// Balances one LoadLibraryA. Addresses from GetProcAddress must not be used once the last
// reference is gone.
WINBASEAPI BOOL WINAPI FreeLibrary(HMODULE module);
WINBASEAPI FARPROC WINAPI GetProcAddress(HMODULE module, LPCSTR name);
WINBASEAPI DWORD WINAPI GetModuleFileNameA(HMODULE module, LPSTR name, DWORD size);
}

// File version information.
typedef struct tagVS_FIXEDFILEINFO {
    DWORD dwSignature;
    DWORD dwStrucVersion;
    // Two 16-bit parts, the major number in the high word: 0x00050001 is 5.1. The LS field
    // continues with the next two parts.
    DWORD dwFileVersionMS;
    DWORD dwFileVersionLS;
    DWORD dwProductVersionMS;
    DWORD dwProductVersionLS;
    DWORD dwFileFlagsMask;
    DWORD dwFileFlags;
    DWORD dwFileOS;
    DWORD dwFileType;
    DWORD dwFileSubtype;
    DWORD dwFileDateMS;
    DWORD dwFileDateLS;
} VS_FIXEDFILEINFO;

extern "C" {
WINBASEAPI DWORD WINAPI GetFileVersionInfoSizeA(LPCSTR name, LPDWORD handle);
WINBASEAPI BOOL WINAPI GetFileVersionInfoA(LPCSTR name, DWORD handle, DWORD size, LPVOID data);
// The last of three steps: get the size, fill a block of that size, then query it. The pointer
// returned leads into the block, so the block must outlive its use.
WINBASEAPI BOOL WINAPI VerQueryValueA(LPCVOID block, LPCSTR subBlock, LPVOID* buffer, PUINT length);
}

// Windows and their messages.
struct HWND__;
typedef HWND__* HWND;
struct HICON__;
typedef HICON__ *HICON, *HCURSOR;
struct HBRUSH__;
typedef HBRUSH__* HBRUSH;
struct HMENU__;
typedef HMENU__* HMENU;
typedef WORD ATOM;
typedef UINT_PTR WPARAM;
typedef LONG_PTR LPARAM, LRESULT;
typedef LRESULT(CALLBACK* WNDPROC)(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

typedef struct tagWNDCLASSA {
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    LPCSTR lpszMenuName;
    LPCSTR lpszClassName;
} WNDCLASSA;

typedef struct tagPOINT {
    LONG x;
    LONG y;
} POINT;

typedef struct tagMSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
} MSG, *LPMSG;

#define MAKEINTATOM(i) ((LPCSTR)((ULONG_PTR)((WORD)(i))))
// Negative indexes name built-in slots of a window, while indexes from 0 address the cbWndExtra
// bytes.
#define GWLP_USERDATA (-21)
#define WM_USER 0x0400
#define WM_DEVICECHANGE 0x0219
#define PM_REMOVE 0x0001
#define MB_OK 0x00000000L
#define MB_ICONERROR 0x00000010L
#define IDOK 1

// Why a library's entry is called.
#define DLL_PROCESS_DETACH 0
#define DLL_PROCESS_ATTACH 1
#define DLL_THREAD_ATTACH 2
#define DLL_THREAD_DETACH 3

extern "C" {
WINBASEAPI ATOM WINAPI RegisterClassA(const WNDCLASSA* windowClass);
WINBASEAPI BOOL WINAPI UnregisterClassA(LPCSTR className, HINSTANCE instance);
WINBASEAPI HWND WINAPI CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR title, DWORD style,
                                       int x, int y, int width, int height, HWND parent, HMENU menu,
                                       HINSTANCE instance, LPVOID parameter);
WINBASEAPI BOOL WINAPI DestroyWindow(HWND window);
// Returns the previous value, so zero may be a failure or just an empty slot. To tell them apart,
// clear the last error before the call.
WINBASEAPI LONG_PTR WINAPI SetWindowLongPtrA(HWND window, int index, LONG_PTR value);
WINBASEAPI LONG_PTR WINAPI GetWindowLongPtrA(HWND window, int index);
// Returns before the message is handled, so anything that lParam points to must live until then.
WINBASEAPI BOOL WINAPI PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
WINBASEAPI LRESULT WINAPI DefWindowProcA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
WINBASEAPI BOOL WINAPI PeekMessageA(LPMSG message, HWND window, UINT first, UINT last, UINT remove);
WINBASEAPI LRESULT WINAPI DispatchMessageA(const MSG* message);
WINBASEAPI int WINAPI MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type);
}

// Virtual memory: whole pages of the calling process, zero-filled.
#define MEM_COMMIT 0x00001000
#define MEM_RESERVE 0x00002000
#define MEM_RELEASE 0x00008000
#define PAGE_READWRITE 0x04

extern "C" {
WINBASEAPI LPVOID WINAPI VirtualAlloc(LPVOID address, SIZE_T size, DWORD type, DWORD protect);
// To release a region, pass the base address that VirtualAlloc returned and a size of 0.
WINBASEAPI BOOL WINAPI VirtualFree(LPVOID address, SIZE_T size, DWORD type);
}

// Windows with their controls, fonts and the process priority.
#include <winuser.h>
