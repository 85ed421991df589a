// Microseconds on the performance counter, with an optional report when the watch ends.
#pragma once

#include <cstdint>

class Stopwatch {
public:
    Stopwatch() { start(nullptr, 0); }
    Stopwatch(const Stopwatch&) = delete;
    Stopwatch& operator=(const Stopwatch&) = delete;
    // A named watch prints "<name> used <n> us" to the debug output when it ends after at least
    // `thresholdUs` microseconds.
    ~Stopwatch();

    void start(const char* name, uint32_t thresholdUs);
    // Microseconds since the start or the last lap; starts the next lap.
    uint32_t lap();
    // Microseconds since the counter value `since`, which becomes the start.
    uint32_t elapsedSince(int64_t since);

private:
    int64_t now() const;
    uint32_t microsecondsBetween(int64_t from, int64_t to) const;

    const char* mName = nullptr;
    int64_t mStart = 0;
    int64_t mFrequency = 0; // counts per second
    uint32_t mThresholdUs = 0;
};
