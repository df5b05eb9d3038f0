// Shared by the benchmarks: the console output plus each benchmark's mean bytes (or items) per second and time per
// iteration, and the closing ratio table that every benchmark prints and scripts/bench.sh gathers.
#pragma once

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>

#include <cmath>
#include <map>
#include <string>
#include <vector>

class RateReporter : public benchmark::ConsoleReporter {
public:
    // Colour only when standard output is a terminal.
    RateReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Color : OO_None) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred || run.run_type != Run::RT_Iteration)
                continue;
            // Bytes per second, or items per second for benchmarks that count operations rather than bytes.
            auto rate = run.counters.find("bytes_per_second");
            if (rate == run.counters.end())
                rate = run.counters.find("items_per_second");
            if (rate == run.counters.end())
                continue;
            Mean& m = rates_[run.run_name.function_name];
            m.sum += rate->second.value;
            ++m.count;
        }
        for (const Run& run : runs) {
            if (run.error_occurred || run.run_type != Run::RT_Iteration || run.iterations <= 0)
                continue;
            Mean& real = realTimes_[run.benchmark_name()];
            real.sum += run.real_accumulated_time / double(run.iterations);
            ++real.count;
            Mean& cpu = cpuTimes_[run.benchmark_name()];
            cpu.sum += run.cpu_accumulated_time / double(run.iterations);
            ++cpu.count;
        }
    }

    // Mean bytes (or items) per second of the named benchmark; 0 when it did not run (filtered out or failed).
    double Rate(const std::string& name) const { return MeanOf(rates_, name); }
    // Mean wall-clock / processor seconds per iteration of the run of that full name ("BM_Encipher/1536",
    // "BM_Frame/real_time"); 0 when it did not run.
    double Time(const std::string& name) const { return MeanOf(realTimes_, name); }
    double CpuTime(const std::string& name) const { return MeanOf(cpuTimes_, name); }

private:
    struct Mean {
        double sum = 0;
        int count = 0;
    };
    static double MeanOf(const std::map<std::string, Mean>& means, const std::string& name) {
        auto it = means.find(name);
        return it == means.end() || it->second.count == 0 ? 0.0 : it->second.sum / it->second.count;
    }
    std::map<std::string, Mean> rates_;
    std::map<std::string, Mean> realTimes_;
    std::map<std::string, Mean> cpuTimes_;
};

// a / b for two measured quantities, 0 (shown as "-") when either is missing.
inline double Ratio(double a, double b) {
    return a > 0 && b > 0 ? a / b : 0.0;
}

// The command line with three repetitions of every benchmark, run interleaved in random order, put before its own
// flags (which come later and win): a change in the machine's load then lands on both sides of a ratio alike. The
// result ends with a null entry; *count is its number of arguments, for benchmark::Initialize.
inline std::vector<char*> WithInterleavedRepetitions(int argc, char** argv, int* count) {
    static char repetitions[] = "--benchmark_repetitions=3";
    static char interleave[] = "--benchmark_enable_random_interleaving=true";
    std::vector<char*> args(argv, argv + argc);
    args.insert(args.begin() + (argc > 0 ? 1 : 0), {repetitions, interleave});
    *count = static_cast<int>(args.size());
    args.push_back(nullptr);
    return args;
}

// A number for the ratio tables, or "-" for a benchmark that did not run (filtered out or failed).
inline std::string RateText(double value, const char* format) {
    char text[32] = "-";
    if (value > 0)
        std::snprintf(text, sizeof(text), format, value);
    return std::string(text);
}

// The table every benchmark ends with: one row per ratio, its goal and whether it holds. scripts/bench.sh gathers
// the rows of every benchmark into its closing summary: they are the lines after kRatioTableHeading up to the next
// empty line, each "  <what> <value> <goal> <holds>" with the last three fields the line's last three words.
inline constexpr const char* kRatioTableHeading = "Ratios (value, goal, holds):";

class RatioTable {
public:
    enum Goal { kNoGoal, kAtMost, kAtLeast };

    // A ratio (0 or less: not measured) and its goal: at most or at least limit, or none.
    RatioTable& Add(std::string what, double value, Goal goal = kNoGoal, double limit = 0) {
        rows_.push_back(Row{std::move(what), value, goal, limit});
        return *this;
    }
    RatioTable& AtMost(std::string what, double value, double limit) {
        return Add(std::move(what), value, kAtMost, limit);
    }
    RatioTable& AtLeast(std::string what, double value, double limit) {
        return Add(std::move(what), value, kAtLeast, limit);
    }
    // A count whose goal may be none at all: 0 is a measured value here, shown as 0.
    RatioTable& CountAtMost(std::string what, bool measured, double value, double limit) {
        rows_.push_back(Row{std::move(what), value, kAtMost, limit, measured});
        return *this;
    }

    void Print() const {
        std::printf("\n%s\n", kRatioTableHeading);
        for (const Row& r : rows_) {
            const bool measured = r.count ? r.countMeasured && std::isfinite(r.value) && r.value >= 0
                                          : r.value > 0 && std::isfinite(r.value);
            char goal[24] = "-";
            if (r.goal != kNoGoal)
                std::snprintf(goal, sizeof(goal), "%s%.2f", r.goal == kAtMost ? "<=" : ">=", r.limit);
            const char* holds = "-";
            if (measured && r.goal != kNoGoal)
                holds = (r.goal == kAtMost ? r.value <= r.limit : r.value >= r.limit) ? "yes" : "no";
            const std::string value =
                r.count && measured && r.value == 0 ? std::string("0") : RateText(measured ? r.value : 0, "%.3g");
            std::printf("  %-72s %8s %8s %5s\n", r.what.c_str(), value.c_str(), goal, holds);
        }
        std::printf("\n");
        std::fflush(stdout);
    }

private:
    struct Row {
        Row(std::string w, double v, Goal g, double l) : what(std::move(w)), value(v), goal(g), limit(l) {}
        Row(std::string w, double v, Goal g, double l, bool measured)
            : what(std::move(w)), value(v), goal(g), limit(l), count(true), countMeasured(measured) {}
        std::string what;
        double value;
        Goal goal;
        double limit;
        bool count = false;  // CountAtMost's row
        bool countMeasured = false;
    };
    std::vector<Row> rows_;
};

// The whole main of a benchmark program without set-up of its own: runs the registered benchmarks, then prints the
// ratio table that fill (called as fill (reporter, table)) writes from their results.
template <typename Fill>
int RunBenchmarksWithRatios(int argc, char** argv, Fill fill) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    RatioTable table;
    fill(reporter, table);
    table.Print();
    benchmark::Shutdown();
    return 0;
}
