// Ordering the index so that a search starts among entries whose captures
// looked like the probe's.
#include <algorithm>

#include "fingerprint/template_db/template_database.h"

namespace kova::fingerprint {
namespace {

// The image statistic is "spread" when enough entries have one, its mean is
// not tiny and it varies more than this.
constexpr int64_t kSpreadMinMean = 20;
constexpr int64_t kSpreadMinVariance = 25;

}  // namespace

uint32_t ChooseSortMode(const IndexEntry* entries, uint32_t count) {
  int64_t k = 0;
  int64_t sum = 0;
  for (uint32_t p = 0; p < count; ++p) {
    if (entries[p].imageStat == 0) continue;
    ++k;
    sum += entries[p].imageStat;
  }
  // No entry with a statistic (every empty database): nothing is spread.
  if (k == 0) return kByQualityByte;
  const int64_t mean = sum / k;
  int64_t squares = 0;
  for (uint32_t p = 0; p < count; ++p) {
    if (entries[p].imageStat == 0) continue;
    const int64_t d = static_cast<int64_t>(entries[p].imageStat) - mean;
    squares += d * d;
  }
  const bool spread = k > static_cast<int64_t>(count / 3) && mean > kSpreadMinMean && squares / k > kSpreadMinVariance;
  return spread ? kByImageStat : kByQualityByte;
}

void SortIndex() {
  TemplateDatabase& db = Tdb();
  if (db.sortMode != kUnsorted) return;
  const uint32_t mode = ChooseSortMode(db.index.data(), db.count);
  auto begin = db.index.begin();
  auto end = db.index.begin() + db.count;
  if (mode == kByImageStat) {
    std::stable_sort(begin, end, [](const IndexEntry& a, const IndexEntry& b) { return a.imageStat < b.imageStat; });
  } else {
    std::stable_sort(begin, end, [](const IndexEntry& a, const IndexEntry& b) { return a.qualityByte < b.qualityByte; });
  }
  db.sortMode = mode;
  db.dirty = 1;
  RebuildPairLookup();
  MarkIndexChanged();
}

}  // namespace kova::fingerprint
