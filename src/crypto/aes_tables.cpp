// The AES tables, generated at compile time from GF(2^8) arithmetic rather
// than typed in: the source then shows where every entry comes from, and the
// result is the same constant data a literal table would give.
#include "crypto/aes_tables.h"

namespace kova::crypto::aes_internal {
namespace {

constexpr uint8_t Times2(uint8_t x) { return static_cast<uint8_t>((x << 1) ^ ((x & 0x80) ? 0x1b : 0)); }

constexpr uint8_t Multiply(uint8_t a, uint8_t b) {
  uint8_t product = 0;
  for (int bit = 0; bit < 8; ++bit) {
    if (b & 1) product ^= a;
    a = Times2(a);
    b >>= 1;
  }
  return product;
}

constexpr uint32_t Word(uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3) {
  return static_cast<uint32_t>(b0) << 24 | static_cast<uint32_t>(b1) << 16 | static_cast<uint32_t>(b2) << 8 | b3;
}

constexpr uint32_t RotateRight8(uint32_t w) { return (w >> 8) | (w << 24); }

constexpr AesTables MakeTables() {
  AesTables t{};
  // Powers and logarithms of the generator 3 give the multiplicative inverse.
  uint8_t power[256] = {}, logarithm[256] = {};
  uint8_t x = 1;
  for (int i = 0; i < 255; ++i) {
    power[i] = x;
    logarithm[x] = static_cast<uint8_t>(i);
    x = static_cast<uint8_t>(x ^ Times2(x));
  }
  for (int v = 0; v < 256; ++v) {
    uint8_t inverse = v == 0 ? 0 : power[(255 - logarithm[v]) % 255];
    // The affine transformation of FIPS 197, 5.1.1.
    uint8_t s = inverse;
    for (int shift = 1; shift <= 4; ++shift) s ^= static_cast<uint8_t>((inverse << shift) | (inverse >> (8 - shift)));
    s ^= 0x63;
    t.sbox[v] = s;
    t.inverseSbox[s] = static_cast<uint8_t>(v);
  }
  for (int v = 0; v < 256; ++v) {
    const uint8_t s = t.sbox[v];
    const uint8_t si = t.inverseSbox[v];
    uint32_t f = Word(Times2(s), s, s, static_cast<uint8_t>(Times2(s) ^ s));
    uint32_t i = Word(Multiply(si, 14), Multiply(si, 9), Multiply(si, 13), Multiply(si, 11));
    for (int k = 0; k < 4; ++k) {
      t.forward[k][v] = f;
      t.inverse[k][v] = i;
      f = RotateRight8(f);
      i = RotateRight8(i);
    }
  }
  for (int k = 0; k < 4; ++k)
    for (int v = 0; v < 256; ++v) t.key[k][v] = t.inverse[k][t.sbox[v]];
  uint8_t rcon = 1;
  for (int i = 0; i < 10; ++i) {
    t.roundConstants[i] = static_cast<uint32_t>(rcon) << 24;
    rcon = Times2(rcon);
  }
  return t;
}

}  // namespace

constinit const AesTables kAesTables = MakeTables();

}  // namespace kova::crypto::aes_internal
