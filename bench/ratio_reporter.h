// A console reporter that also remembers each benchmark's time per iteration, so that a
// benchmark program can print the ratio of the library to its reference. With repetitions the
// median of the repetitions is taken. Ratios are of processor time, or of wall-clock time for
// pairs whose cost is mostly waiting for the system (a disk).
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs)
      if (run.run_type == Run::RT_Iteration && run.iterations > 0)
        times_[run.benchmark_name()] = {run.GetAdjustedCPUTime(), run.GetAdjustedRealTime()};
      else if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
        medians_[run.run_name.str()] = {run.GetAdjustedCPUTime(), run.GetAdjustedRealTime()};
    ConsoleReporter::ReportRuns(runs);
  }

  // Prints "<ours> / <reference>" for each pair whose two names both ran, of wall-clock time
  // when `wall_clock` says so.
  void PrintRatios(const std::vector<std::pair<std::string, std::string>>& pairs, bool wall_clock = false) const {
    for (const auto& [ours, reference] : pairs) {
      const auto& times = medians_.count(ours) && medians_.count(reference) ? medians_ : times_;
      auto a = times.find(ours), b = times.find(reference);
      if (a == times.end() || b == times.end()) continue;
      const double mine = wall_clock ? a->second.real : a->second.cpu;
      const double theirs = wall_clock ? b->second.real : b->second.cpu;
      if (theirs <= 0) continue;
      std::printf("ratio %s / %s = %.2f%s\n", ours.c_str(), reference.c_str(), mine / theirs,
                  wall_clock ? " (wall clock)" : "");
    }
  }

 private:
  struct Times {
    double cpu;
    double real;
  };
  std::map<std::string, Times> times_;
  std::map<std::string, Times> medians_;
};

// Runs the program's benchmarks with repetitions interleaved in random order (unless the
// command line says otherwise) and prints the ratios of the medians, of processor time for
// `pairs` and of wall-clock time for `wall_clock_pairs`; the program's main.
inline int run_interleaved_with_ratios(int argc, char** argv,
                                       const std::vector<std::pair<std::string, std::string>>& pairs,
                                       const std::vector<std::pair<std::string, std::string>>& wall_clock_pairs = {}) {
  std::vector<char*> args(argv, argv + argc);
  char interleave[] = "--benchmark_enable_random_interleaving=true";
  char repetitions[] = "--benchmark_repetitions=5";
  args.insert(args.begin() + 1, {interleave, repetitions});
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios(pairs);
  reporter.PrintRatios(wall_clock_pairs, true);
  benchmark::Shutdown();
  return 0;
}
