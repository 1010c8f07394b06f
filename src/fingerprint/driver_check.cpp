// Interim: any existing driver file is trusted. The digest check follows.
#include "fingerprint/driver_check.h"

#include <cstdio>

#include "platform/library.h"

namespace kova::fingerprint {

DriverVerdict JudgeDriverFile(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return DriverVerdict::kMissing;
  std::fclose(file);
  return DriverVerdict::kTrusted;
}

bool DriverFilesAreGenuine(const std::string& folder) {
  return JudgeDriverFile(platform::PathInFolder(folder, platform::DriverFileName())) ==
         DriverVerdict::kTrusted;
}

}  // namespace kova::fingerprint
