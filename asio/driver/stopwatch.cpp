#include "asio/driver/stopwatch.h"

#include "asio/driver/kx_string.h"

#include <windows.h>

Stopwatch::~Stopwatch()
{
    if (!mName)
        return;
    uint32_t used = microsecondsBetween(mStart, now());
    if (used < mThresholdUs)
        return;
    char line[256];
    formatToBuffer(line, sizeof line, "%s used %d us\n", mName, static_cast<int>(used));
    OutputDebugStringA(line);
}

void Stopwatch::start(const char* name, uint32_t thresholdUs)
{
    mName = name;
    mThresholdUs = thresholdUs;
    LARGE_INTEGER frequency;
    mFrequency = QueryPerformanceFrequency(&frequency) ? frequency.QuadPart : 0;
    mStart = now();
}

uint32_t Stopwatch::lap()
{
    int64_t current = now();
    uint32_t elapsed = microsecondsBetween(mStart, current);
    mStart = current;
    return elapsed;
}

uint32_t Stopwatch::elapsedSince(int64_t since)
{
    mStart = since;
    return microsecondsBetween(since, now());
}

int64_t Stopwatch::now() const
{
    LARGE_INTEGER counter;
    return QueryPerformanceCounter(&counter) ? counter.QuadPart : 0;
}

// Reported as the low 32 bits of the signed 64-bit result, as the callers expect. Whole seconds
// and the rest are scaled apart, so that no span between two counter values overflows.
uint32_t Stopwatch::microsecondsBetween(int64_t from, int64_t to) const
{
    if (mFrequency <= 0)
        return 0;
    uint64_t span = static_cast<uint64_t>(to) - static_cast<uint64_t>(from);
    int64_t counts = static_cast<int64_t>(span);
    int64_t seconds = counts / mFrequency;
    int64_t rest = counts % mFrequency;
    uint64_t us = static_cast<uint64_t>(seconds) * 1000000 +
                  static_cast<uint64_t>(rest * 1000000 / mFrequency);
    return static_cast<uint32_t>(us);
}
