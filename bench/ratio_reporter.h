// Benchmarks of ours beside OpenSSL: a console reporter that, after the
// runs, prints for each operation measured as "<operation>/ours" and
// "<operation>/openssl" the ratio of our time to OpenSSL's (below 1: we are
// faster) and its inverse, the throughput ratio. With
// --benchmark_repetitions=N the fastest repetition of each side counts.
#pragma once

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace kova::bench {

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // Colours only on a terminal, so that saved output stays plain text.
  RatioReporter() : ConsoleReporter(isatty(fileno(stdout)) ? OO_ColorTabular : OO_Tabular) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.error_occurred || run.iterations == 0) continue;
      // With --benchmark_repetitions the fastest repetition counts: on a
      // shared machine the slower ones measure the neighbours.
      const double seconds = run.real_accumulated_time / static_cast<double>(run.iterations);
      // Without the "/iterations:N" of a fixed iteration count, so both
      // sides of an operation pair up whatever their counts.
      const std::string name =
          run.run_name.function_name + (run.run_name.args.empty() ? "" : "/" + run.run_name.args);
      auto known = secondsPerIteration_.find(name);
      if (known == secondsPerIteration_.end() || seconds < known->second) secondsPerIteration_[name] = seconds;
    }
  }

  void PrintRatios() const {
    std::printf("\n");
    for (const auto& [name, ours] : secondsPerIteration_) {
      const std::string suffix = "/ours";
      if (name.size() <= suffix.size() || name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
        continue;
      const std::string operation = name.substr(0, name.size() - suffix.size());
      auto theirs = secondsPerIteration_.find(operation + "/openssl");
      if (theirs == secondsPerIteration_.end() || theirs->second <= 0) continue;
      const double ratio = ours / theirs->second;
      std::printf("ratio %s ours/openssl = %.2f (time), throughput %.2fx\n", operation.c_str(), ratio, 1.0 / ratio);
    }
  }

 private:
  std::map<std::string, double> secondsPerIteration_;
};

// The whole main of a benchmark program that prints ratios.
inline int RunBenchmarksWithRatios(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  benchmark::Shutdown();
  return 0;
}

}  // namespace kova::bench
