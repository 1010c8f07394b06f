// CRC-16/CCITT-FALSE: polynomial 0x1021, initial 0xFFFF, not reflected, no
// final XOR. An empty input gives 0xFFFF; "123456789" gives 0x29B1.
#pragma once

#include <cstdint>

namespace kova::crypto {

uint16_t Crc16CcittFalse(const uint8_t* data, uint32_t length);

}  // namespace kova::crypto
