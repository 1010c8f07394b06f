// LoadStore: the two table files, then the template database file.
#include <cstring>

#include "crypto/secure_wipe.h"
#include "fingerprint/template_db/template_db_seam.h"
#include "platform/platform.h"
#include "project/project_state.h"
#include "project/store_paths.h"
#include "project/store_plaintext.h"

namespace kova::project {
namespace {

StoreFailure FromFileRead(platform::FileRead read) {
  switch (read) {
    case platform::FileRead::kOk: return StoreFailure::kNone;
    case platform::FileRead::kMissing: return StoreFailure::kFileMissing;
    case platform::FileRead::kEmpty: return StoreFailure::kFileEmpty;
    case platform::FileRead::kUnreadable: return StoreFailure::kFileUnreadable;
  }
  // Reached only by a value outside the enumerators, which is then treated as unreadable.
  return StoreFailure::kFileUnreadable;
}

}  // namespace

// Reads straight into this state, with no rollback: when .usr fails, the name, the entropy and
// what .srv supplied have already been replaced. The reason for a failure is in lastFailure, and
// for a refused plaintext also in plaintextError.
int ProjectState::LoadStore(const char* name, const uint8_t projectKey[16]) {
  lastFailure = StoreFailure::kNone;
  plaintextError = PlaintextError::kNone;
  auto fail = [this](StoreFailure why) {
    lastFailure = why;
    return -1;
  };
  if (name == nullptr || projectKey == nullptr) return fail(StoreFailure::kNoName);
  size_t nameLength = std::strlen(name);
  if (nameLength > kMaxProjectNameLength) return fail(StoreFailure::kPathTooLong);
  // Through a copy: the caller may pass this state's own name.
  char copied[kProjectNameField] = {};
  std::memcpy(copied, name, nameLength);
  // Copies the full field, so the zeros behind the new name also overwrite the tail of a longer
  // earlier one.
  std::memcpy(projectName, copied, sizeof projectName);
  // Must come before the table loop, since UnprotectStoreBlob works under this entropy.
  SetEntropy(projectKey);

  StorePaths paths;
  StoreFailure built = BuildStorePaths(projectName, &paths);
  if (built != StoreFailure::kNone) return fail(built);
  platform::Platform& os = platform::CurrentPlatform();

  // Both table files, in the order .srv then .usr.
  for (int table = 0; table < 2; ++table) {
    const std::string& path = table == 0 ? paths.srv : paths.usr;
    std::vector<uint8_t> content;
    StoreFailure read = FromFileRead(os.ReadWholeFile(path, &content));
    if (read != StoreFailure::kNone) return fail(read);
    // The length is passed on as 32 bits; a larger file would be cut short by the cast.
    if (content.size() > 0xffffffffu) return fail(StoreFailure::kFileUnreadable);
    uint32_t plainLength = 0;
    if (UnprotectStoreBlob(content.data(), static_cast<uint32_t>(content.size()), &plainLength) != 0) {
      return fail(StoreFailure::kProtection);
    }
    PlaintextError error = table == 0 ? ReadServerPlaintext(content.data(), plainLength, *this)
                                      : ReadUserPlaintext(content.data(), plainLength, *this);
    // The plaintext holds key material, so it is wiped before the error check, on success and
    // refusal alike.
    crypto::SecureWipe(content.data(), content.size());
    if (error != PlaintextError::kNone) {
      plaintextError = error;
      return fail(error == PlaintextError::kNoMemory ? StoreFailure::kNoMemory : StoreFailure::kContent);
    }
  }
  // The tables now match their files. The flags stay cleared even if the template database fails
  // below.
  serverKeysChanged = 0;
  userKeysChanged = 0;

  uint32_t entries = 0;
  // Needs templateDbKey, which the .srv plaintext has just supplied, so this cannot run before the
  // table loop.
  int32_t result = fingerprint::LoadTemplateDatabase(templateDbKey, paths.auth, &entries);
  if (result != 0) {
    // A file that is there but cannot be opened is not refused content.
    lastFailure = result == fingerprint::kTemplateDbFileOpen && os.FileExists(paths.auth)
                      ? StoreFailure::kTemplateDatabaseUnreadable
                      : StoreFailure::kTemplateDatabase;
  }
  // The template database's own code is passed through, so a failure here need not be -1; callers
  // should test for nonzero.
  return result;
}

}  // namespace kova::project
