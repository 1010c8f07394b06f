// Enrolment, verification with template adaptation, payload replacement and
// deletion.
#include "fingerprint/operations/fingerprint_operations.h"

#include <cstring>
#include <vector>

#include "common/codes.h"
#include "fingerprint/capture/capture.h"
#include "fingerprint/matching/match_stages.h"
#include "fingerprint/template_db/template_database.h"

namespace kova::fingerprint {
namespace {

constexpr uint8_t kAdaptationStep = 10;

}  // namespace

// On failure neither output is written. A payload of exactly bufferSize bytes fits, and an empty
// payload still needs both pointers.
int32_t CopyPayload(uint32_t slot, uint8_t* buffer, uint32_t bufferSize, uint32_t* payloadLength) {
  const std::vector<uint8_t>& bytes = Tdb().payloads[slot].bytes;
  if (buffer == nullptr || payloadLength == nullptr || bytes.size() > bufferSize) return ToInt(FpCode::kNoMemory);
  // An empty vector may return a null data pointer, which memcpy must not receive even for zero
  // bytes.
  if (!bytes.empty()) std::memcpy(buffer, bytes.data(), bytes.size());
  *payloadLength = static_cast<uint32_t>(bytes.size());
  return 0;
}

// The cheap checks run before the capture, so nobody is asked for a finger in vain. The server
// name and the entry are added after it, so a failed or cancelled capture leaves the database
// without them.
int32_t FingerprintEnrol(uint32_t userId, uint32_t serverId, const char* name, const uint8_t* payload,
                         uint32_t payloadLength) {
  // An enrolled pair is reported as such whatever the name.
  if (FindEntry(userId, serverId) >= 0) return ToInt(FpCode::kBadArgument);
  const ServerNameNode* server = FindServer(serverId);
  const bool named = server != nullptr;
  if (!named && name == nullptr) return ToInt(FpCode::kNoMemory);
  // The prompt is copied: AddServer below may change the list.
  const std::string prompt = named ? server->name : std::string(name);
  if (payloadLength > kMaxEntryBytes) return ToInt(FpCode::kNoMemory);

  uint8_t quality = 0;
  uint8_t qualityByte = 0;
  uint8_t imageStat = 0;
  const int32_t captured =
      CaptureFinger(prompt.c_str(), true, kEnrolmentMinimumQuality, &quality, &qualityByte, &imageStat);
  if (captured != 0) return captured;
  if (!named && AddServer(serverId, name) != 0) return ToInt(FpCode::kNoMemory);

  const int32_t added = AddEntry(userId, serverId);
  if (added != 0) return added;
  TemplateDatabase& db = Tdb();
  // The new entry is taken to be the last one in the index, so nothing may add, remove or sort
  // entries between AddEntry and this line.
  const int32_t position = static_cast<int32_t>(db.count - 1);
  IndexEntry& entry = db.index[position];
  // FingerprintVerify later derives the minimum quality of its own capture from this value.
  entry.enrolmentQuality = quality;
  // Set before the size check below, which judges the whole entry. The cast loses nothing, because
  // payloadLength was limited to kMaxEntryBytes before the capture.
  entry.payloadLength = static_cast<uint16_t>(payloadLength);
  // An entry beyond 4000 bytes could never be loaded again, and with it the
  // whole store.
  int32_t result = EntryBytes(entry) > kMaxEntryBytes ? ToInt(FpCode::kNoMemory) : 0;
  if (result == 0) result = SetPayload(entry.slot, payload, payloadLength);
  // The entry is already in the index at this point, so a failure has to take it out again;
  // otherwise the pair would count as enrolled on the next attempt.
  if (result != 0) {
    (void)RemoveEntry(position);
    return result;
  }
  (void)CheckNewEntry(position);
  return 0;
}

// Loads the stored full template into the engine as reference, lets the engine update it, and has
// BuildProbe produce a fresh full and reduced template from the result. These calls pass their
// working data through the engine and not through arguments, so their order matters and no other
// engine work may come between them.
int32_t AdaptTemplates(int32_t position) {
  TemplateDatabase& db = Tdb();
  if (position < 0 || static_cast<uint32_t>(position) >= db.count) return -1;
  IndexEntry& entry = db.index[position];
  const uint32_t s = entry.slot;

  int32_t result = EngineLoadReference(&db.fullTemplates[s], 0);
  float fraction = 0.0f;
  if (result == 0) result = EngineUpdateReference(kAdaptMinimumFraction, entry.adaptationBudget, &fraction);
  if (result != 0) return result;

  // The new templates are built aside and replace the old ones only whole.
  TemplateHandle full{};
  TemplateHandle reduced{};
  uint8_t q = 0;
  uint8_t t = 0;
  result = HandleInit(&full);
  if (result == 0) result = HandleInit(&reduced);
  if (result == 0) result = BuildProbe(&full, &reduced, &q, &t);
  // Summed in 64 bits so that large sizes cannot wrap around and slip under the limit.
  if (result == 0 && static_cast<uint64_t>(full.size) + reduced.size + entry.payloadLength > kMaxEntryBytes) {
    result = ToInt(FpCode::kNoMemory);
  }
  if (result != 0) {
    // A nonzero number marks a handle that was initialised. If the first HandleInit fails, reduced
    // is still all zero and must not be released.
    if (full.number != 0) (void)HandleRelease(&full);
    if (reduced.number != 0) (void)HandleRelease(&reduced);
    return result;
  }
  (void)HandleRelease(&db.fullTemplates[s]);
  (void)HandleRelease(&db.reducedTemplates[s]);
  // The plain copy hands ownership of the engine handles to the database, so the local handles are
  // not released on this path.
  db.fullTemplates[s] = full;
  db.reducedTemplates[s] = reduced;
  entry.fullLength = static_cast<uint16_t>(full.size);
  entry.reducedLength = static_cast<uint16_t>(reduced.size);
  // Spends one step of the budget without wrapping below zero: 25 becomes 15, then 5, then 0. At
  // zero FingerprintVerify no longer adapts the entry.
  entry.adaptationBudget = entry.adaptationBudget > kAdaptationStep ? entry.adaptationBudget - kAdaptationStep : 0;
  // Only a change of the key the index is currently sorted by breaks the order. The comparison
  // needs the old values, so it must stay ahead of the two assignments below.
  if ((db.sortMode == kByImageStat && t != entry.imageStat) || (db.sortMode == kByQualityByte && q != entry.qualityByte)) {
    db.sortMode = kUnsorted;
  }
  entry.qualityByte = q;
  entry.imageStat = t;
  db.dirty = 1;
  MarkIndexChanged();
  return 0;
}

// The payload leaves only after a full match against this one entry reaches activeThreshold. An
// error inside the matcher and a score that is too low both give kNoMatch, while capture errors
// are passed on unchanged.
int32_t FingerprintVerify(uint32_t userId, uint32_t serverId, uint8_t* buffer, uint32_t bufferSize,
                          uint32_t* payloadLength) {
  const int32_t position = FindEntry(userId, serverId);
  const ServerNameNode* server = FindServer(serverId);
  if (position < 0 || server == nullptr) return ToInt(FpCode::kBadArgument);
  const std::string prompt = server->name;
  TemplateDatabase& db = Tdb();

  uint8_t quality = 0;
  uint8_t qualityByte = 0;
  uint8_t imageStat = 0;
  const int32_t minimum = VerificationMinimumQuality(db.index[position].enrolmentQuality);
  const int32_t captured = CaptureFinger(prompt.c_str(), false, minimum, &quality, &qualityByte, &imageStat);
  if (captured != 0) return captured;

  int32_t score = 0;
  if (MatchFull(position, &score) != 0 || score < db.activeThreshold) return ToInt(FpCode::kNoMatch);
  const IndexEntry& entry = db.index[position];
  // Copied before the adaptation, so the caller's result does not depend on it; if the copy fails,
  // the templates are not adapted either.
  const int32_t copied = CopyPayload(entry.slot, buffer, bufferSize, payloadLength);
  if (copied != 0) return copied;
  // A failed adaptation keeps the old templates; the match stands.
  if (entry.adaptationBudget > 0 && score >= kAdaptScore) (void)AdaptTemplates(position);
  return 0;
}

int32_t FingerprintUpdatePayload(uint32_t userId, uint32_t serverId, const uint8_t* payload, uint32_t payloadLength) {
  if (FindEntry(userId, serverId) < 0 || FindServer(serverId) == nullptr) return ToInt(FpCode::kBadArgument);
  if (payloadLength > kMaxEntryBytes || (payloadLength > 0 && payload == nullptr)) return ToInt(FpCode::kNoMatch);
  // Receives the old payload, key material included.
  WipedBuffer verified(kUpdateVerifyBuffer);
  uint32_t verifiedLength = 0;
  // Whatever the reason for the failure, be it the capture, the match or the copy, the caller sees
  // kNoMatch.
  if (FingerprintVerify(userId, serverId, verified.data(), kUpdateVerifyBuffer, &verifiedLength) != 0) {
    return ToInt(FpCode::kNoMatch);
  }
  TemplateDatabase& db = Tdb();
  // Looked up afresh, since the verification in between captures a finger and may change the
  // entry.
  const int32_t position = FindEntry(userId, serverId);
  if (position < 0) return ToInt(FpCode::kNoMatch);
  const IndexEntry& entry = db.index[position];
  // Checked against the templates as they are after a possible adaptation.
  if (static_cast<uint32_t>(entry.reducedLength) + entry.fullLength + payloadLength > kMaxEntryBytes) {
    return ToInt(FpCode::kNoMatch);
  }
  const int32_t stored = SetPayload(entry.slot, payload, payloadLength);
  if (stored != 0) return stored;
  db.dirty = 1;
  return 0;
}

int32_t FingerprintDelete(uint32_t userId, uint32_t serverId) {
  const int32_t position = FindEntry(userId, serverId);
  if (position < 0) return ToInt(FpCode::kNoCandidate);
  return RemoveEntry(position);
}

}  // namespace kova::fingerprint
