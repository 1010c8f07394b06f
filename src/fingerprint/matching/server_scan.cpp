// The worst impostor score among the users of one server: every entry of the
// server in turn becomes the probe and is compared with the entries after
// it. Past 10000 comparisons the scan thins out to about one hundredth of the
// entries on both sides, with the probe's reduced template cut short and a
// random start offset, so a large server still scans in bounded time.
#include <algorithm>
#include <vector>

#include "common/codes.h"
#include "fingerprint/matching/match_stages.h"
#include "fingerprint/template_db/template_database.h"

namespace kova::fingerprint {
namespace {

constexpr int64_t kThinningComparisons = 10000;
constexpr int64_t kThinningDivisor = 100;
constexpr int32_t kMaxTrim = 10;
constexpr uint32_t kMaxScannedServers = 1000;

// Makes the entry at position i the probe. A failure leaves the probe invalid.
int32_t LoadEntryAsProbe(uint32_t i, int32_t trim) {
  TemplateDatabase& db = Tdb();
  const uint32_t slot = db.index[i].slot;
  db.probe.valid = false;
  MarkProbeReplaced();
  db.probe.compact = db.compactBlocks[slot];
  int32_t result = EngineImportTemplate(&db.reducedTemplates[slot], 0);
  if (result == 0 && trim > 0) (void)EngineReduceMinutiae(kCompactMaxMinutiae - trim);
  if (result == 0) result = EngineCreateTemplate(&db.probe.reduced, 0, 0);
  if (result == 0) result = EngineImportTemplate(&db.fullTemplates[slot], 0);
  if (result == 0) result = EngineCreateTemplate(&db.probe.full, 0, 0);
  if (result == 0) db.probe.valid = true;
  return result;
}

}  // namespace

int32_t ServerScan(uint32_t serverId, int32_t* max, int64_t* comparisons, ScanRandom random) {
  TemplateDatabase& db = Tdb();
  *max = 0;
  *comparisons = 0;
  const int64_t n = db.count;
  // Drawn only when thinning starts: most scans never thin, and the draw
  // costs a full open-use-close cycle of the scanner driver.
  int64_t offset = -1;
  if (n < 1) return 0;

  int64_t step = 1;
  int64_t stride = 1;
  int32_t trim = 0;
  int64_t i = 0;
  while (i < n && *max < kScanStopScore) {
    if (db.index[i].serverId != serverId) {
      i += step;
      continue;
    }
    const int32_t loaded = LoadEntryAsProbe(static_cast<uint32_t>(i), trim);
    if (loaded != 0) return loaded;
    int64_t start = i + 1;
    if (*comparisons > kThinningComparisons && ((n - i) / step) * (n / stride) > kThinningComparisons) {
      step = (n - i) / kThinningDivisor;
      stride = std::max<int64_t>(n / kThinningDivisor, 1);
      if (offset < 0) offset = DrawScanOffset(db.count, random);
      start = i + 1 + offset % stride;
      if (step < 2) {
        step = 2;
        trim = 2;
      } else {
        trim = static_cast<int32_t>(std::min<int64_t>(step, kMaxTrim));
      }
    }
    (void)CrossScan(db.index[i].userId, serverId, start, n, stride, max, comparisons);
    i += step;
  }
  return 0;
}

int32_t RecomputeThresholds(ScanRandom random) {
  TemplateDatabase& db = Tdb();
  std::vector<uint32_t> servers;
  for (uint32_t p = 0; p < db.count && servers.size() < kMaxScannedServers; ++p) {
    if (std::find(servers.begin(), servers.end(), db.index[p].serverId) == servers.end()) {
      servers.push_back(db.index[p].serverId);
    }
  }
  int32_t worst = 0;
  int64_t total = 0;
  int32_t result = 0;
  for (uint32_t server : servers) {
    int32_t max = 0;
    int64_t comparisons = 0;
    result = ServerScan(server, &max, &comparisons, random);
    if (result != 0) break;
    worst = std::max(worst, max);
    total += comparisons;
  }
  // The probe now holds a stored entry, not a finger anyone presented.
  db.probe.valid = false;
  MarkProbeReplaced();
  if (result != 0) return result;
  return AdjustThresholds(worst, total);
}

}  // namespace kova::fingerprint
