// Building template database files by hand, block by block, for tests of
// the reader.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "crypto/aes.h"
#include "crypto/crc16.h"
#include "fingerprint/template_db/template_db_file.h"

namespace kova::fingerprint::testing {

// Each call refills the same static array with the same values, so the returned pointer stays good
// for the whole run. The bytes climb from 1 by 0x11 up to 0xEF at index 14 and start again at 1,
// so the cast drops nothing.
inline const uint8_t* TestKey() {
  static uint8_t key[32];
  for (int i = 0; i < 32; ++i) key[i] = static_cast<uint8_t>(0x11 * (i % 15) + 1);
  return key;
}

// Each building call appends to file_ and returns the builder, so the order of the chained calls
// is the layout of the file.
class AuthFileBuilder {
 public:
  AuthFileBuilder() { (void)crypto::AesSetKey(&aes_, TestKey(), 256); }

  AuthFileBuilder& Header(uint32_t count, uint32_t sortMode = 0, uint8_t lower = 0, uint8_t upper = 0,
                          const char* magic = "ADB") {
    uint8_t header[13];
    std::memcpy(header, magic, 3);
    Put32(header + 3, count);
    Put32(header + 7, sortMode);
    header[11] = lower;
    header[12] = upper;
    return Chunk(header, 13);
  }
  AuthFileBuilder& Chunk(const uint8_t* bytes, uint32_t length) {
    (void)EncryptChunk(aes_, bytes, length, &file_);
    return *this;
  }
  // The checksum is taken over the plain bytes and appended unencrypted, low byte first.
  AuthFileBuilder& Check(const uint8_t* bytes, uint32_t length) {
    const uint16_t crc = crypto::Crc16CcittFalse(bytes, length);
    file_.push_back(static_cast<uint8_t>(crc));
    file_.push_back(static_cast<uint8_t>(crc >> 8));
    return *this;
  }
  AuthFileBuilder& EmptyIndex() { return Check(nullptr, 0); }
  AuthFileBuilder& Raw(std::initializer_list<uint8_t> bytes) {
    file_.insert(file_.end(), bytes);
    return *this;
  }
  // A server record: plain length byte, then the chunk (L, id, name, 0).
  AuthFileBuilder& Server(uint32_t id, const std::string& name, int firstByte = -1) {
    // One length byte, four id bytes, the name and a closing 0 left by the zero fill: "ab" gives 8
    // bytes.
    std::vector<uint8_t> plain(name.size() + 6, 0);
    // A firstByte of 0 or more replaces only the encrypted length, so a test can make it disagree
    // with the plain one.
    plain[0] = static_cast<uint8_t>(firstByte >= 0 ? firstByte : static_cast<int>(name.size()));
    Put32(plain.data() + 1, id);
    std::memcpy(plain.data() + 5, name.data(), name.size());
    file_.push_back(static_cast<uint8_t>(name.size()));
    return Chunk(plain.data(), static_cast<uint32_t>(plain.size()));
  }
  const std::vector<uint8_t>& Bytes() const { return file_; }
  std::vector<uint8_t>& MutableBytes() { return file_; }

 private:
  static void Put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
  }
  crypto::AesContext aes_{};
  std::vector<uint8_t> file_;
};

}  // namespace kova::fingerprint::testing
