// The template database file (.auth), encrypted with AES-256 under the
// project's 32-byte template key in independently encrypted chunks.
//
// All integers little-endian. A chunk of L plaintext bytes takes
// ceil(L / 16) * 16 bytes (nothing for L = 0), its last block padded with
// zero bytes.
//
//   header        chunk of 13   "ADB", u32 count, u32 sort mode,
//                               u8 lower threshold, u8 upper threshold
//   index         chunk of 24 * count: the IndexEntry records by position
//   index check   u16 plain     CRC-16/CCITT-FALSE of the index plaintext
//   per slot 0 .. count - 1:
//     record      chunk         reduced template, full template, payload
//                               (lengths from the slot's index entry; at
//                               most 4000 bytes together)
//     check       u16 plain     CRC of the record plaintext
//   server records to the end of the file:
//     u8 plain L (below 200; a byte of 200 or more is skipped), then a chunk
//     of L + 6: u8 L, u32 server id, L name bytes, 0
//
// Chunk cipher: V starts as the build's initial value (16 equal bytes) for
// every chunk; each plaintext block P is written as AES-256(P xor V), then
// V = P.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "crypto/aes.h"
#include "fingerprint/matching/match_stages.h"

namespace kova::fingerprint {

inline constexpr uint32_t kTemplateKeyLength = 32;

// Loads the file into an emptied database. 0; 4 the file cannot be opened;
// 18 key refused; -1 the file is damaged or inconsistent; 1 or an engine
// code when its entries cannot be held. Any failure leaves the database
// empty.
int32_t TemplateDbLoad(const uint8_t key[kTemplateKeyLength], const std::string& path, uint32_t* count);
// Recomputes thresholds and order as needed and writes the whole file
// atomically. 0; 18 key refused (a quarter of the key all zero); 4 the file
// cannot be written; -1 an entry is inconsistent.
int32_t TemplateDbSave(const uint8_t key[kTemplateKeyLength], const std::string& path,
                       ScanRandom random = ScanRandom::kScanner);

// The same on bytes in memory.
int32_t TemplateDbDecode(const uint8_t key[kTemplateKeyLength], const uint8_t* data, size_t size, uint32_t* count);
int32_t TemplateDbEncode(const uint8_t key[kTemplateKeyLength], std::vector<uint8_t>* file,
                         ScanRandom random = ScanRandom::kScanner);
// Why the last decode failed ("" after success), for tests and tools.
const char* TemplateDbLastError();

// The chunk cipher. EncryptChunk appends ceil(L / 16) * 16 bytes; DecryptChunk
// consumes them from data at *offset and writes exactly L bytes.
// 0, or -1 on a short input or a cipher failure.
int32_t EncryptChunk(const crypto::AesContext& aes, const uint8_t* bytes, uint32_t length, std::vector<uint8_t>* out);
int32_t DecryptChunk(const crypto::AesContext& aes, uint8_t* destination, uint32_t length, const uint8_t* data,
                     size_t size, size_t* offset);
inline constexpr uint64_t ChunkSize(uint64_t length) { return (length + 15) / 16 * 16; }

uint16_t TemplateCrc16(const uint8_t* bytes, uint32_t length);

}  // namespace kova::fingerprint
