// Judging the scanner driver beside the host executable genuine before it is
// ever loaded: its SHA-256 must be one of the trusted digests. Trusted are the
// digest of the driver built with this library (a build constant) and every
// digest listed in the installation setting trusted_driver_digests
// (64 hexadecimal digits each, separated by commas, semicolons or spaces).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kova::fingerprint {

enum class DriverVerdict { kTrusted, kMissing, kUntrusted };

// True when these bytes (a whole driver file) have a trusted digest.
[[nodiscard]] bool DriverBytesAreTrusted(const uint8_t* bytes, size_t length);

// The verdict on the driver file at this full path.
DriverVerdict JudgeDriverFile(const std::string& path);

// True when the driver file in `folder` exists and is trusted.
[[nodiscard]] bool DriverFilesAreGenuine(const std::string& folder);

}  // namespace kova::fingerprint
