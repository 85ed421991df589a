// Wide to 8-bit text for the interfaces that take the system's ANSI code page.
#pragma once

#include "platform/kernel.h"

// A new, zero-filled and zero-terminated buffer as large as the wide string's (its length in
// bytes + 2); that size is also stored through both outputs so that the caller can free it.
// Null with sizes 0 for a null string, a failed allocation or a failed conversion.
char* kxWideToAnsi(PCWSTR text, USHORT* size16, ULONG* size32);
