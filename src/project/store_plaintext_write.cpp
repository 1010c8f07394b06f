/*
 * Turns the two key tables of a ProjectState into the packed little-endian plaintext that
 * SaveTableFile protects and stores. The caller first asks for a work buffer size from the record
 * count, allocates it, then has the matching writer fill it. Both writers put down a header, then
 * walk the table with a running offset, and what they write follows the layout that
 * ReadServerPlaintext and ReadUserPlaintext parse.
 */
#include <cstring>
#include <limits>

#include "common/byte_order.h"
#include "project/bounded_length.h"
#include "project/store_plaintext.h"

namespace kova::project {
namespace {

// (bytes rounded down to a multiple of 1024) + 1024, in 64 bits so that a
// large count cannot wrap on the 32-bit target.
size_t WorkBufferSize(uint64_t bytes) {
  // One server record gives 3264 bytes, rounded to 3072, plus 1024: 4096. The result is strictly
  // larger than the byte count.
  uint64_t size = bytes / 1024 * 1024 + 1024;
  // Zero means the size cannot be represented; SaveTableFile turns it into kRecordTooLarge.
  if (size > std::numeric_limits<uint32_t>::max() || size > std::numeric_limits<size_t>::max() / 2) return 0;
  return static_cast<size_t>(size);
}

}  // namespace

size_t ServerWorkBufferSize(uint32_t count) { return WorkBufferSize(static_cast<uint64_t>(count) * 3264); }
size_t UserWorkBufferSize(uint32_t count) { return WorkBufferSize(static_cast<uint64_t>(count) * 677 + 36); }

// On -1, *length is not set and earlier records may already lie in the buffer, so SaveTableFile
// then wipes its full size.
int WriteServerPlaintext(const ProjectState& state, uint8_t* buffer, size_t size, size_t* length) {
  if (buffer == nullptr || length == nullptr || size < kServerHeaderLength) return -1;
  StoreLe32(buffer, state.serverKeyCount);
  std::memcpy(buffer + 4, state.templateDbKey, 32);
  size_t offset = kServerHeaderLength;
  for (uint32_t i = 0; i < state.serverKeyCount; ++i) {
    const ServerKeyRecord& record = *state.serverKeys[i];
    size_t space = size - offset;
    // Stopping one short of the field leaves room for the NUL, which the reader must find within
    // kAccountNameField bytes.
    size_t n = BoundedLength(record.accountName, kAccountNameField - 1);
    size_t k = record.keyLength;
    if (k > kServerKeyField) return -1;
    // At least one byte must stay free after each server record; user records may fill the buffer
    // exactly.
    if (space <= n + 9 || space <= n + 9 + k) return -1;
    uint8_t* p = buffer + offset;
    // The 9 fixed bytes are length 2, id 4, NUL 1 and key length 2. A 5-character name with a
    // 16-byte key gives 30.
    StoreLe16(p, static_cast<uint32_t>(n + 9 + k));
    StoreLe32(p + 2, static_cast<uint32_t>(record.id));
    std::memcpy(p + 6, record.accountName, n);
    p[6 + n] = 0;
    StoreLe16(p + 7 + n, static_cast<uint32_t>(k));
    std::memcpy(p + 9 + n, record.key, k);
    offset += n + 9 + k;
  }
  *length = offset;
  return 0;
}

int WriteUserPlaintext(const ProjectState& state, uint8_t* buffer, size_t size, size_t* length) {
  if (buffer == nullptr || length == nullptr || size < kUserHeaderLength) return -1;
  StoreLe32(buffer, state.userKeyCount);
  size_t offset = kUserHeaderLength;
  for (uint32_t i = 0; i < state.userKeyCount; ++i) {
    const UserKeyRecord& record = *state.userKeys[i];
    size_t space = size - offset;
    size_t n = BoundedLength(record.userName, kUserNameField - 1);
    size_t k = record.keyLength;
    if (k > kUserKeyField) return -1;
    // The whole record must fit, key included.
    if (space < n + 13 + k) return -1;
    uint8_t* p = buffer + offset;
    // Two ids make the fixed part 13 bytes; the stored length counts itself too.
    StoreLe16(p, static_cast<uint32_t>(n + 13 + k));
    StoreLe32(p + 2, static_cast<uint32_t>(record.serverKeyId));
    StoreLe32(p + 6, static_cast<uint32_t>(record.userId));
    std::memcpy(p + 10, record.userName, n);
    p[10 + n] = 0;
    StoreLe16(p + 11 + n, static_cast<uint32_t>(k));
    std::memcpy(p + 13 + n, record.key, k);
    offset += n + 13 + k;
  }
  *length = offset;
  return 0;
}

}  // namespace kova::project
