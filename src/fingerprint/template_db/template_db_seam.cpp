// The template database behind the store's seam: the .auth file is loaded
// and saved with the other store files.
#include "fingerprint/template_db/template_db_seam.h"

#include <utility>

#include "fingerprint/template_db/template_database.h"
#include "fingerprint/template_db/template_db_file.h"

namespace kova::fingerprint {
namespace {

// At library unload the scanner driver must not be called (on Windows the
// save runs under the loader lock), so threshold scans draw from the OS.
bool unloading = false;

}  // namespace

int32_t LoadTemplateDatabase(const uint8_t key[32], const std::string& path, uint32_t* count) {
  uint32_t entries = 0;
  const int32_t result = TemplateDbLoad(key, path, &entries);
  if (count != nullptr) *count = entries;
  return result;
}

int32_t SaveTemplateDatabase(const uint8_t key[32], const std::string& path) {
  return TemplateDbSave(key, path,
                                     unloading ? ScanRandom::kOperatingSystem
                                               : ScanRandom::kScanner);
}

int32_t TemplateDatabaseIsDirty(uint32_t* dirty) {
  if (dirty == nullptr) return -1;
  return TemplateDbIsDirty(dirty);
}

void ClearTemplateDatabase() {
  (void)ClearDatabase();
  (void)EnsureCapacity(0);
}

void SetTemplateDatabaseUnloading(bool isUnloading) { unloading = isUnloading; }

struct ParkedTemplateDatabase::Held {
  TemplateDatabase database;
};

ParkedTemplateDatabase::ParkedTemplateDatabase() : held_(std::make_unique<Held>()) {
  std::swap(held_->database, Tdb());
  // Generations only grow, so a search of the waiting database can never
  // take the new one for its own.
  Tdb().generation = held_->database.generation + 1;
}

ParkedTemplateDatabase::~ParkedTemplateDatabase() {
  if (held_ == nullptr) return;
  (void)ClearDatabase();
  std::swap(held_->database, Tdb());
}

void ParkedTemplateDatabase::Discard() {
  if (held_ == nullptr) return;
  // The waiting database's handles are released through the usual path.
  std::swap(held_->database, Tdb());
  const uint64_t generation = held_->database.generation;
  (void)ClearDatabase();
  std::swap(held_->database, Tdb());
  if (Tdb().generation <= generation) Tdb().generation = generation + 1;
  held_.reset();
}

}  // namespace kova::fingerprint
