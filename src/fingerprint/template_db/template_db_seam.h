// The template database file (.auth) as the store operations of the project
// layer load and save it with the other store files.
//
// Codes: 0 success; 4 the file cannot be opened or created; any other
// nonzero value is the database's own failure code (content refused).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "common/codes.h"

namespace kova::fingerprint {

inline constexpr int32_t kTemplateDbFileOpen = ToInt(FpCode::kFileOpen);

// Replaces the process-wide template database with the content of the file
// at path, decrypted under key. *count receives the number of entries.
int32_t LoadTemplateDatabase(const uint8_t key[32], const std::string& path, uint32_t* count);
// Writes the template database to path under key (atomically: the file holds
// its old or its new content). Clears the database's change flag on success.
int32_t SaveTemplateDatabase(const uint8_t key[32], const std::string& path);
// *dirty = 1 when the database holds unsaved changes, else 0.
int32_t TemplateDatabaseIsDirty(uint32_t* dirty);
// Empties the database (a new project starts without templates).
void ClearTemplateDatabase();
// Set while the library is being unloaded: the save then never calls the
// scanner driver.
void SetTemplateDatabaseUnloading(bool unloading);

// While OpenProject loads or creates another store, the open project's
// template database waits here and the process-wide one starts empty. When
// the open fails, the destructor releases what the attempt left and puts the
// waiting database back, unchanged; Discard() keeps the new one and releases
// the waiting one. Both databases hold engine handles meanwhile.
class ParkedTemplateDatabase {
 public:
  ParkedTemplateDatabase();
  ~ParkedTemplateDatabase();
  ParkedTemplateDatabase(const ParkedTemplateDatabase&) = delete;
  ParkedTemplateDatabase& operator=(const ParkedTemplateDatabase&) = delete;
  void Discard();

 private:
  struct Held;
  std::unique_ptr<Held> held_;
};

}  // namespace kova::fingerprint
