// Where the template database file (.auth) plugs into the store operations.
// The template database implements these (fingerprint/template_db/template_db_seam.cpp).
//
// Codes: 0 success; 4 the file cannot be opened or created; any other
// nonzero value is the database's own failure code (content refused).
#pragma once

#include <cstdint>
#include <string>

namespace kova::project {

inline constexpr int32_t kTemplateDbFileOpen = 4;

// Replaces the process-wide template database with the content of the file
// at path, decrypted under key. *count receives the number of entries.
int32_t LoadTemplateDatabase(const uint8_t key[32], const std::string& path, uint32_t* count);
// Writes the template database to path under key (atomically: the file holds
// its old or its new content). Clears the database's change flag on success.
int32_t SaveTemplateDatabase(const uint8_t key[32], const std::string& path);
// *dirty = 1 when the database holds unsaved changes, else 0.
int32_t TemplateDatabaseIsDirty(uint32_t* dirty);
// Tests replace the dirty query GetStoreStatus makes (nullptr: the real one).
void SetTemplateDatabaseIsDirtyForTesting(int32_t (*isDirty)(uint32_t* dirty));
// Empties the database (a new project starts without templates).
void ClearTemplateDatabase();
// Set while the library is being unloaded: the save then never calls the
// scanner driver.
void SetTemplateDatabaseUnloading(bool unloading);

}  // namespace kova::project
