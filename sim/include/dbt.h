// Device-change broadcasts, as a top-level window receives them.
#pragma once

#include <windows.h>

#define DBT_DEVNODES_CHANGED 0x0007
#define DBT_DEVICEARRIVAL 0x8000
#define DBT_DEVICEQUERYREMOVE 0x8001
#define DBT_DEVICEREMOVECOMPLETE 0x8004
#define DBT_DEVTYP_DEVNODE 0x00000001
// A window returns this value to refuse DBT_DEVICEQUERYREMOVE.
#define BROADCAST_QUERY_DENY 0x424D5144

// The first three fields are common to the broadcast records; check `dbcd_devicetype` before
// reading `dbcd_devnode`.
typedef struct _DEV_BROADCAST_DEVNODE {
    DWORD dbcd_size;
    DWORD dbcd_devicetype;
    DWORD dbcd_reserved;
    DWORD dbcd_devnode;
} DEV_BROADCAST_DEVNODE;
