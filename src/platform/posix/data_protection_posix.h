// Data protection for the current user without an operating-system service,
// failing where the Windows data protection fails: a wrong entropy, another
// user's master secret, a damaged blob.
//
// Master secret: 32 bytes from the OS random generator in
// $XDG_CONFIG_HOME/KOVA/master.key (default ~/.config/KOVA/), created once
// with mode 0600 and never overwritten. It must belong to the current user
// and be closed to group and others, or nothing is protected or opened.
//
// Blob layout:
//   offset  size  field
//   0       4     magic "KVDP"
//   4       1     version (1)
//   5       16    random IV
//   21      c     AES-256-CBC ciphertext of the data with PKCS#7 padding
//                 (c a non-zero multiple of 16)
//   21+c    32    HMAC-SHA-256 tag over bytes 0 .. 21+c-1
// Encrypt-then-MAC under two keys derived from the master secret and the
// entropy; the tag is checked in constant time before anything is decrypted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kova::platform::posix {

[[nodiscard]] bool ProtectForUser(const uint8_t* data, size_t length, const uint8_t entropy[16],
                                  std::vector<uint8_t>* blob);
[[nodiscard]] bool UnprotectForUser(const uint8_t* blob, size_t length, const uint8_t entropy[16],
                                    std::vector<uint8_t>* plain);

// The master secret's path for the current environment.
std::string MasterSecretPath();

}  // namespace kova::platform::posix
