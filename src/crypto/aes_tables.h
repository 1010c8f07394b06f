// The lookup tables of the table-driven AES; internal to aes_*.cpp.
//
// They are constants of the program, computed by the compiler from the field
// arithmetic of FIPS 197 (see aes_tables.cpp): nothing is built at run time,
// so there is no first-use step to race on.
#pragma once

#include <cstdint>

namespace kova::crypto::aes_internal {

struct AesTables {
  // forward[k][x]: SubBytes then the MixColumns column of byte x, rotated
  // right by 8k bits; the row 0 entry is (2s, s, s, 3s) from the top byte down.
  uint32_t forward[4][256];
  // inverse[k][x]: InvSubBytes then InvMixColumns, (14s', 9s', 13s', 11s')
  // for s' = InvSBox(x), rotated the same way.
  uint32_t inverse[4][256];
  // key[k][x] = inverse[k][SBox(x)]: InvMixColumns alone, for turning
  // encryption round keys into those of the equivalent inverse cipher.
  uint32_t key[4][256];
  uint8_t sbox[256];
  uint8_t inverseSbox[256];
  uint32_t roundConstants[10];  // x^(i) in the top byte
};

extern const AesTables kAesTables;

}  // namespace kova::crypto::aes_internal
