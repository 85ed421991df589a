// Debug output of the code that both the kernel driver and the ASIO driver carry. Each deliverable
// defines the sink: the kernel's debug output, or the process's standard output.
#pragma once

#include <cstdint>

// The format takes at most two integer arguments (%d, %X and the like).
void kxSharedLog(const char* format, int32_t first = 0, int32_t second = 0);
