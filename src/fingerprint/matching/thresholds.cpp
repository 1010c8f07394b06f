// The adaptive match thresholds: a server whose users' fingers resemble each
// other demands a higher score.
#include <algorithm>

#include "fingerprint/matching/match_stages.h"
#include "fingerprint/template_db/template_database.h"

namespace kova::fingerprint {
namespace {

// Fewer comparisons than this say too little to raise the upper threshold.
constexpr int64_t kMinComparisons = 10;
constexpr int32_t kLowFloor = 25;

}  // namespace

// Turns the worst impostor score m and the number k of comparisons behind it into the two
// thresholds. If both come out zero, the stored pair stays as it is. In the second band lower is
// the midpoint of m and 25, rounded down: m = 30 gives (30 + 25) / 2 = 27, provided 30 lies below
// kCompactSearchScore.
int32_t AdjustThresholds(int32_t m, int64_t k) {
  TemplateDatabase& db = Tdb();
  const bool enough = k > kMinComparisons;
  int32_t lower = 0;
  int32_t upper = 0;
  if (m <= kLowFloor) {
    lower = enough ? kLowFloor : 0;
    upper = enough ? kCompactSearchScore : 0;
  } else if (m < kCompactSearchScore) {
    lower = (m + kLowFloor) / 2;
    upper = enough ? kCompactSearchScore : 0;
  } else if (m == kCompactSearchScore) {
    lower = kCompactSearchScore;
    upper = enough ? kCompactSearchScore : 0;
  } else if (m < kScanStopScore) {
    lower = kCompactSearchScore;
    upper = (m + kScanStopScore) / 2;
  } else {
    lower = kCompactSearchScore;
    upper = kScanStopScore;
  }
  // Both values are written together once a nonzero one differs, so a zero can be stored beside a
  // new value; PrepareForSave takes such a zero as a reason to recompute.
  if ((lower != 0 && lower != db.lowerThreshold) || (upper != 0 && upper != db.upperThreshold)) {
    db.lowerThreshold = static_cast<uint8_t>(lower);
    db.upperThreshold = static_cast<uint8_t>(upper);
    db.dirty = 1;
  }
  return 0;
}

int32_t CheckNewEntry(int32_t position) {
  TemplateDatabase& db = Tdb();
  if (position < 0 || static_cast<uint32_t>(position) >= db.count) return -1;
  const int32_t t = std::max(db.lowerThreshold, db.upperThreshold);
  if (t == 0) return 0;
  // Starting from the larger threshold makes the test after the scan true only if the scan raised
  // the maximum above both.
  int32_t max = t;
  int64_t comparisons = 0;
  const IndexEntry& entry = db.index[position];
  const int32_t scanned = CrossScan(entry.userId, entry.serverId, 0, db.count, 1, &max, &comparisons);
  if (scanned != 0) return scanned;
  if (max > t) return AdjustThresholds(max, comparisons);
  return 0;
}

int32_t PrepareForSave(ScanRandom random) {
  TemplateDatabase& db = Tdb();
  // Comes first because it may set lowerThreshold, which is read below. A failure is tolerated:
  // while lowerThreshold stays zero, the default applies.
  if (db.lowerThreshold == 0 || db.upperThreshold == 0) (void)RecomputeThresholds(random);
  if (db.sortMode == kUnsorted) SortIndex();
  db.activeThreshold = db.lowerThreshold != 0 ? db.lowerThreshold : kDefaultActiveThreshold;
  return 0;
}

}  // namespace kova::fingerprint
