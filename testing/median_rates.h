// The benchmarks' samples per second side by side: each run's
// items_per_second by row and column of its name (the column the last part
// of the function name, the row the rest and the arguments), the median of
// a run's repetitions where it has them, else the one run; a reporter's
// ReportRuns hands them over as they come.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace median_rates {

struct rate {
    double value = 0.0;
    bool from_median = false;
};

// rows[row][column]
using table = std::map<std::string, std::map<std::string, rate>>;

inline void add(table &rows, const std::vector<benchmark::BenchmarkReporter::Run> &runs) {
    using run_type = benchmark::BenchmarkReporter::Run;
    for (const run_type &run : runs) {
        if (run.error_occurred) {
            continue;
        }
        const auto it = run.counters.find("items_per_second");
        if (it == run.counters.end()) {
            continue;
        }
        const bool median =
            run.run_type == run_type::RT_Aggregate && run.aggregate_name == "median";
        if (!median && run.run_type != run_type::RT_Iteration) {
            continue;
        }
        const std::string name = run.run_name.function_name;
        const auto slash = name.rfind('/');
        const std::string args = run.run_name.args;
        auto &slot =
            rows[name.substr(0, slash) + (args.empty() ? "" : "/" + args)][name.substr(slash + 1)];
        if (median || !slot.from_median) {
            slot = {it->second.value, median};
        }
    }
}

// The table, a line per row and column, each rate beside its multiple of
// the reference column's in the same row ("-" where the row has none); the
// reference's own lines with include_reference.
inline void print(const table &rows, const char *row_heading, const char *column_heading,
                  const std::string &reference, const char *ratio_heading, bool include_reference) {
    std::printf("\n%-34s %-10s %14s %9s\n", row_heading, column_heading, "samples/s",
                ratio_heading);
    for (const auto &[row, by_column] : rows) {
        const auto ref = by_column.find(reference);
        for (const auto &[column, r] : by_column) {
            if (column == reference && !include_reference) {
                continue;
            }
            std::printf("%-34s %-10s %14.4g", row.c_str(), column.c_str(), r.value);
            if (ref == by_column.end()) {
                std::printf(" %9s\n", "-");
            } else {
                std::printf(" %9.2f\n", r.value / ref->second.value);
            }
        }
    }
}

// The console table, then the rates side by side (print).
class reporter : public benchmark::ConsoleReporter {
public:
    reporter(const char *row_heading, const char *column_heading, std::string reference,
             const char *ratio_heading, bool include_reference)
        : row_heading_(row_heading),
          column_heading_(column_heading),
          reference_(std::move(reference)),
          ratio_heading_(ratio_heading),
          include_reference_(include_reference) {}

    void ReportRuns(const std::vector<Run> &runs) override {
        ConsoleReporter::ReportRuns(runs);
        add(rates_, runs);
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        print(rates_, row_heading_, column_heading_, reference_, ratio_heading_,
              include_reference_);
    }

private:
    const char *row_heading_;
    const char *column_heading_;
    std::string reference_;
    const char *ratio_heading_;
    bool include_reference_;
    table rates_;
};

}  // namespace median_rates
