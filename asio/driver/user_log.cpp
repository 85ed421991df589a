// The sink of the shared code's log lines in the user-mode driver: the process's standard output.
#include "shared/shared_log.h"

#include <cstdio>

void kxSharedLog(const char* format, int32_t first, int32_t second)
{
    printf(format, first, second);
}
