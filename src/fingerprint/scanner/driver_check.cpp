/*
 * Computes the SHA-256 of a driver, either from bytes in memory or from a file read in chunks, and
 * compares it with the digest built into the library and then with those from the settings. Both
 * routes end in DigestIsTrusted, so they apply the same rule. The settings are read again for each
 * digest that does not match the built one, so no list is kept between calls.
 */
#include "fingerprint/scanner/driver_check.h"

#include <array>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "common/settings.h"
#include "config/driver_digest.h"
#include "crypto/sha256.h"
#include "platform/library.h"

namespace kova::fingerprint {
namespace {

using Digest = std::array<uint8_t, 32>;

// The digest of the file, or false when it cannot be read whole.
bool FileDigest(const std::string& path, Digest* digest, bool* missing) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  *missing = file == nullptr;
  // A file that cannot be opened counts as missing, whatever the cause; a read error further on
  // does not.
  if (file == nullptr) return false;
  crypto::Sha256Context context;
  crypto::Sha256Init(&context);
  std::vector<uint8_t> chunk(64 * 1024);
  size_t got;
  while ((got = std::fread(chunk.data(), 1, chunk.size(), file)) > 0)
    crypto::Sha256Update(&context, chunk.data(), static_cast<uint32_t>(got));
  // fread returns 0 both at the end of the file and on an error, and only ferror tells them apart.
  // Without this a partly read file would pass as whole.
  const bool ok = !std::ferror(file);
  std::fclose(file);
  crypto::Sha256Final(&context, digest->data());
  return ok;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  // The cast to unsigned char is needed because tolower is undefined for negative values other
  // than EOF, which a plain char can hold.
  c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// The installation's extra digests: 64 hexadecimal digits each, separated by
// commas, semicolons or white space. Anything else is not a digest and is
// passed over (it can only ever trust less).
std::vector<Digest> ConfiguredDigests() {
  const std::string text = GetSetting("trusted_driver_digests");
  std::vector<Digest> digests;
  size_t i = 0;
  while (i < text.size()) {
    size_t end = i;
    while (end < text.size() && text[end] != ',' && text[end] != ';' &&
           !std::isspace(static_cast<unsigned char>(text[end])))
      ++end;
    // The length is tested before any digit is read, so the index i + 2 * k + 1 stays inside the
    // piece. Empty pieces between two separators fail here as well.
    if (end - i == 64) {
      Digest d{};
      bool ok = true;
      for (size_t k = 0; k < 32 && ok; ++k) {
        const int hi = HexValue(text[i + 2 * k]), lo = HexValue(text[i + 2 * k + 1]);
        ok = hi >= 0 && lo >= 0;
        // Two digits make one byte: "3f" gives 3 * 16 + 15 = 63. After a bad digit the value is
        // meaningless, but ok is then false and the digest is dropped.
        d[k] = static_cast<uint8_t>(hi * 16 + lo);
      }
      if (ok) digests.push_back(d);
    }
    i = end + 1;
  }
  return digests;
}

bool DigestIsTrusted(const Digest& digest) {
  if (std::memcmp(digest.data(), build::kBuiltDriverDigest, 32) == 0) return true;
  for (const Digest& trusted : ConfiguredDigests())
    if (trusted == digest) return true;
  return false;
}

}  // namespace

// Null is accepted only with length 0, which gives the digest of empty input.
bool DriverBytesAreTrusted(const uint8_t* bytes, size_t length) {
  if (bytes == nullptr && length != 0) return false;
  crypto::Sha256Context context;
  crypto::Sha256Init(&context);
  // The digest takes at most 4 GiB per update.
  while (length > 0) {
    // Takes at most 1 GiB at a time, so the length fits in 32 bits: 2.5 GiB goes in as 1, 1 and
    // 0.5 GiB.
    const uint32_t part = length > 0x40000000u ? 0x40000000u : static_cast<uint32_t>(length);
    crypto::Sha256Update(&context, bytes, part);
    bytes += part;
    length -= part;
  }
  Digest digest;
  crypto::Sha256Final(&context, digest.data());
  return DigestIsTrusted(digest);
}

DriverVerdict JudgeDriverFile(const std::string& path) {
  Digest digest;
  bool missing = false;
  if (!FileDigest(path, &digest, &missing)) return missing ? DriverVerdict::kMissing : DriverVerdict::kUntrusted;
  return DigestIsTrusted(digest) ? DriverVerdict::kTrusted : DriverVerdict::kUntrusted;
}

bool DriverFilesAreGenuine(const std::string& folder) {
  return JudgeDriverFile(platform::PathInFolder(folder, platform::DriverFileName())) == DriverVerdict::kTrusted;
}

}  // namespace kova::fingerprint
