// AES key expansion (FIPS 197, 5.2) and the round keys of the equivalent
// inverse cipher (FIPS 197, 5.3.5).
#include "crypto/aes.h"

#include "crypto/aes_tables.h"
#include "crypto/byte_order.h"

namespace kova::crypto {
namespace {

using aes_internal::kAesTables;

uint32_t SubWord(uint32_t w) {
  const uint8_t* s = kAesTables.sbox;
  return static_cast<uint32_t>(s[w >> 24]) << 24 | static_cast<uint32_t>(s[(w >> 16) & 0xff]) << 16 |
         static_cast<uint32_t>(s[(w >> 8) & 0xff]) << 8 | s[w & 0xff];
}

// The key tables are the inverse tables indexed through the S-box, so the inverse substitution
// cancels out and only the column mix remains.
uint32_t InvMixColumn(uint32_t w) {
  const auto& k = kAesTables.key;
  return k[0][w >> 24] ^ k[1][(w >> 16) & 0xff] ^ k[2][(w >> 8) & 0xff] ^ k[3][w & 0xff];
}

}  // namespace

int AesSetKey(AesContext* context, const uint8_t* key, int keyBits) {
  // Both this check and a wrong keyBits return before anything is written to the context.
  if (context == nullptr || key == nullptr) return 0;
  int rounds;
  switch (keyBits) {
    case 128: rounds = 10; break;
    case 192: rounds = 12; break;
    case 256: rounds = 14; break;
    default: return 0;
  }
  const int keyWords = keyBits / 32;
  const int totalWords = 4 * (rounds + 1);
  uint32_t* w = context->encryptKeys;
  for (int i = 0; i < keyWords; ++i) w[i] = LoadBe32(key + 4 * i);
  for (int i = keyWords; i < totalWords; ++i) {
    uint32_t temp = w[i - 1];
    // The constant index starts at 0 and peaks at 9 for 128-bit keys (word 40), exactly filling
    // the table of ten. Only 256-bit keys take the second branch, which substitutes without
    // rotating, at words 12, 20 and so on.
    if (i % keyWords == 0)
      temp = SubWord(RotateLeft(temp, 8)) ^ kAesTables.roundConstants[i / keyWords - 1];
    else if (keyWords > 6 && i % keyWords == 4)
      temp = SubWord(temp);
    w[i] = w[i - keyWords] ^ temp;
  }

  uint32_t* d = context->decryptKeys;
  for (int j = 0; j < 4; ++j) {
    // The first and last round keys swap places without InvMixColumn, since no column mix lies
    // beyond them.
    d[j] = w[4 * rounds + j];
    d[4 * rounds + j] = w[j];
  }
  // Inner keys are reversed and transformed: with 10 rounds, decryption round 1 uses encryption
  // round key 9.
  for (int r = 1; r < rounds; ++r)
    for (int j = 0; j < 4; ++j) d[4 * r + j] = InvMixColumn(w[4 * (rounds - r) + j]);
  for (int i = totalWords; i < 64; ++i) w[i] = d[i] = 0;  // unused by shorter keys
  context->rounds = rounds;
  return 1;
}

}  // namespace kova::crypto
