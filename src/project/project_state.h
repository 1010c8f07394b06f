// The open project: the two key tables with their counts and change flags,
// the key of the template database file, the data-protection entropy and the
// project name. One process-wide instance (Project()), used only while the
// exports' one lock is held (api/export_guard.h); nothing here locks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "project/key_records.h"
#include "project/record_index.h"

namespace kova::project {

inline constexpr uint32_t kServerKeyStep = 10;
inline constexpr uint32_t kUserKeyStep = 100;
inline constexpr uint32_t kProjectNameField = 256;
inline constexpr uint32_t kMaxProjectNameLength = 254;

// Why a store operation failed, for OpenProject's decisions and for tests;
// the operations themselves return 0 or -1 (or a template database code).
enum class StoreFailure : uint8_t {
  kNone,
  kNoName,            // null or empty project name
  kNoBaseFolder,
  kPathTooLong,       // a store path does not fit its 255-byte buffer
  kFolder,            // the store folder cannot be created
  kFileMissing,
  kFileEmpty,
  kFileUnreadable,    // exists but cannot be opened or read (a lock, an I/O error)
  kProtection,        // the data protection refused the blob
  kContent,           // a plaintext broke a record rule (see plaintextError)
  kNoMemory,
  kRecordTooLarge,    // a record does not fit its work buffer, or the blob does not
  kWrite,
  kTemplateDatabase,            // the template database refused its file
  kTemplateDatabaseUnreadable,  // the .auth file exists but cannot be opened
};

// The specific rule a plaintext broke.
enum class PlaintextError : uint8_t {
  kNone,
  kShortHeader,          // shorter than 36 (.srv) or 4 (.usr) bytes
  kCountTooLarge,        // more records than the plaintext can hold
  kShortLengthField,     // fewer than 2 bytes left for a record length
  kLengthOutOfRange,     // .srv 9..3264, .usr 11..677
  kLengthBeyondPlaintext,
  kEmptyKey,             // .srv: L <= n + 9
  kFieldsBeyondRecord,   // .usr: L < n + 13, the key length would lie outside
  kKeyBeyondRecord,      // .srv: L < n + 9 + k
  kKeyTooLong,           // k above 3000 (.srv) or 600 (.usr)
  kLengthMismatch,       // the fields do not add up to L
  kNoMemory,
};

const char* StoreFailureName(StoreFailure failure);

// The two table files.
enum class StoreTable : uint8_t { kServerKeys, kUserKeys };

struct StorePaths;
const char* PlaintextErrorName(PlaintextError error);

class ProjectState {
 public:
  // Construction order: ten fresh server-key records, one hundred fresh
  // user-key records, then flags, keys, name, entropy and the build's mask.
  ProjectState();
  ProjectState(const ProjectState&) = delete;
  ProjectState& operator=(const ProjectState&) = delete;
  // Wipes the records, the template key and the entropy.
  ~ProjectState();

  // Exchanges everything with other; OpenProject installs a loaded project
  // this way, and the former one is wiped when `other` goes.
  void Swap(ProjectState& other);

  // Wipes and frees every record, the slot arrays and the lookup index, and
  // forgets the name: afterwards the state owns no memory, and saves fail
  // for want of a name, so nothing can overwrite the store with the empty
  // tables. The unload handler calls it; appends grow the tables again.
  void Release();

  uint32_t serverKeyCount = 0;
  uint32_t userKeyCount = 0;
  uint8_t serverKeysChanged = 0;
  uint8_t userKeysChanged = 0;
  std::vector<std::unique_ptr<ServerKeyRecord>> serverKeys;
  std::vector<std::unique_ptr<UserKeyRecord>> userKeys;
  uint8_t templateDbKey[32] = {};
  uint8_t entropyMask[16] = {};
  uint8_t entropy[16] = {};
  char projectName[kProjectNameField] = {};

  // Why the last LoadStore or SaveStore failed.
  StoreFailure lastFailure = StoreFailure::kNone;
  PlaintextError plaintextError = PlaintextError::kNone;

  // ---- slot arrays -------------------------------------------------------
  // Capacity for n records: the step when n < 1, else n rounded up to the
  // step. Records in kept slots stay; added slots get fresh records; slots
  // beyond a smaller capacity are released. Counts are not changed. -1 on
  // allocation failure, the table as it was.
  [[nodiscard]] int GrowServerKeyTable(uint32_t n);
  [[nodiscard]] int GrowUserKeyTable(uint32_t n);

