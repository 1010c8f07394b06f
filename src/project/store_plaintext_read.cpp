#include <cstring>

#include "common/byte_order.h"
#include "project/bounded_length.h"
#include "project/store_plaintext.h"

namespace kova::project {

PlaintextError ReadServerPlaintext(const uint8_t* plain, size_t size, ProjectState& state) {
  if (size < kServerHeaderLength) return PlaintextError::kShortHeader;
  uint32_t count = LoadLe32(plain);
  // Each record takes at least the minimum length: a larger count cannot be
  // genuine, and would only make the table grow for nothing.
  if (count > (size - kServerHeaderLength) / kServerRecordMin) return PlaintextError::kCountTooLarge;
  state.InvalidateRecordIndex();
  if (state.GrowServerKeyTable(count) != 0) return PlaintextError::kNoMemory;
  state.serverKeyCount = count;
  std::memcpy(state.templateDbKey, plain + 4, 32);

  size_t offset = kServerHeaderLength;
  for (uint32_t i = 0; i < count; ++i) {
    ServerKeyRecord& record = *state.serverKeys[i];
    record = ServerKeyRecord();
    const uint8_t* p = plain + offset;
    size_t left = size - offset;
    if (left < 2) return PlaintextError::kShortLengthField;
    uint32_t length = LoadLe16(p);
    if (length < kServerRecordMin || length > kServerRecordMax) return PlaintextError::kLengthOutOfRange;
    if (length > left) return PlaintextError::kLengthBeyondPlaintext;
    record.id = static_cast<int32_t>(LoadLe32(p + 2));
    size_t searched = length - 6 < kAccountNameField ? length - 6 : kAccountNameField;
    size_t n = BoundedLength(p + 6, searched);
    if (length <= n + 9) return PlaintextError::kEmptyKey;
    // A name with no NUL within its field loads empty; its bytes still count.
    if (n < kAccountNameField) std::memcpy(record.accountName, p + 6, n);
    uint32_t k = LoadLe16(p + 7 + n);
    if (length < n + 9 + k) return PlaintextError::kKeyBeyondRecord;
    if (k > kServerKeyField) return PlaintextError::kKeyTooLong;
    if (n + 9 + k != length) return PlaintextError::kLengthMismatch;
    record.keyLength = static_cast<uint16_t>(k);
    std::memcpy(record.key, p + 9 + n, k);
    offset += length;
  }
  return PlaintextError::kNone;
}

PlaintextError ReadUserPlaintext(const uint8_t* plain, size_t size, ProjectState& state) {
  if (size < kUserHeaderLength) return PlaintextError::kShortHeader;
  uint32_t count = LoadLe32(plain);
  // The smallest record that passes every rule is 13 bytes (empty name, no key).
  if (count > (size - kUserHeaderLength) / 13) return PlaintextError::kCountTooLarge;
  state.InvalidateRecordIndex();
  if (state.GrowUserKeyTable(count) != 0) return PlaintextError::kNoMemory;
  state.userKeyCount = count;

  size_t offset = kUserHeaderLength;
  for (uint32_t i = 0; i < count; ++i) {
    UserKeyRecord& record = *state.userKeys[i];
    record = UserKeyRecord();
    const uint8_t* p = plain + offset;
    size_t left = size - offset;
    if (left < 2) return PlaintextError::kShortLengthField;
    uint32_t length = LoadLe16(p);
    if (length < kUserRecordMin || length > kUserRecordMax) return PlaintextError::kLengthOutOfRange;
    if (length > left) return PlaintextError::kLengthBeyondPlaintext;
    record.serverKeyId = static_cast<int32_t>(LoadLe32(p + 2));
    record.userId = static_cast<int32_t>(LoadLe32(p + 6));
    size_t n = BoundedLength(p + 10, length - 10);
    // The terminator and the key length must lie inside the record.
    if (length < n + 13) return PlaintextError::kFieldsBeyondRecord;
    // Names of up to 64 characters fit the field; longer ones load empty.
    if (n < kUserNameField) std::memcpy(record.userName, p + 10, n);
    uint32_t k = LoadLe16(p + 11 + n);
    if (k > kUserKeyField) return PlaintextError::kKeyTooLong;
    if (n + 13 + k != length) return PlaintextError::kLengthMismatch;
    record.keyLength = static_cast<uint16_t>(k);
    std::memcpy(record.key, p + 13 + n, k);
    offset += length;
  }
  return PlaintextError::kNone;
}

}  // namespace kova::project
