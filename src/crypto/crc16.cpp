// CRC-16/CCITT-FALSE, one table lookup per byte; the table is computed by the
// compiler from the polynomial.
#include "crypto/crc16.h"

namespace kova::crypto {
namespace {

struct Crc16Table {
  uint16_t entries[256];
};

constexpr Crc16Table MakeCrc16Table() {
  Crc16Table table{};
  for (int byte = 0; byte < 256; ++byte) {
    uint16_t crc = static_cast<uint16_t>(byte << 8);
    for (int bit = 0; bit < 8; ++bit) crc = static_cast<uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
    table.entries[byte] = crc;
  }
  return table;
}

constexpr Crc16Table kCrc16Table = MakeCrc16Table();

}  // namespace

uint16_t Crc16CcittFalse(const uint8_t* data, uint32_t length) {
  uint16_t crc = 0xFFFF;
  for (uint32_t i = 0; i < length; ++i)
    crc = static_cast<uint16_t>((crc << 8) ^ kCrc16Table.entries[(crc >> 8) ^ data[i]]);
  return crc;
}

}  // namespace kova::crypto
