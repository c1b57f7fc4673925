#pragma once

#include <algorithm>
#include <chrono>
#include <string>

#include <benchmark/benchmark.h>

// Reports the mean milliseconds per iteration of our work and of its baseline,
// as `<ours>_ms` and `<baseline>_ms`, and their ratio `<ours>_over_<baseline>`.
inline void report_against_baseline(benchmark::State& state, std::string const& ours, std::chrono::steady_clock::duration ours_time,
    std::string const& baseline, std::chrono::steady_clock::duration baseline_time)
{
    auto const runs = static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
    auto const ours_ms = std::chrono::duration<double, std::milli>(ours_time).count() / runs;
    auto const baseline_ms = std::chrono::duration<double, std::milli>(baseline_time).count() / runs;
    state.counters[ours + "_ms"] = ours_ms;
    state.counters[baseline + "_ms"] = baseline_ms;
    state.counters[ours + "_over_" + baseline] = ours_ms / baseline_ms;
}
