// The benchmark programs' main: runs the benchmarks that the command line
// selects and prints ratios of their times, per iteration.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace hovra::bench {

// One ratio to print: numerator / denominator, both benchmark names.
struct Ratio {
  std::string numerator;
  std::string denominator;
  std::function<std::string()> label;
};

// Runs the selected benchmarks, then prints each ratio as `label()`
// followed by " = " and numerator / denominator, per iteration, when both
// ran; with --benchmark_repetitions, of their medians.
inline int RunWithRatios(int argc, char** argv, const std::vector<Ratio>& ratios) {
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
  for (const Ratio& ratio : ratios) {
    const auto top = find(ratio.numerator);
    const auto bottom = find(ratio.denominator);
    if (top != reporter.times.end() && bottom != reporter.times.end() && bottom->second > 0) {
      std::printf("%s = %.2f\n", ratio.label().c_str(), top->second / bottom->second);
    }
  }
  benchmark::Shutdown();
  return 0;
}

// The same for a single ratio.
inline int RunWithRatio(int argc, char** argv, const std::string& numerator,
                        const std::string& denominator, const std::function<std::string()>& label) {
  return RunWithRatios(argc, argv, {Ratio{numerator, denominator, label}});
}

}  // namespace hovra::bench
