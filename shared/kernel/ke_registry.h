// 32-bit registry values on absolute kernel paths. Passive level only.
#pragma once

#include "platform/kernel.h"

// Never fails its caller: a missing value reads as the default; a key that cannot be read or a
// value of another type logs one warning and also answers the default.
LONG registryGetLong(PCWSTR keyPath, PCWSTR valueName, LONG defaultValue);

NTSTATUS registrySetLong(PCWSTR keyPath, PCWSTR valueName, LONG value);
