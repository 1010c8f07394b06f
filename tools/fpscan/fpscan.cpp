// fpscan: the thresholds a template database derives from its users' fingers,
// and what they do to genuine verification, on FVC-style image folders.
//
//   fpscan DIR [DIR ...]
//
// Every folder is one account of its own, and all of them together one more:
// finger f of folder k is user k * 1000 + f. For each impression e (1..8) a
// database holds impression e of every finger; the library's threshold scan
// runs on it, and each other impression of every finger is verified against
// its entry by the full matcher at the derived active threshold. Images come
// through the virtual scanner beside the program, as in a real capture.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "fingerprint/capture/capture.h"
#include "fingerprint/matching/match_stages.h"
#include "fingerprint/template_db/template_database.h"
#include "platform/environment.h"

namespace {

using namespace kova::fingerprint;
constexpr uint32_t kServer = 5;

struct Finger {
  uint32_t user;
  std::map<int, std::string> impressions;
};

bool Capture(const std::string& path) {
  kova::platform::SetEnvironmentValue("FXISOSCAN_SOURCE", ("files:" + path).c_str());
  uint8_t quality = 0, qualityByte = 0, stat = 0;
  return CaptureFinger("Scan", true, 1, &quality, &qualityByte, &stat) == 0;
}

std::vector<Finger> ReadFolder(const std::string& dir, uint32_t base) {
  std::map<int, Finger> fingers;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    int f = 0, i = 0;
    if (std::sscanf(e.path().filename().string().c_str(), "%d_%d", &f, &i) != 2) continue;
    fingers[f].user = base + static_cast<uint32_t>(f);
    fingers[f].impressions[i] = e.path().string();
  }
  std::vector<Finger> out;
  for (auto& [f, finger] : fingers) out.push_back(finger);
  return out;
}

// One database of impression e of every finger; prints its figures.
void Evaluate(const std::string& name, const std::vector<Finger>& fingers, int e) {
  (void)ClearDatabase();
  (void)AddServer(kServer, "Scan");
  for (const Finger& f : fingers) {
    auto it = f.impressions.find(e);
    if (it == f.impressions.end() || !Capture(it->second) || AddEntry(f.user, kServer) != 0) {
      std::fprintf(stderr, "%s: finger %u impression %d not enrolled\n", name.c_str(), f.user, e);
    }
  }
  TemplateDatabase& db = Tdb();
  const Probe own = db.probe;
  // The stages of every pair, as the scan takes them (for the figures only).
  int passedCompact = 0, passedReduced = 0, pairs = 0, maxCompactStopped = 0, maxReducedStopped = 0, maxFull = 0;
  int32_t fullOfWorstReduced = 0;
  for (uint32_t i = 0; i < db.count; ++i) {
    uint32_t slot = db.index[i].slot;
    db.probe.compact = db.compactBlocks[slot];
    db.probe.reduced = db.reducedTemplates[slot];
    db.probe.full = db.fullTemplates[slot];
    db.probe.valid = true;
    for (uint32_t j = i + 1; j < db.count; ++j) {
      ++pairs;
      int32_t s = 0;
      if (MatchCompact(static_cast<int32_t>(j), &s) != 0) s = 0;
      if (s < kStageScore) {
        maxCompactStopped = std::max(maxCompactStopped, s);
        continue;
      }
      ++passedCompact;
      if (MatchReduced(static_cast<int32_t>(j), &s) != 0) s = 0;
      if (s < kStageScore) {
        if (s > maxReducedStopped) {
          maxReducedStopped = s;
          if (MatchFull(static_cast<int32_t>(j), &fullOfWorstReduced) != 0) fullOfWorstReduced = 0;
        }
        continue;
      }
      ++passedReduced;
      if (MatchFull(static_cast<int32_t>(j), &s) != 0) s = 0;
      maxFull = std::max(maxFull, s);
    }
  }
  // The probe held stored handles; the scan loads entries into its own.
  db.probe = own;
  db.probe.valid = false;
  db.lowerThreshold = 0;
  db.upperThreshold = 0;
  int32_t max = 0;
  int64_t comparisons = 0;
  (void)ServerScan(kServer, &max, &comparisons, ScanRandom::kOperatingSystem);
  (void)RecomputeThresholds(ScanRandom::kOperatingSystem);
  const int active = db.lowerThreshold != 0 ? db.lowerThreshold : 44;

  int genuine = 0, refusedActive = 0, refused25 = 0, refused44 = 0;
  for (const Finger& f : fingers) {
    const int32_t p = FindEntry(f.user, kServer);
    if (p < 0) continue;
    for (const auto& [i, path] : f.impressions) {
      if (i == e || !Capture(path)) continue;
      int32_t s = 0;
      if (MatchFull(p, &s) != 0) s = 0;
      ++genuine;
      refusedActive += s < active;
      refused25 += s < 25;
      refused44 += s < 44;
    }
  }
  std::printf("%-16s e=%d users=%2u pairs=%4d compact>=45 %4d reduced>=45 %3d | max stopped compact %3d reduced %3d (full %3d) full %3d"
              " | m=%3d k=%4lld lower=%2d upper=%2d | FNMR at %2d: %5.1f %% (at 25: %5.1f %%, at 44: %5.1f %%, %d genuine)\n",
              name.c_str(), e, db.count, pairs, passedCompact, passedReduced, maxCompactStopped, maxReducedStopped, fullOfWorstReduced,
              maxFull, max, static_cast<long long>(comparisons), db.lowerThreshold, db.upperThreshold, active,
              100.0 * refusedActive / std::max(genuine, 1), 100.0 * refused25 / std::max(genuine, 1), 100.0 * refused44 / std::max(genuine, 1), genuine);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: fpscan DIR [DIR ...]\n");
    return 2;
  }
  const std::filesystem::path none = std::filesystem::temp_directory_path() / "fpscan-no-driver-settings.conf";
  kova::platform::SetEnvironmentValue("FXISOSCAN_CONFIG", none.string().c_str());
  kova::platform::SetEnvironmentValue("FXISOSCAN_CAPTURE_TIMEOUT_MS", "200");
  kova::platform::SetEnvironmentValue("FXISOSCAN_SOURCE", "synthetic:1/0");
  if (EngineStart() != 0) {
    std::fprintf(stderr, "the engine or the scanner driver is not available\n");
    return 1;
  }
  std::vector<Finger> all;
  for (int a = 1; a < argc; ++a) {
    const std::vector<Finger> set = ReadFolder(argv[a], static_cast<uint32_t>(a) * 1000);
    const std::string name = std::filesystem::path(argv[a]).filename().string();
    for (int e = 1; e <= 8; ++e) Evaluate(name, set, e);
    all.insert(all.end(), set.begin(), set.end());
  }
  if (argc > 2) {
    for (int e = 1; e <= 8; ++e) Evaluate("all", all, e);
  }
  (void)ClearDatabase();
  return 0;
}
