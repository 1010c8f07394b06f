/*
 * Compares the probe with stored entries through the engine. The three match functions turn a
 * position into a slot and score that entry; CrossScan chains them from cheap to costly and keeps
 * the highest score. The reduced and full stages overwrite the engine's current features and
 * reference.
 */
#include "fingerprint/matching/match_stages.h"

#include <algorithm>

#include "common/codes.h"
#include "fingerprint/engine_adapter/float_product.h"
#include "fingerprint/template_db/template_database.h"

namespace kova::fingerprint {
namespace {

// Positions follow the index order, while the template arrays are addressed by slot, so every
// lookup goes through the index. The range is tested before the probe, so a bad position gives -1
// even without a capture.
int32_t CheckPosition(int32_t position, uint32_t* slot) {
  const TemplateDatabase& db = Tdb();
  if (position < 0 || static_cast<uint32_t>(position) >= db.count) return -1;
  if (!db.probe.valid) return ToInt(FpCode::kNoCandidate);
  *slot = db.index[position].slot;
  return 0;
}

int32_t MatchTemplates(const TemplateHandle& probe, const TemplateHandle& stored, int32_t* score) {
  int32_t result = EngineImportTemplate(&probe, 0);
  if (result == 0) result = EngineLoadReference(&stored, 0);
  float fraction = 0.0f;
  if (result == 0) result = EngineMatch(1.0f, &fraction);
  if (result != 0) return result;
  const float scaled = RoundedProduct(fraction, 100.0f);
  *score = scaled > 0.0f ? static_cast<int32_t>(std::min(scaled, 1000.0f)) : 0;
  return 0;
}

}  // namespace

int32_t MatchCompact(int32_t position, int32_t* score) {
  *score = 0;
  uint32_t slot = 0;
  const int32_t checked = CheckPosition(position, &slot);
  if (checked != 0) return checked;
  const TemplateDatabase& db = Tdb();
  int32_t raw = 0;
  if (EngineCompactMatch(&db.probe.compact, &db.compactBlocks[slot], kCompactMaxMinutiae, &raw) != 0) return 0;
  *score = std::clamp(raw, 0, 255);
  return 0;
}

int32_t MatchReduced(int32_t position, int32_t* score) {
  *score = 0;
  uint32_t slot = 0;
  const int32_t checked = CheckPosition(position, &slot);
  if (checked != 0) return checked;
  const TemplateDatabase& db = Tdb();
  return MatchTemplates(db.probe.reduced, db.reducedTemplates[slot], score);
}

int32_t MatchFull(int32_t position, int32_t* score) {
  *score = 0;
  uint32_t slot = 0;
  const int32_t checked = CheckPosition(position, &slot);
  if (checked != 0) return checked;
  const TemplateDatabase& db = Tdb();
  return MatchTemplates(db.probe.full, db.fullTemplates[slot], score);
}

// *max and *comparisons are carried on from the caller's values, so both must be initialised; a
// *max already at the stop score ends the scan before the first entry.
int32_t CrossScan(uint32_t skipUserId, uint32_t serverId, int64_t start, int64_t end, int64_t stride,
                  int32_t* max, int64_t* comparisons) {
  const TemplateDatabase& db = Tdb();
  if (stride < 1) stride = 1;
  end = std::min<int64_t>(end, db.count);
  for (int64_t i = std::max<int64_t>(start, 0); i < end && *max < kScanStopScore; i += stride) {
    const IndexEntry& entry = db.index[i];
    if (entry.serverId != serverId || entry.userId == skipUserId) continue;
    const int32_t p = static_cast<int32_t>(i);
    int32_t score = 0;
    if (MatchCompact(p, &score) != 0) score = 0;
    // Each later stage replaces the score: compact 60 then reduced 40 skips the full stage and
    // counts as 40. A stage that fails counts as 0.
    if (score >= kStageScore && MatchReduced(p, &score) != 0) score = 0;
    if (score >= kStageScore && MatchFull(p, &score) != 0) score = 0;
    // Counts entries, not stages.
    ++*comparisons;
    *max = std::max(*max, score);
  }
  return 0;
}

}  // namespace kova::fingerprint
