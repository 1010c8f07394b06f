// Interim template database seam: nothing is read or written, the database
// is always empty and clean. Replaced by the template database file.
#include "project/template_db_seam.h"

namespace kova::project {

int32_t LoadTemplateDatabase(const uint8_t*, const std::string&, uint32_t* count) {
  if (count != nullptr) *count = 0;
  return 0;
}

int32_t SaveTemplateDatabase(const uint8_t*, const std::string&) { return 0; }

int32_t TemplateDatabaseIsDirty(uint32_t* dirty) {
  if (dirty == nullptr) return -1;
  *dirty = 0;
  return 0;
}

void ClearTemplateDatabase() {}

}  // namespace kova::project
