// Conversions between a server-key record and its key pair.
#include <cstring>

#include "project/bounded_length.h"
#include "project/key_records.h"

namespace kova::project {

// Every check runs before the first write, so a -1 leaves the record as it was. The key is copied
// from serial as one block covering the header and both key parts.
int ServerKeyRecord::FillServerKeyRecord(int32_t newId, const char* name, const crypto::RsaKeyPair& keyPair) {
  if (name == nullptr) return -1;
  // Checked while still signed: a length of -1 cast to uint32_t becomes 4294967295 and could wrap
  // the sum to a small value that passes the field check.
  if (keyPair.privateLength < 0 || keyPair.publicLength < 0) return -1;
  uint32_t length = crypto::kSerialHeaderLength + static_cast<uint32_t>(keyPair.privateLength) +
                    static_cast<uint32_t>(keyPair.publicLength);
  if (length > kServerKeyField) return -1;
  size_t nameLength = BoundedLength(name, kAccountNameField);
  if (nameLength >= kAccountNameField) return -1;
  std::memset(accountName, 0, sizeof accountName);
  std::memcpy(accountName, name, nameLength);
  std::memset(key, 0, sizeof key);
  std::memcpy(key, keyPair.serial, length);
  keyLength = static_cast<uint16_t>(length);
  id = newId;
  return 0;
}

int ServerKeyRecord::LoadServerKey(crypto::RsaKeyPair& keyPair) const {
  if (keyLength > crypto::kMaxLoadableSerialLength) return -1;
  return keyPair.LoadSerial(key, keyLength) == 0 ? 0 : -1;
}

}  // namespace kova::project
