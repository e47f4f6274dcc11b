// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Marks along the way to the first paint, written to stderr when KVD_STARTUP_TRACE is set:
// the monotonic clock in milliseconds (the same clock a launcher can read before it starts the
// program, so the time before main counts too) and the peak memory so far. bench/startup.sh
// reads them for the game and for the bare windows alike. Unset, a mark costs one test.
#include <chrono>
#include <cstdio>
#include <cstdlib>

#if defined(__unix__) || defined(__APPLE__)
#include <sys/resource.h>
#endif

namespace kvd {

// Peak resident memory of the process in KiB, or 0 where it is not asked for.
inline long PeakMemoryKiB()
{
#if defined(__APPLE__)
    rusage usage{};
    return getrusage(RUSAGE_SELF, &usage) == 0 ? static_cast<long>(usage.ru_maxrss / 1024) : 0;
#elif defined(__unix__)
    rusage usage{};
    return getrusage(RUSAGE_SELF, &usage) == 0 ? static_cast<long>(usage.ru_maxrss) : 0;
#else
    return 0;
#endif
}

inline void StartupMark(const char *phase)
{
    static const bool on = std::getenv("KVD_STARTUP_TRACE") != nullptr;
    if (!on)
        return;
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    const double ms = std::chrono::duration<double, std::milli>(now).count();
    std::fprintf(stderr, "kvd-startup %.3f %ld %s\n", ms, PeakMemoryKiB(), phase);
}

} // namespace kvd
