// The console reporter of the Google Benchmark programs, which also keeps their medians, and how
// they register a benchmark of whole passes.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace bench
{

// Keeps the medians of the repeated runs (and the figures of a run made once) for the ratio lines.
class MedianReporter : public benchmark::ConsoleReporter
{
  public:
    MedianReporter() : ConsoleReporter(OO_Tabular) {} // plain text: the output goes to a file too
    struct Figures {
        double seconds = 0;
        std::map<std::string, double> counters;
    };
    std::map<std::string, Figures> medians;

    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            const bool single = run.repetitions <= 1 && run.run_type == Run::RT_Iteration;
            if (!single && (run.run_type != Run::RT_Aggregate || run.aggregate_name != "median"))
                continue;
            Figures figures;
            figures.seconds = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
            for (const auto& [name, counter] : run.counters)
                figures.counters[name] = counter.value;
            medians[run.run_name.function_name] = figures;
        }
    }
};

// A benchmark timed by the wall clock in milliseconds, repeated 5 times (at least half a second
// each), of which the medians are shown.
inline void RegisterRepeated(const char* name, void (*function)(benchmark::State&))
{
    benchmark::RegisterBenchmark(name, function)
        ->Unit(benchmark::kMillisecond)
        ->MinTime(0.5)
        ->Repetitions(5)
        ->DisplayAggregatesOnly(true)
        ->UseRealTime();
}

} // namespace bench
