// Shared by the benchmarks that print ratios: the console output plus each benchmark's mean bytes (or items) per
// second.
#pragma once

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>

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
    }

    // Mean bytes (or items) per second of the named benchmark; 0 when it did not run (filtered out or failed).
    double Rate(const std::string& name) const {
        auto it = rates_.find(name);
        return it == rates_.end() || it->second.count == 0 ? 0.0 : it->second.sum / it->second.count;
    }

private:
    struct Mean {
        double sum = 0;
        int count = 0;
    };
    std::map<std::string, Mean> rates_;
};

// A number for the ratio tables, or "-" for a benchmark that did not run (filtered out or failed).
inline std::string RateText(double value, const char* format) {
    char text[32] = "-";
    if (value > 0)
        std::snprintf(text, sizeof(text), format, value);
    return std::string(text);
}
