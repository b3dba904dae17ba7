// The reporter that the command line chose (--benchmark_format), passed every report as it is,
// which also keeps the means of each run so that a program can print ratios of them after the
// run: below the console table, or on stderr when the output is JSON or CSV, which then stays
// what the format promises.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdarg>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "bench/bench_defaults.h"

namespace bench {

class MeansReporter : public benchmark::BenchmarkReporter {
public:
    MeansReporter() : m_display(*benchmark::CreateDefaultDisplayReporter()) {}

    bool ReportContext(const Context& context) override { return m_display.ReportContext(context); }
    void ReportRuns(const std::vector<Run>& runs) override {
        m_display.ReportRuns(runs);
        for (const Run& r : runs) {
            if (r.error_occurred) continue;
            const bool mean = r.run_type == Run::RT_Aggregate && r.aggregate_name == "mean";
            if (r.run_type == Run::RT_Aggregate && !mean) continue;
            std::map<std::string, Mean>& means = m_means[RunName(r)];
            means["time"].Add(r.GetAdjustedRealTime(), mean);
            for (const auto& [counter, value] : r.counters) means[counter].Add(value.value, mean);
        }
    }
    void Finalize() override { m_display.Finalize(); }

    // The mean of `counter` ("time": real time per iteration, in the run's unit) over the
    // repetitions of `name` ("BM_Name/arg"): their mean aggregate, or without one the average of
    // the runs; false when there is none.
    bool MeanOf(const std::string& name, const std::string& counter, double* value) const {
        const auto run = m_means.find(name);
        if (run == m_means.end()) return false;
        const auto c = run->second.find(counter);
        if (c == run->second.end() || (!c->second.hasAggregate && c->second.runs == 0)) return false;
        *value = c->second.hasAggregate ? c->second.aggregate : c->second.sum / c->second.runs;
        return true;
    }

    // printf to where the ratios go.
    __attribute__((format(printf, 2, 3))) void Print(const char* format, ...) const {
        std::va_list args;
        va_start(args, format);
        std::fflush(stdout);
        std::vfprintf(dynamic_cast<benchmark::ConsoleReporter*>(&m_display) != nullptr ? stdout : stderr,
                      format, args);
        va_end(args);
    }

private:
    struct Mean {
        double aggregate = 0.0, sum = 0.0;
        bool hasAggregate = false;
        int runs = 0;
        void Add(double value, bool isAggregate) {
            if (isAggregate) {
                aggregate = value;
                hasAggregate = true;
            } else {
                sum += value;
                ++runs;
            }
        }
    };

    benchmark::BenchmarkReporter& m_display;  // the library's, alive to the end of the program
    std::map<std::string, std::map<std::string, Mean>> m_means;
};

}  // namespace bench
