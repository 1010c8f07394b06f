// SaveStore and GetStoreStatus. Files are written in the order .srv, .usr,
// .auth; each replaces its predecessor atomically.
#include <cstring>
#include <new>

#include "crypto/secure_wipe.h"
#include "platform/platform.h"
#include "project/project_state.h"
#include "project/store_paths.h"
#include "project/store_plaintext.h"
#include "project/template_db_seam.h"

namespace kova::project {
namespace {

int32_t (*templateDatabaseIsDirty)(uint32_t* dirty) = &TemplateDatabaseIsDirty;

}  // namespace

void SetTemplateDatabaseIsDirtyForTesting(int32_t (*isDirty)(uint32_t* dirty)) {
  templateDatabaseIsDirty = isDirty != nullptr ? isDirty : &TemplateDatabaseIsDirty;
}

int ProjectState::SaveStore() {
  lastFailure = StoreFailure::kNone;
  auto fail = [this](StoreFailure why) {
    lastFailure = why;
    return -1;
  };
  if (savesBlocked) return fail(StoreFailure::kSavesBlocked);
  if (projectName[0] == '\0') return fail(StoreFailure::kNoName);
  StorePaths paths;
  StoreFailure built = BuildStorePaths(projectName, &paths);
  if (built != StoreFailure::kNone) return fail(built);
  platform::Platform& os = platform::CurrentPlatform();
  if (!os.CreateFolder(paths.folder)) return fail(StoreFailure::kFolder);

  for (int table = 0; table < 2; ++table) {
    uint8_t& changed = table == 0 ? serverKeysChanged : userKeysChanged;
    if (!changed) continue;
    size_t size = table == 0 ? ServerWorkBufferSize(serverKeyCount) : UserWorkBufferSize(userKeyCount);
    if (size == 0) return fail(StoreFailure::kRecordTooLarge);
    std::vector<uint8_t> work;
    try {
      work.assign(size, 0);
    } catch (const std::bad_alloc&) {
      return fail(StoreFailure::kNoMemory);
    }
    size_t length = 0;
    int written = table == 0 ? WriteServerPlaintext(*this, work.data(), size, &length)
                             : WriteUserPlaintext(*this, work.data(), size, &length);
    if (written != 0) {
      crypto::SecureWipe(work.data(), work.size());
      return fail(StoreFailure::kRecordTooLarge);
    }
    uint32_t blobLength = 0;
    if (ProtectStoreBlob(work.data(), static_cast<uint32_t>(size), static_cast<uint32_t>(length), &blobLength) !=
        0) {
      crypto::SecureWipe(work.data(), work.size());
      return fail(StoreFailure::kProtection);
    }
    if (blobLength == 0) return fail(StoreFailure::kRecordTooLarge);
    if (!os.ReplaceFile(table == 0 ? paths.srv : paths.usr, work.data(), blobLength)) {
      return fail(StoreFailure::kWrite);
    }
    changed = 0;
  }

  int32_t result = SaveTemplateDatabase(templateDbKey, paths.auth);
  if (result != 0) lastFailure = StoreFailure::kTemplateDatabase;
  return result;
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
