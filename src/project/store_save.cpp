// SaveStore and GetStoreStatus. Files are written in the order .srv, .usr,
// .auth; each replaces its predecessor atomically.
#include <cstring>
#include <memory>
#include <new>

#include "crypto/secure_wipe.h"
#include "fingerprint/template_db/template_db_seam.h"
#include "platform/platform.h"
#include "project/project_state.h"
#include "project/store_paths.h"
#include "project/store_plaintext.h"

namespace kova::project {
namespace {

int32_t (*templateDatabaseIsDirty)(uint32_t* dirty) = &fingerprint::TemplateDatabaseIsDirty;

}  // namespace

void SetTemplateDatabaseIsDirtyForTesting(int32_t (*isDirty)(uint32_t* dirty)) {
  templateDatabaseIsDirty = isDirty != nullptr ? isDirty : &fingerprint::TemplateDatabaseIsDirty;
}

// The paths of the open project's store, its folder created. kNone on success.
StoreFailure ProjectState::PrepareSave(StorePaths* paths) {
  if (projectName[0] == '\0') return StoreFailure::kNoName;
  StoreFailure built = BuildStorePaths(projectName, paths);
  if (built != StoreFailure::kNone) return built;
  if (!platform::CurrentPlatform().CreateFolder(paths->folder)) return StoreFailure::kFolder;
  return StoreFailure::kNone;
}

// Serialises, protects and replaces one table file; clears its change flag
// once the file holds the table.
StoreFailure ProjectState::SaveTableFile(StoreTable table, const StorePaths& paths) {
  const bool server = table == StoreTable::kServerKeys;
  size_t size = server ? ServerWorkBufferSize(serverKeyCount) : UserWorkBufferSize(userKeyCount);
  if (size == 0) return StoreFailure::kRecordTooLarge;
  // The work buffer has the size of the file format's rule, but only the
  // plaintext's bytes are ever touched: it is not cleared first, and the
  // blob is made beside it, not in place. A save of a large table costs its
  // records, not the room they could take.
  std::unique_ptr<uint8_t[]> work(new (std::nothrow) uint8_t[size]);
  if (work == nullptr) return StoreFailure::kNoMemory;
  size_t length = 0;
  int written = server ? WriteServerPlaintext(*this, work.get(), size, &length)
                       : WriteUserPlaintext(*this, work.get(), size, &length);
  std::vector<uint8_t> blob;
  bool protectedOk = written == 0 && platform::CurrentPlatform().Protect(work.get(), length, entropy, &blob);
  crypto::SecureWipe(work.get(), written == 0 ? length : size);
  if (written != 0) return StoreFailure::kRecordTooLarge;
  if (!protectedOk) return StoreFailure::kProtection;
  // The blob must be strictly smaller than the work buffer.
  if (blob.size() >= size) return StoreFailure::kRecordTooLarge;
  if (!platform::CurrentPlatform().ReplaceFile(server ? paths.srv : paths.usr, blob.data(), blob.size())) {
    return StoreFailure::kWrite;
  }
  (server ? serverKeysChanged : userKeysChanged) = 0;
  return StoreFailure::kNone;
}

int ProjectState::SaveStore() {
  lastFailure = StoreFailure::kNone;
  StorePaths paths;
  lastFailure = PrepareSave(&paths);
  if (lastFailure != StoreFailure::kNone) return -1;
  for (StoreTable table : {StoreTable::kServerKeys, StoreTable::kUserKeys}) {
    if (!(table == StoreTable::kServerKeys ? serverKeysChanged : userKeysChanged)) continue;
    lastFailure = SaveTableFile(table, paths);
    if (lastFailure != StoreFailure::kNone) return -1;
  }

  int32_t result = fingerprint::SaveTemplateDatabase(templateDbKey, paths.auth);
  if (result != 0) lastFailure = StoreFailure::kTemplateDatabase;
  return result;
}

int ProjectState::SaveTable(StoreTable table) {
  StorePaths paths;
  lastFailure = PrepareSave(&paths);
  if (lastFailure == StoreFailure::kNone) lastFailure = SaveTableFile(table, paths);
  return lastFailure == StoreFailure::kNone ? 0 : -1;
}

int ProjectState::GetStoreStatus(uint32_t* serverCount, uint32_t* userCount, uint8_t* unsavedChanges) {
  if (serverCount == nullptr || userCount == nullptr || unsavedChanges == nullptr) return -1;
  *serverCount = 0;
  *userCount = 0;
  *unsavedChanges = 0;
  if (projectName[0] == '\0') return -1;
  uint32_t dirty = 0;
  int32_t result = templateDatabaseIsDirty(&dirty);
  if (result != 0) return result;
  *serverCount = serverKeyCount;
  *userCount = userKeyCount;
  *unsavedChanges = (serverKeysChanged || userKeysChanged || dirty) ? 1 : 0;
  return 0;
}

}  // namespace kova::project
