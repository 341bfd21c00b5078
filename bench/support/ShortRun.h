#pragma once
// A short run of the benchmarks (CLIPDECK_BENCH_SHORT=1, as scripts/test runs every benchmark
// program once, through bench/support/run-short): each benchmark runs one iteration, with the
// least of its own counts, only to show that it still runs to its end. Its figures mean
// nothing. A benchmark that sets its own time or iterations takes them through these
// helpers, which the library's --benchmark_min_time would not override.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>

namespace clipdeck::bench {

inline bool isShortRun()
{
    const char* value = std::getenv("CLIPDECK_BENCH_SHORT");
    return value && *value && std::strcmp(value, "0") != 0;
}

// The iterations of a benchmark that fixes them: one in a short run.
inline benchmark::IterationCount iterations(benchmark::IterationCount full) { return isShortRun() ? 1 : full; }

// The least time a benchmark that sets its own runs for: next to none in a short run, which
// is one iteration.
inline double minTime(double seconds) { return isShortRun() ? 1e-9 : seconds; }

// A length of sound the benchmark makes (seconds): full, or inShortRun in a short run, where
// making and reading an hour of sound would take minutes of CI for figures nobody reads.
inline double length(double full, double inShortRun) { return isShortRun() ? inShortRun : full; }

// A count of the benchmark's own (presses, plays, seconds): the environment variable's
// value when it is set above 0, else full, or inShortRun in a short run.
inline double count(const char* variable, double full, double inShortRun)
{
    const char* value = std::getenv(variable);
    const double given = value ? std::atof(value) : 0;
    if (given > 0)
        return given;
    return isShortRun() ? inShortRun : full;
}

} // namespace clipdeck::bench
