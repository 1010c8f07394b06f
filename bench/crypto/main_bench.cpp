// The crypto benchmarks' main: every benchmark, then the ratios to OpenSSL.
#include "ratio_reporter.h"

int main(int argc, char** argv) { return kova::bench::RunBenchmarksWithRatios(argc, argv); }
