// Comparing the probe with stored entries in up to three stages of rising
// cost, and the adaptive thresholds derived from how alike the fingers of
// one server's users are. Scores are on the 0..100 scale of the engine
// (compact scores capped at 255).
#pragma once

#include <cstdint>

namespace kova::fingerprint {

inline constexpr int32_t kStageScore = 45;    // a stage passes to the next from this score
inline constexpr int32_t kCompactSearchScore = 44;
inline constexpr int32_t kScanStopScore = 75;  // scans stop at the first impostor this alike

// Each compares the probe with the entry at a position: -1 for a position not
// below count, 15 for a probe that holds no completed capture.
int32_t MatchCompact(int32_t position, int32_t* score);  // a matcher failure is score 0
int32_t MatchReduced(int32_t position, int32_t* score);
int32_t MatchFull(int32_t position, int32_t* score);

// The probe against entries start, start + stride, ... below end of one
// server, skipping one user; stops once max reaches 75.
int32_t CrossScan(uint32_t skipUserId, uint32_t serverId, int64_t start, int64_t end, int64_t stride,
                  int32_t* max, int64_t* comparisons);

// Where ServerScan takes its random offset from. At library unload the
// driver must not be called (it may run under the loader lock).
enum class ScanRandom { kScanner, kOperatingSystem };

// The worst impostor score among the users of one server.
int32_t ServerScan(uint32_t serverId, int32_t* max, int64_t* comparisons, ScanRandom random = ScanRandom::kScanner);
// The offset a scan of n entries uses for its thinning (0 for 200 or fewer).
uint32_t DrawScanOffset(uint32_t n, ScanRandom random);

int32_t RecomputeThresholds(ScanRandom random = ScanRandom::kScanner);
// Stores new lower and upper thresholds from the worst impostor score m
// among k comparisons, when they change.
int32_t AdjustThresholds(int32_t m, int64_t k);
// After an enrolment: the new entry's probe against its server's users.
int32_t CheckNewEntry(int32_t position);
// Thresholds, order and active threshold before the database is written.
int32_t PrepareForSave(ScanRandom random = ScanRandom::kScanner);

}  // namespace kova::fingerprint
