// The template database over the real engine. Entries are built from
// generated minutiae sets (all different fingers, so impostor scores are
// those of the engine's matchers), except where a benchmark needs a finger
// that the virtual scanner shows (synthetic finger 1).
#include <benchmark/benchmark.h>

#include "generated_fingers.h"

#include <cstdlib>
#include <random>
#include <vector>

#include "engine/iso_record.h"
#include "fingerprint/capture/capture.h"
#include "fingerprint/scanner/driver_binding.h"
#include "fingerprint/operations/fingerprint_operations.h"
#include "fingerprint/matching/match_stages.h"
#include "fingerprint/template_db/template_database.h"
#include "fingerprint/template_db/template_db_file.h"
#include "platform/environment.h"

namespace kova::fingerprint {
namespace {

const uint8_t kKey[32] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16,
                          17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32};
constexpr uint32_t kServer = 5;

void Fail(const char* what) {
  std::fprintf(stderr, "setup failed: %s\n", what);
  std::abort();
}

void Start() {
  platform::SetEnvironmentValue("FXISOSCAN_SOURCE", "synthetic:1/0");
  if (EngineStart() != 0 || (LoadedDriver() == nullptr && LoadDriver() != kDriverLoaded)) Fail("engine");
}

void ProbeFromFinger(uint32_t seed) {
  if (!bench::ProbeFromFinger(seed)) Fail("probe");
}

// users entries of one server; the last one, when capturedLast, is the
// virtual scanner's finger enrolled through a real capture.
void Populate(uint32_t users, bool capturedLast = false) {
  Start();
  (void)ClearDatabase();
  uint8_t quality = 0, qualityByte = 0, stat = 0;
  // One real capture gives the engine its last image (quality, statistic).
  if (CaptureFinger("Relying party", true, 20, &quality, &qualityByte, &stat) != 0) Fail("capture");
  if (AddServer(kServer, "Relying party") != 0) Fail("server");
  const std::vector<uint8_t> payload(600, 0x42);
  const uint32_t generated = capturedLast ? users - 1 : users;
  for (uint32_t user = 1; user <= generated; ++user) {
    ProbeFromFinger(user);
    if (AddEntry(user, kServer) != 0 || SetPayload(Tdb().count - 1, payload.data(), 600) != 0) Fail("entry");
  }
  if (capturedLast && FingerprintEnrol(users, kServer, "Relying party", payload.data(), 600) != 0) Fail("enrol");
}

// The part of an enrolment that grows with the account: the new entry's
// scan against the other 999 users (CheckNewEntry).
void BM_CheckNewEntryOfThe1000thUser(benchmark::State& state) {
  Populate(1000);
  TemplateDatabase& db = Tdb();
  for (auto _ : state) {
    state.PauseTiming();
    db.lowerThreshold = 44;
    db.upperThreshold = 45;
    ProbeFromFinger(1000);
    state.ResumeTiming();
    if (CheckNewEntry(999) != 0) Fail("check");
  }
  state.counters["upper threshold after"] = db.upperThreshold;
}
BENCHMARK(BM_CheckNewEntryOfThe1000thUser)->Unit(benchmark::kMillisecond);

// One capture of the virtual scanner's synthetic finger with extraction and
// the probe (what every enrolment, verification and search adds).
void BM_CaptureSyntheticFinger(benchmark::State& state) {
  Start();
  (void)ClearDatabase();
  uint8_t quality = 0, qualityByte = 0, stat = 0;
  for (auto _ : state) {
    if (CaptureFinger("Relying party", false, 20, &quality, &qualityByte, &stat) != 0) Fail("capture");
  }
}
BENCHMARK(BM_CaptureSyntheticFinger)->Unit(benchmark::kMillisecond);

void BM_SaveWithThresholdRecomputation(benchmark::State& state) {
  Populate(static_cast<uint32_t>(state.range(0)));
  std::vector<uint8_t> file;
  for (auto _ : state) {
    Tdb().lowerThreshold = 0;
    if (TemplateDbEncode(kKey, &file, ScanRandom::kOperatingSystem) != 0) Fail("save");
  }
  state.counters["file bytes"] = static_cast<double>(file.size());
  state.counters["lower"] = Tdb().lowerThreshold;
  state.counters["upper"] = Tdb().upperThreshold;
}
BENCHMARK(BM_SaveWithThresholdRecomputation)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(3);

// A search among 1,000 users for the scanner's finger: the start (with its
// capture) and every FingerprintSearchNext until there is no candidate.
void BM_SearchAmong1000Users(benchmark::State& state) {
  Populate(1000, true);
  int found = 0;
  for (auto _ : state) {
    if (FingerprintStartSearch(kServer) != 0) Fail("start");
    int32_t score = 0;
    uint32_t user = 0;
    uint8_t buffer[4000];
    uint32_t length = 0;
    found = 0;
    while (FingerprintSearchNext(&score, &user, buffer, sizeof buffer, &length) == 0) found += user == 1000 ? 1 : 100;
  }
  if (found != 1) Fail("search did not name exactly the scanner's finger");
}
BENCHMARK(BM_SearchAmong1000Users)->Unit(benchmark::kMillisecond);

void BM_Load10000Entries(benchmark::State& state) {
  Populate(10000);
  std::vector<uint8_t> file;
  if (TemplateDbEncode(kKey, &file, ScanRandom::kOperatingSystem) != 0) Fail("save");
  uint32_t count = 0;
  for (auto _ : state) {
    if (TemplateDbDecode(kKey, file.data(), file.size(), &count) != 0 || count != 10000) Fail("load");
  }
  state.counters["file bytes"] = static_cast<double>(file.size());
}
BENCHMARK(BM_Load10000Entries)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kova::fingerprint

BENCHMARK_MAIN();
