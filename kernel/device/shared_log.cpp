// The kernel driver's sink for the debug output of the code it shares with the ASIO driver.
#include "shared/shared_log.h"

#include "platform/kernel.h"

void kxSharedLog(const char* format, int32_t first, int32_t second)
{
    DbgPrint(format, first, second);
}
