// The two plaintexts inside the protected store files. All integers are
// little-endian; texts are stored with their terminator, only the used part.
//
// .srv                                  .srv record (n name length, k key length)
//   0   4   u32 record count              0      2      u16 L = n + 9 + k
//   4   16  templateDbKey bytes 0..15     2      4      i32 id
//   20  16  templateDbKey bytes 16..31    6      n + 1  accountName and NUL
//   36  ... records in table order        7 + n  2      u16 k
//                                         9 + n  k      key (serial key pair)
//
// .usr                                  .usr record
//   0   4   u32 record count              0       2      u16 L = n + 13 + k
//   4   ... records in table order        2       4      i32 serverKeyId
//                                         6       4      i32 userId
//                                         10      n + 1  userName and NUL
//                                         11 + n  2      u16 k
//                                         13 + n  k      key
#pragma once

#include <cstddef>
#include <cstdint>

#include "project/project_state.h"

namespace kova::project {

inline constexpr size_t kServerHeaderLength = 36;
inline constexpr size_t kUserHeaderLength = 4;
inline constexpr uint32_t kServerRecordMin = 9;
inline constexpr uint32_t kServerRecordMax = 3264;
inline constexpr uint32_t kUserRecordMin = 11;
inline constexpr uint32_t kUserRecordMax = 677;

// Reads a plaintext into state: its count (set only once the table has
// grown), for .srv also templateDbKey, and the records. Every slot is reset
// before a record is read into it, and every length is checked against the
// bytes present before anything is read.
PlaintextError ReadServerPlaintext(const uint8_t* plain, size_t size, ProjectState& state);
PlaintextError ReadUserPlaintext(const uint8_t* plain, size_t size, ProjectState& state);

// The work buffer sizes of a save: (count x 3264 rounded down to 1024) + 1024
// and (count x 677 + 36 rounded down to 1024) + 1024. 0 when the size does
// not fit this machine's address range.
size_t ServerWorkBufferSize(uint32_t count);
size_t UserWorkBufferSize(uint32_t count);

// Serialises a table into buffer; *length receives the bytes used. -1 when a
// record does not fit the space left.
[[nodiscard]] int WriteServerPlaintext(const ProjectState& state, uint8_t* buffer, size_t size, size_t* length);
[[nodiscard]] int WriteUserPlaintext(const ProjectState& state, uint8_t* buffer, size_t size, size_t* length);

}  // namespace kova::project
