// Device-interface enumeration of the device installation services.
#pragma once

#include <windows.h>

#include <cfgmgr32.h>

// Finds device interfaces and their paths. SetupDiGetClassDevsA builds a set,
// SetupDiEnumDeviceInterfaces walks it by index from 0 until it returns FALSE, and
// SetupDiGetDeviceInterfaceDetailA turns each entry into a path. The set must be destroyed
// afterwards. A failed creation yields INVALID_HANDLE_VALUE, not null.
typedef PVOID HDEVINFO;

#define DIGCF_PRESENT 0x00000002
#define DIGCF_DEVICEINTERFACE 0x00000010

typedef struct _SP_DEVINFO_DATA {
    // The caller sets this to sizeof the structure before passing it in; the interface data below
    // follows the same rule.
    DWORD cbSize;
    GUID ClassGuid;
    DWORD DevInst;
    ULONG_PTR Reserved;
} SP_DEVINFO_DATA, *PSP_DEVINFO_DATA;

typedef struct _SP_DEVICE_INTERFACE_DATA {
    DWORD cbSize;
    GUID InterfaceClassGuid;
    DWORD Flags;
    ULONG_PTR Reserved;
} SP_DEVICE_INTERFACE_DATA, *PSP_DEVICE_INTERFACE_DATA;

typedef struct _SP_DEVICE_INTERFACE_DETAIL_DATA_A {
    // The size of the fixed structure, not of the buffer allocated for it. DevicePath starts at
    // offset 4, so a 20-character path needs 4 + 21 = 25 bytes.
    DWORD cbSize;
    CHAR DevicePath[1];
} SP_DEVICE_INTERFACE_DETAIL_DATA_A, *PSP_DEVICE_INTERFACE_DETAIL_DATA_A;

extern "C" {
WINBASEAPI HDEVINFO WINAPI SetupDiGetClassDevsA(const GUID* classGuid, LPCSTR enumerator,
                                                HWND parent, DWORD flags);
WINBASEAPI BOOL WINAPI SetupDiDestroyDeviceInfoList(HDEVINFO set);
WINBASEAPI BOOL WINAPI SetupDiEnumDeviceInterfaces(HDEVINFO set, PSP_DEVINFO_DATA device,
                                                   const GUID* interfaceClass, DWORD index,
                                                   PSP_DEVICE_INTERFACE_DATA interfaceData);
// Usually called twice: first with no buffer to learn requiredSize, which fails by design, then
// with a buffer of that size.
WINBASEAPI BOOL WINAPI SetupDiGetDeviceInterfaceDetailA(HDEVINFO set,
                                                        PSP_DEVICE_INTERFACE_DATA interfaceData,
                                                        PSP_DEVICE_INTERFACE_DETAIL_DATA_A detail,
                                                        DWORD detailSize, PDWORD requiredSize,
                                                        PSP_DEVINFO_DATA device);
WINBASEAPI BOOL WINAPI SetupDiOpenDeviceInfoA(HDEVINFO set, LPCSTR instanceId, HWND parent,
                                              DWORD flags, PSP_DEVINFO_DATA device);
}
