// Entry point of the RSA benchmarks: runs them all, then prints the ratio of
// each of our operations to OpenSSL's (benchmarks are named <op>_Kova and
// <op>_OpenSSL).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

namespace {

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      // With repetitions the mean stands for the family; otherwise the run.
      const bool mean = run.run_type == Run::RT_Aggregate && run.aggregate_name == "mean";
      if (run.run_type == Run::RT_Iteration || mean) {
        std::string name = run.run_name.function_name;
        times_[name] = run.GetAdjustedRealTime() * Scale(run.time_unit);
      }
    }
  }

  void PrintRatios() const {
    std::printf("\nRatios to OpenSSL (real time, same run):\n");
    for (const auto& [name, time] : times_) {
      const auto split = name.rfind("_Kova");
      if (split == std::string::npos || split + 5 != name.size()) continue;
      const auto reference = times_.find(name.substr(0, split) + "_OpenSSL");
      if (reference == times_.end() || reference->second <= 0) continue;
      std::printf("  %-10s ours %10.1f us   OpenSSL %10.1f us   ratio %5.2fx\n", name.substr(0, split).c_str(),
                  time * 1e6, reference->second * 1e6, time / reference->second);
    }
  }

 private:
  static double Scale(benchmark::TimeUnit unit) {
    switch (unit) {
      case benchmark::kNanosecond: return 1e-9;
      case benchmark::kMicrosecond: return 1e-6;
      case benchmark::kMillisecond: return 1e-3;
      case benchmark::kSecond: return 1.0;
    }
    return 1.0;
  }

  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  benchmark::Shutdown();
  return 0;
}
