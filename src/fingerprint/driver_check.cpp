// Interim: accepts any folder. The digest check comes with the scanner access.
#include "fingerprint/driver_check.h"

namespace kova::fingerprint {

bool DriverFilesAreGenuine(const std::string&) { return true; }

}  // namespace kova::fingerprint
