// The benchmark programs' main: runs the benchmarks that the command line
// selects and prints ratios between them.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace hovra::bench {

// One ratio to print: numerator / denominator, both benchmark names, of
// their times per iteration or, with `throughput`, of their items per second.
// The label is asked for after the run, so it can tell what the run found.
struct Ratio {
  std::string numerator;
  std::string denominator;
  std::function<std::string()> label;
  bool throughput = false;
};

// A label known before the run.
inline std::function<std::string()> Label(std::string text) {
  return [text = std::move(text)] { return text; };
}

// Runs the selected benchmarks, then prints each ratio as `label()`
// followed by " = " and numerator / denominator, per iteration, when both
// ran; with --benchmark_repetitions, of their medians.
inline int RunWithRatios(int argc, char** argv, const std::vector<Ratio>& ratios) {
  class Reporter : public benchmark::ConsoleReporter {
   public:
    void ReportRuns(const std::vector<Run>& runs) override {
      for (const Run& run : runs) {
        times[run.benchmark_name()] = run.GetAdjustedRealTime();
        const auto rate = run.counters.find("items_per_second");
        if (rate != run.counters.end()) rates[run.benchmark_name()] = rate->second;
      }
      ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
    std::map<std::string, double> rates;
  };
  benchmark::Initialize(&argc, argv);
  Reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const auto find = [](const std::map<std::string, double>& values, const std::string& name) {
    const auto median = values.find(name + "_median");
    return median != values.end() ? median : values.find(name);
  };
  for (const Ratio& ratio : ratios) {
    const auto& values = ratio.throughput ? reporter.rates : reporter.times;
    const auto top = find(values, ratio.numerator);
    const auto bottom = find(values, ratio.denominator);
    if (top != values.end() && bottom != values.end() && bottom->second > 0) {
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
