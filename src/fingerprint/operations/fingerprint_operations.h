// The fingerprint operations of the client exports: enrol a finger for a
// (user id, server id) pair with an opaque payload, verify it and release the
// payload, replace the payload, delete an entry, and identify an unnamed
// finger among the users of one server. Each that needs a finger captures it
// first, with the server's name as the scanner prompt. Saving is the caller's.
//
// Codes: 1 payload does not fit, null output, name not stored, memory or
// entry size exhausted; 6, 15, 16, 100 + d and engine codes from the
// capture; 7 verification failed or payload refused; 15 no entry to delete,
// empty database, no further candidate; 18 pair already enrolled (enrol),
// pair not enrolled or server without a name (verify, update, search).
#pragma once

#include <cstdint>

namespace kova::fingerprint {

inline constexpr int32_t kEnrolmentMinimumQuality = 80;
inline constexpr int32_t kSearchMinimumQuality = 70;
inline constexpr int32_t kAdaptScore = 45;
inline constexpr float kAdaptMinimumFraction = 0.44f;
inline constexpr uint32_t kUpdateVerifyBuffer = 4000;

int32_t FingerprintEnrol(uint32_t userId, uint32_t serverId, const char* name, const uint8_t* payload,
                         uint32_t payloadLength);
int32_t FingerprintVerify(uint32_t userId, uint32_t serverId, uint8_t* buffer, uint32_t bufferSize,
                          uint32_t* payloadLength);
int32_t FingerprintUpdatePayload(uint32_t userId, uint32_t serverId, const uint8_t* payload, uint32_t payloadLength);
int32_t FingerprintDelete(uint32_t userId, uint32_t serverId);

// A search lasts until the next start, and ends (15) as soon as the probe is
// replaced (any capture, a threshold recomputation) or the index changes.
int32_t FingerprintStartSearch(uint32_t serverId);
int32_t FingerprintSearchNext(int32_t* score, uint32_t* userId, uint8_t* buffer, uint32_t bufferSize,
                              uint32_t* payloadLength);

// Reinforces the stored templates of the entry at position with the probe;
// commits both templates, their lengths, quality byte and statistic together,
// and only when every step succeeds and the entry stays within 4000 bytes.
int32_t AdaptTemplates(int32_t position);

// One step of the search walk over positions 0 .. count - 1 outward from the
// start: start, start + 1, start - 1, start + 2, ... -1 when none is left.
int32_t WalkStep(int32_t* low, int32_t* high, int32_t* direction, int32_t count);
// Where a search with this key starts in an index sorted by key.
int32_t SearchStart(const uint8_t* keys, int32_t count, uint8_t key);

// Copies the payload of a slot for the caller: 1 when it does not fit or an
// output is null.
int32_t CopyPayload(uint32_t slot, uint8_t* buffer, uint32_t bufferSize, uint32_t* payloadLength);

}  // namespace kova::fingerprint
