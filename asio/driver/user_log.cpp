// The sink of the shared code's log lines in the user-mode driver: the debug output, like every
// other line the driver logs.
#include "shared/shared_log.h"

#include "asio/driver/kx_string.h"

#include <windows.h>

void kxSharedLog(const char* format, int32_t first, int32_t second)
{
    char line[256];
    formatToBuffer(line, sizeof(line), format, first, second);
    OutputDebugStringA(line);
}
