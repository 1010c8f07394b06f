// Identifying an unnamed finger among the users of one server: the index is
// walked outward from the entry whose sort key is nearest the probe's, and
// each candidate passes the compact stage before the full match.
#include <vector>

#include "common/codes.h"
#include "fingerprint/capture/capture.h"
#include "fingerprint/operations/fingerprint_operations.h"
#include "fingerprint/matching/match_stages.h"
#include "fingerprint/template_db/template_database.h"

namespace kova::fingerprint {

int32_t SearchStart(const uint8_t* keys, int32_t count, uint8_t key) {
  int32_t lo = 0;
  int32_t hi = count - 1;
  int32_t mid = 0;
  do {
    mid = lo + (hi - lo) / 2;
    if (keys[mid] < key) {
      lo = mid + 1;
    } else if (keys[mid] > key) {
      hi = mid - 1;
    } else {
      break;
    }
  } while (lo < hi);
  return mid;
}

int32_t WalkStep(int32_t* low, int32_t* high, int32_t* direction, int32_t count) {
  for (;;) {
    if (*low < 0 && *high >= count) *direction = 0;
    if (*direction == 0) return -1;
    if (*direction < 0) {
      if (*low < 0) {
        *direction = 1;
        continue;
      }
      const int32_t p = (*low)--;
      if (*high < count) *direction = 1;
      if (p < count) return p;
    } else {
      if (*high >= count) {
        *direction = -1;
        continue;
      }
      const int32_t p = (*high)++;
      if (*low >= 0) *direction = -1;
      if (p >= 0) return p;
    }
  }
}

int32_t FingerprintStartSearch(uint32_t serverId) {
  TemplateDatabase& db = Tdb();
  db.searchDirection = 0;  // a start that fails leaves no search behind
  if (db.count == 0) return ToInt(FpCode::kNoCandidate);
  const ServerNameNode* server = FindServer(serverId);
  if (server == nullptr) return ToInt(FpCode::kBadArgument);
  const std::string prompt = server->name;

  uint8_t quality = 0;
  uint8_t qualityByte = 0;
  uint8_t imageStat = 0;
  const int32_t captured = CaptureFinger(prompt.c_str(), false, kSearchMinimumQuality, &quality, &qualityByte, &imageStat);
  if (captured != 0) return captured;
  if (db.sortMode == kUnsorted) SortIndex();

  const bool byStat = db.sortMode == kByImageStat;
  std::vector<uint8_t> keys(db.count);
  for (uint32_t p = 0; p < db.count; ++p) keys[p] = byStat ? db.index[p].imageStat : db.index[p].qualityByte;
  const int32_t start = SearchStart(keys.data(), static_cast<int32_t>(db.count), byStat ? imageStat : qualityByte);

  db.searchServerId = serverId;
  db.searchLow = start;
  db.searchHigh = start + 1;
  db.searchDirection = -1;
  db.searchGeneration = db.generation;
  return 0;
}

int32_t FingerprintSearchNext(int32_t* score, uint32_t* userId, uint8_t* buffer, uint32_t bufferSize,
                              uint32_t* payloadLength) {
  TemplateDatabase& db = Tdb();
  if (score == nullptr || userId == nullptr) return ToInt(FpCode::kNoMemory);
  // Another capture, a threshold scan or a change of the index since the
  // start: the probe or the positions are no longer the search's.
  if (db.searchGeneration != db.generation) db.searchDirection = 0;
  const int32_t count = static_cast<int32_t>(db.count);
  for (;;) {
    const int32_t p = WalkStep(&db.searchLow, &db.searchHigh, &db.searchDirection, count);
    if (p < 0) return ToInt(FpCode::kNoCandidate);
    if (db.index[p].serverId != db.searchServerId) continue;
    int32_t compact = 0;
    if (MatchCompact(p, &compact) != 0 || compact < kCompactSearchScore) continue;
    const int32_t matched = MatchFull(p, score);
    if (matched != 0) return matched;
    if (*score < db.activeThreshold) continue;
    *userId = db.index[p].userId;
    return CopyPayload(db.index[p].slot, buffer, bufferSize, payloadLength);
  }
}

}  // namespace kova::fingerprint
