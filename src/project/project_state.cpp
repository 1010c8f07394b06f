#include "project/project_state.h"

#include <cstring>
#include <new>
#include <utility>

#include "common/never_destroyed.h"
#include "config/build_config.h"
#include "crypto/secure_wipe.h"

namespace kova::project {

uint32_t projectOpen = 0;
uint8_t lastRequestNonce[16] = {};

namespace {

// Resizes a slot array to capacity for n records in steps of `step`.
template <typename Record>
int GrowSlots(std::vector<std::unique_ptr<Record>>& slots, uint32_t n, uint32_t step) {
  uint64_t target = n < 1 ? step : (static_cast<uint64_t>(n) + step - 1) / step * step;
  if (target > slots.max_size() || target > 0xffffffffu) return -1;
  // The new array is built apart and swapped in, so a failed allocation
  // leaves the table as it was.
  std::vector<std::unique_ptr<Record>> grown;
  try {
    grown.reserve(static_cast<size_t>(target));
    for (size_t i = 0; i < target; ++i) {
      if (i < slots.size()) {
        grown.push_back(nullptr);
      } else {
        grown.push_back(std::make_unique<Record>());
      }
    }
  } catch (const std::bad_alloc&) {
    return -1;
  }
  for (size_t i = 0; i < slots.size() && i < grown.size(); ++i) grown[i] = std::move(slots[i]);
  slots.swap(grown);
  // `grown` now holds the released slots beyond a smaller capacity.
  for (auto& released : grown) {
    if (released != nullptr) crypto::SecureWipeObject(*released);
  }
  return 0;
}

}  // namespace

ProjectState::ProjectState() {
  // Constructed when the library is loaded; an allocation failure there
  // cannot be reported, so it leaves the tables smaller and appends grow them.
  (void)GrowServerKeyTable(kServerKeyStep);
  userKeyCount = 0;
  (void)GrowUserKeyTable(kUserKeyStep);
  serverKeysChanged = 0;
  userKeysChanged = 0;
  std::memset(templateDbKey, 0, sizeof templateDbKey);
  std::memset(projectName, 0, sizeof projectName);
  std::memset(entropy, 0, sizeof entropy);
  std::memcpy(entropyMask, build::kEntropyMask, sizeof entropyMask);
  serverKeyCount = 0;
}

ProjectState::~ProjectState() { Release(); }

void ProjectState::Release() {
  for (auto& record : serverKeys) {
    if (record != nullptr) crypto::SecureWipeObject(*record);
  }
  for (auto& record : userKeys) {
    if (record != nullptr) crypto::SecureWipeObject(*record);
  }
  // clear() would keep the arrays' capacity; the index's maps go with it.
  std::vector<std::unique_ptr<ServerKeyRecord>>().swap(serverKeys);
  std::vector<std::unique_ptr<UserKeyRecord>>().swap(userKeys);
  recordIndex_ = RecordIndex();
  serverKeyCount = 0;
  userKeyCount = 0;
  serverKeysChanged = 0;
  userKeysChanged = 0;
  crypto::SecureWipeObject(templateDbKey);
  crypto::SecureWipeObject(entropy);
  std::memset(projectName, 0, sizeof projectName);
}

void ProjectState::Swap(ProjectState& other) {
  std::swap(serverKeyCount, other.serverKeyCount);
  std::swap(userKeyCount, other.userKeyCount);
  std::swap(serverKeysChanged, other.serverKeysChanged);
  std::swap(userKeysChanged, other.userKeysChanged);
  serverKeys.swap(other.serverKeys);
  userKeys.swap(other.userKeys);
  std::swap(templateDbKey, other.templateDbKey);
  std::swap(entropyMask, other.entropyMask);
  std::swap(entropy, other.entropy);
  std::swap(projectName, other.projectName);
  std::swap(lastFailure, other.lastFailure);
  std::swap(plaintextError, other.plaintextError);
  std::swap(recordIndex_, other.recordIndex_);
}

// Slots released beyond a smaller capacity may be named by the index.
int ProjectState::GrowServerKeyTable(uint32_t n) {
  if (n < serverKeys.size()) recordIndex_.Invalidate();
  return GrowSlots(serverKeys, n, kServerKeyStep);
}
int ProjectState::GrowUserKeyTable(uint32_t n) {
  if (n < userKeys.size()) recordIndex_.Invalidate();
  return GrowSlots(userKeys, n, kUserKeyStep);
}

void ProjectState::SetEntropy(const uint8_t projectKey[16]) {
  for (int i = 0; i < 16; ++i) entropy[i] = static_cast<uint8_t>(entropyMask[i] ^ projectKey[i]);
}

ProjectState& Project() {
  // Never destroyed by a static destructor: the unload handler saves it
  // after other static objects may be gone, then releases its records.
  static NeverDestroyed<ProjectState> state;
  return state.get();
}

namespace {
// Builds the project when the library is loaded, before any export runs.
const bool constructedAtLoad = (Project(), true);
}  // namespace

const char* StoreFailureName(StoreFailure failure) {
  switch (failure) {
    case StoreFailure::kNone: return "none";
    case StoreFailure::kNoName: return "no project name";
    case StoreFailure::kNoBaseFolder: return "no application-data folder";
    case StoreFailure::kPathTooLong: return "store path too long";
    case StoreFailure::kFolder: return "store folder cannot be created";
    case StoreFailure::kFileMissing: return "store file missing";
    case StoreFailure::kFileEmpty: return "store file empty";
    case StoreFailure::kFileUnreadable: return "store file unreadable";
    case StoreFailure::kProtection: return "data protection refused the blob";
    case StoreFailure::kContent: return "plaintext refused";
    case StoreFailure::kNoMemory: return "out of memory";
    case StoreFailure::kRecordTooLarge: return "record or blob does not fit its buffer";
    case StoreFailure::kWrite: return "store file cannot be written";
    case StoreFailure::kTemplateDatabase: return "template database refused";
    case StoreFailure::kTemplateDatabaseUnreadable: return "template database file unreadable";
  }
  return "unknown";
}

const char* PlaintextErrorName(PlaintextError error) {
  switch (error) {
    case PlaintextError::kNone: return "none";
    case PlaintextError::kShortHeader: return "plaintext shorter than its header";
    case PlaintextError::kCountTooLarge: return "record count larger than the plaintext holds";
    case PlaintextError::kShortLengthField: return "no room for a record length";
    case PlaintextError::kLengthOutOfRange: return "record length out of range";
    case PlaintextError::kLengthBeyondPlaintext: return "record length beyond the plaintext";
    case PlaintextError::kEmptyKey: return "record key empty";
    case PlaintextError::kFieldsBeyondRecord: return "record fields beyond the record";
    case PlaintextError::kKeyBeyondRecord: return "record key beyond the record";
    case PlaintextError::kKeyTooLong: return "record key longer than its field";
    case PlaintextError::kLengthMismatch: return "record fields do not add up to its length";
    case PlaintextError::kNoMemory: return "out of memory";
  }
  return "unknown";
}

}  // namespace kova::project
