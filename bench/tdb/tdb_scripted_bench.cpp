// The template database's own cost, over the scripted engine of the tests
// (no image processing; a match costs next to nothing). Each benchmark
// reports the engine calls it made, so the cost with a real engine is those
// counts times the engine's price per call.
#include <benchmark/benchmark.h>

#include <vector>

#include "fake_engine.h"
#include "fingerprint/operations/fingerprint_operations.h"
#include "fingerprint/matching/match_stages.h"
#include "fingerprint/template_db/template_database.h"
#include "fingerprint/template_db/template_db_file.h"

namespace kova::fingerprint {
namespace {

const uint8_t kKey[32] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16,
                          17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32};

fake::Grab Finger(uint32_t finger) {
  fake::Grab grab;
  grab.finger = finger;
  return grab;
}

// users entries of one server, fingers all different (impostor score 10).
void Populate(uint32_t users) {
  fake::Reset();
  (void)EngineStart();
  (void)ClearDatabase();
  const std::vector<uint8_t> payload(600, 0x42);  // about a serial key pair
  for (uint32_t user = 1; user <= users; ++user) {
    fake::Queue(Finger(user));
    if (FingerprintEnrol(user, 5, "Relying party", payload.data(), 600) != 0) std::abort();
  }
}

void Report(benchmark::State& state, int32_t matches, int32_t compactMatches) {
  state.counters["full+reduced matches/op"] =
      benchmark::Counter(matches, benchmark::Counter::kAvgIterations);
  state.counters["compact matches/op"] = benchmark::Counter(compactMatches, benchmark::Counter::kAvgIterations);
}

// Enrolment of the 1,000th user of one account: capture, entry, and the
// new entry's scan against the other 999 users (CheckNewEntry).
void BM_EnrolThousandthUser(benchmark::State& state) {
  Populate(999);
  Tdb().lowerThreshold = 44;
  Tdb().upperThreshold = 62;
  const std::vector<uint8_t> payload(600, 0x43);
  fake::Current().matchCount = fake::Current().compactMatchCount = 0;
  for (auto _ : state) {
    fake::Queue(Finger(20000));
    if (FingerprintEnrol(1000, 5, "Relying party", payload.data(), 600) != 0) std::abort();
    state.PauseTiming();
    (void)FingerprintDelete(1000, 5);
    state.ResumeTiming();
  }
  Report(state, fake::Current().matchCount, fake::Current().compactMatchCount);
}
BENCHMARK(BM_EnrolThousandthUser)->Unit(benchmark::kMicrosecond);

// A save of n entries of one server that recomputes the thresholds; the
// file is written to memory (the disk write is the platform's).
void BM_SaveWithThresholdRecomputation(benchmark::State& state) {
  Populate(static_cast<uint32_t>(state.range(0)));
  std::vector<uint8_t> file;
  fake::Current().matchCount = fake::Current().compactMatchCount = 0;
  for (auto _ : state) {
    Tdb().lowerThreshold = 0;
    if (TemplateDbEncode(kKey, &file, ScanRandom::kOperatingSystem) != 0) std::abort();
    benchmark::DoNotOptimize(file.data());
  }
  state.counters["file bytes"] = static_cast<double>(file.size());
  Report(state, fake::Current().matchCount, fake::Current().compactMatchCount);
}
BENCHMARK(BM_SaveWithThresholdRecomputation)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// A search among 1,000 users: the start (capture, sort, start position)
// and every FingerprintSearchNext until there is no further candidate.
void BM_SearchAmongThousandUsers(benchmark::State& state) {
  Populate(1000);
  fake::Current().matchCount = fake::Current().compactMatchCount = 0;
  for (auto _ : state) {
    fake::Queue(Finger(500));
    if (FingerprintStartSearch(5) != 0) std::abort();
    int32_t score = 0;
    uint32_t user = 0;
    uint8_t buffer[4000];
    uint32_t length = 0;
    int found = 0;
    while (FingerprintSearchNext(&score, &user, buffer, sizeof buffer, &length) == 0) ++found;
    benchmark::DoNotOptimize(found);
  }
  Report(state, fake::Current().matchCount, fake::Current().compactMatchCount);
}
BENCHMARK(BM_SearchAmongThousandUsers)->Unit(benchmark::kMicrosecond);

// Loading a file of 10,000 entries (decryption, checks, template import and
// compact blocks) from memory.
void BM_LoadTenThousandEntries(benchmark::State& state) {
  Populate(10000);
  std::vector<uint8_t> file;
  if (TemplateDbEncode(kKey, &file, ScanRandom::kOperatingSystem) != 0) std::abort();
  uint32_t count = 0;
  for (auto _ : state) {
    if (TemplateDbDecode(kKey, file.data(), file.size(), &count) != 0 || count != 10000) std::abort();
  }
  state.counters["file bytes"] = static_cast<double>(file.size());
}
BENCHMARK(BM_LoadTenThousandEntries)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kova::fingerprint

BENCHMARK_MAIN();
