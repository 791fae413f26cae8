// A console reporter that also remembers each benchmark's time per iteration (the median of its
// repetitions when it was repeated), so that a benchmark program can print the ratio of the
// library to its reference.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // With repetitions the median stands for the benchmark; without, its one run.
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Iteration && run.iterations > 0 && !medians_.count(run.run_name.str()))
        times_[run.benchmark_name()] = run.GetAdjustedCPUTime();
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
        medians_.insert(run.run_name.str());
        times_[run.run_name.str()] = run.GetAdjustedCPUTime();
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  // Prints "<ours> / <reference>" for each pair whose two names both ran.
  void PrintRatios(const std::vector<std::pair<std::string, std::string>>& pairs) const {
    for (const auto& [ours, reference] : pairs) {
      auto a = times_.find(ours), b = times_.find(reference);
      if (a == times_.end() || b == times_.end() || b->second <= 0) continue;
      std::printf("ratio %s / %s = %.2f\n", ours.c_str(), reference.c_str(), a->second / b->second);
    }
  }

 private:
  std::map<std::string, double> times_;
  std::set<std::string> medians_;
};
