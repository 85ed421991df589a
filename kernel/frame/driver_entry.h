// Load and unload of the kernel driver, the registry path it keeps and the key-tree deletion
// that clears every device's settings while an installation is under way.
#pragma once

#include "platform/kernel.h"

// The service key and its two subkeys that the driver writes at load.
inline constexpr WCHAR kServiceKeyPath[] =
    L"\\REGISTRY\\Machine\\System\\CurrentControlSet\\SERVICES\\MERAVON_KZX8_USB";
inline constexpr WCHAR kServiceParametersKeyPath[] =
    L"\\REGISTRY\\Machine\\System\\CurrentControlSet\\SERVICES\\MERAVON_KZX8_USB\\Parameters";
inline constexpr WCHAR kServiceMmeKeyPath[] =
    L"\\REGISTRY\\Machine\\System\\CurrentControlSet\\SERVICES\\MERAVON_KZX8_USB\\Parameters\\MME";

inline constexpr ULONG kRegistryPathBytes = 2048;
inline constexpr ULONG kKeyInfoBytes = 536;

// The service key path given at load (at most 1023 characters, zero-terminated), for the whole
// load of the driver.
extern WCHAR kxRegistryPath[kRegistryPathBytes / sizeof(WCHAR)];

extern "C" NTSTATUS NTAPI DriverEntry(PDRIVER_OBJECT driverObject, PUNICODE_STRING registryPath);
VOID NTAPI DriverUnload(PDRIVER_OBJECT driverObject);
void installDispatchRoutines(PDRIVER_OBJECT driverObject);

// PASSIVE_LEVEL. Depth first, each key's subkeys from the last index to the first, each key after
// its subkeys; a key that cannot be opened, or a path that does not fit, is skipped.
void deleteKeyTree(PCWSTR keyPath);
void deleteSubkeys(HANDLE key, PCWSTR keyPath);
void deleteSubkeyByName(PCWSTR parentPath, PCWSTR name, ULONG nameBytes);
