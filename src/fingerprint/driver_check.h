// Judging the scanner driver beside the host executable genuine before it is
// ever loaded: its SHA-256 must be one of the trusted digests.
#pragma once

#include <string>

namespace kova::fingerprint {

// True when the driver file in `folder` exists and is trusted.
[[nodiscard]] bool DriverFilesAreGenuine(const std::string& folder);

}  // namespace kova::fingerprint