  // ---- record tables: 0 or -1; on -1 the tables are unchanged ------------
  [[nodiscard]] int NextServerKeyId(uint32_t* id) const;
  [[nodiscard]] int NextUserId(uint32_t serverKeyId, uint32_t* id) const;
  [[nodiscard]] int GetUserKeyRecordAt(uint32_t position, UserKeyRecord* record) const;
  [[nodiscard]] int FindServerKeyRecord(const char* accountName, ServerKeyRecord* record) const;
  [[nodiscard]] int FindUserKeyRecord(const char* userName, uint32_t serverKeyId, UserKeyRecord* record) const;
  [[nodiscard]] int AppendServerKeyRecord(const ServerKeyRecord& record);
  [[nodiscard]] int AppendUserKeyRecord(const UserKeyRecord& record);
  // removedAt, when given, receives the position the record had.
  [[nodiscard]] int RemoveUserKeyRecord(const UserKeyRecord& record, uint32_t* removedAt = nullptr);
  [[nodiscard]] int ReplaceServerKeyRecord(const ServerKeyRecord& record);

  // Undo of a change whose save failed: the last appended server-key record
  // goes; a removed user-key record comes back at its former position.
  [[nodiscard]] int UndoAppendServerKeyRecord();
  [[nodiscard]] int InsertUserKeyRecordAt(uint32_t position, const UserKeyRecord& record);

  // Code that writes records or counts directly (the store readers) calls
  // this; the next lookup rebuilds the index.
  void InvalidateRecordIndex() { recordIndex_.Invalidate(); }

  // ---- store files -------------------------------------------------------
  // Fills this state from the store files of projectName under projectKey.
  // 0, -1, or the template database's code. On failure lastFailure says why.
  [[nodiscard]] int LoadStore(const char* name, const uint8_t projectKey[16]);
  // Writes .srv when its table changed, .usr when its table changed, then
  // always the template database file, in that order, each atomically. 0,
  // -1, or the template database's code; a failed table keeps its flag.
  [[nodiscard]] int SaveStore();
  // Writes one table file (.srv or .usr) whether or not its table changed,
  // atomically, and clears its flag; the server exports make each change
  // durable this way before they answer. 0 or -1 (lastFailure says why).
  [[nodiscard]] int SaveTable(StoreTable table);
  // The counts and whether anything is unsaved; -1 without a project name.
  [[nodiscard]] int GetStoreStatus(uint32_t* serverCount, uint32_t* userCount, uint8_t* unsavedChanges);

  // Data protection in place under `entropy`. Protect: the blob replaces the
  // data when it is strictly smaller than bufferSize (else *blobLength 0);
  // the rest of the buffer is zeroed. Unprotect: the plaintext replaces the
  // blob when it fits. 0, or -1 when the data protection refuses.
  [[nodiscard]] int ProtectStoreBlob(uint8_t* buffer, uint32_t bufferSize, uint32_t dataLength,
                                     uint32_t* blobLength);
  [[nodiscard]] int UnprotectStoreBlob(uint8_t* buffer, uint32_t length, uint32_t* plainLength);

  // entropy = entropyMask XOR projectKey.
  void SetEntropy(const uint8_t projectKey[16]);

 private:
  void EnsureRecordIndex() const;
  // Lookups rebuild it when it is invalid; every change keeps a valid one in
  // step and leaves an invalid one to that rebuild.
  mutable RecordIndex recordIndex_;

  StoreFailure PrepareSave(StorePaths* paths);
  StoreFailure SaveTableFile(StoreTable table, const StorePaths& paths);
};

// Reads a whole file into a new buffer the caller owns. -1 for a null
// argument, a missing, empty or unreadable file.
[[nodiscard]] int ReadWholeFile(const char* path, std::unique_ptr<uint8_t[]>* buffer, uint32_t* size);

// Tests replace the dirty query of the template database that GetStoreStatus
// makes (nullptr: the real one).
void SetTemplateDatabaseIsDirtyForTesting(int32_t (*isDirty)(uint32_t* dirty));

// The one project of the process, constructed when the library is loaded.
ProjectState& Project();

// 1 after the first successful OpenProject; never set back to 0.
extern uint32_t projectOpen;
// The nonce of the last accepted client request; zeroed by a successful
// OpenProject.
extern uint8_t lastRequestNonce[16];

}  // namespace kova::project
