// The benchmark programs' main: runs the benchmarks that the command line
// selects and prints the ratio of two of them, per iteration.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace hovra::bench {

// Prints `label()` followed by " = " and numerator / denominator, when both
// ran; with --benchmark_repetitions, of their medians.
inline int RunWithRatio(int argc, char** argv, const std::string& numerator,
                        const std::string& denominator, const std::function<std::string()>& label) {
  class Reporter : public benchmark::ConsoleReporter {
   public:
    void ReportRuns(const std::vector<Run>& runs) override {
      for (const Run& run : runs) times[run.benchmark_name()] = run.GetAdjustedRealTime();
      ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
  };
  benchmark::Initialize(&argc, argv);
  Reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const auto find = [&reporter](const std::string& name) {
    const auto median = reporter.times.find(name + "_median");
    return median != reporter.times.end() ? median : reporter.times.find(name);
  };
  const auto top = find(numerator);
  const auto bottom = find(denominator);
  if (top != reporter.times.end() && bottom != reporter.times.end() && bottom->second > 0) {
    std::printf("%s = %.2f\n", label().c_str(), top->second / bottom->second);
  }
  benchmark::Shutdown();
  return 0;
}

}  // namespace hovra::bench
