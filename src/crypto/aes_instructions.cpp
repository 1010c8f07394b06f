// AES with the processor's AES instructions (AES-NI), chosen at run time.
//
// One AESENC or AESDEC per round. A single chain (CBC encryption, one block)
// waits for each round's result; ECB and CBC decryption keep several
// independent blocks in flight, which hides the instruction's latency behind
// its throughput. Constant-time: no table lookups.
#include <immintrin.h>

#include "crypto/aes_paths.h"
#include "crypto/instruction_target.h"

namespace kova::crypto::aes_internal {
namespace {

// Blocks in flight: eight fit the sixteen vector registers of x86-64 beside
// the block keys; the eight registers of 32-bit code hold four.
#if defined(__x86_64__)
constexpr uint32_t kWide = 8;
#else
constexpr uint32_t kWide = 4;
#endif

struct RoundKeys {
  __m128i key[15];
  int rounds;
};

// Our round key words are big-endian column words; the instructions take
// the key bytes in order.
KOVA_TARGET_AES void LoadKeys(RoundKeys* keys, const uint32_t* words, int rounds) {
  const __m128i swap = _mm_set_epi8(12, 13, 14, 15, 8, 9, 10, 11, 4, 5, 6, 7, 0, 1, 2, 3);
  keys->rounds = rounds;
  for (int r = 0; r <= rounds; ++r)
    keys->key[r] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(words + 4 * r)), swap);
}

KOVA_TARGET_AES __m128i Load(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
KOVA_TARGET_AES void Store(uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

KOVA_TARGET_AES __m128i EncryptOne(__m128i block, const RoundKeys& keys) {
  block = _mm_xor_si128(block, keys.key[0]);
  for (int r = 1; r < keys.rounds; ++r) block = _mm_aesenc_si128(block, keys.key[r]);
  return _mm_aesenclast_si128(block, keys.key[keys.rounds]);
}

KOVA_TARGET_AES __m128i DecryptOne(__m128i block, const RoundKeys& keys) {
  block = _mm_xor_si128(block, keys.key[0]);
  for (int r = 1; r < keys.rounds; ++r) block = _mm_aesdec_si128(block, keys.key[r]);
  return _mm_aesdeclast_si128(block, keys.key[keys.rounds]);
}

// kWide blocks through the cipher side by side, round by round.
KOVA_TARGET_AES void EncryptWide(__m128i* blocks, const RoundKeys& keys) {
  for (uint32_t i = 0; i < kWide; ++i) blocks[i] = _mm_xor_si128(blocks[i], keys.key[0]);
  for (int r = 1; r < keys.rounds; ++r)
    for (uint32_t i = 0; i < kWide; ++i) blocks[i] = _mm_aesenc_si128(blocks[i], keys.key[r]);
  for (uint32_t i = 0; i < kWide; ++i) blocks[i] = _mm_aesenclast_si128(blocks[i], keys.key[keys.rounds]);
}

KOVA_TARGET_AES void DecryptWide(__m128i* blocks, const RoundKeys& keys) {
  for (uint32_t i = 0; i < kWide; ++i) blocks[i] = _mm_xor_si128(blocks[i], keys.key[0]);
  for (int r = 1; r < keys.rounds; ++r)
    for (uint32_t i = 0; i < kWide; ++i) blocks[i] = _mm_aesdec_si128(blocks[i], keys.key[r]);
  for (uint32_t i = 0; i < kWide; ++i) blocks[i] = _mm_aesdeclast_si128(blocks[i], keys.key[keys.rounds]);
}

// ECB in either direction: kWide blocks at a time, then the rest one by one.
template <bool kEncrypt>
KOVA_TARGET_AES void Ecb(const uint32_t* words, int rounds, const uint8_t* input, uint8_t* output,
                         uint32_t blocks) {
  RoundKeys keys;
  LoadKeys(&keys, words, rounds);
  for (; blocks >= kWide; blocks -= kWide, input += 16 * kWide, output += 16 * kWide) {
    __m128i wide[kWide];
    for (uint32_t i = 0; i < kWide; ++i) wide[i] = Load(input + 16 * i);
    if (kEncrypt)
      EncryptWide(wide, keys);
    else
      DecryptWide(wide, keys);
    for (uint32_t i = 0; i < kWide; ++i) Store(output + 16 * i, wide[i]);
  }
  for (; blocks > 0; --blocks, input += 16, output += 16)
    Store(output, kEncrypt ? EncryptOne(Load(input), keys) : DecryptOne(Load(input), keys));
}

}  // namespace

KOVA_TARGET_AES_ENTRY void EncryptEcbInstructions(const AesContext* context, const uint8_t* input,
                                                  uint8_t* output, uint32_t blocks) {
  Ecb<true>(context->encryptKeys, context->rounds, input, output, blocks);
}

KOVA_TARGET_AES_ENTRY void DecryptEcbInstructions(const AesContext* context, const uint8_t* input,
                                                  uint8_t* output, uint32_t blocks) {
  Ecb<false>(context->decryptKeys, context->rounds, input, output, blocks);
}

KOVA_TARGET_AES_ENTRY void EncryptCbcInstructions(const AesContext* context, const uint8_t chain[16],
                                                  const uint8_t* input, uint8_t* output, uint32_t blocks) {
  RoundKeys keys;
  LoadKeys(&keys, context->encryptKeys, context->rounds);
  __m128i state = Load(chain);
  for (; blocks > 0; --blocks, input += 16, output += 16) {
    state = EncryptOne(_mm_xor_si128(state, Load(input)), keys);
    Store(output, state);
  }
}

KOVA_TARGET_AES_ENTRY void DecryptCbcInstructions(const AesContext* context, const uint8_t chain[16],
                                                  const uint8_t* input, uint8_t* output, uint32_t blocks) {
  RoundKeys keys;
  LoadKeys(&keys, context->decryptKeys, context->rounds);
  __m128i previous = Load(chain);
  for (; blocks >= kWide; blocks -= kWide, input += 16 * kWide, output += 16 * kWide) {
    __m128i cipher[kWide], wide[kWide];
    for (uint32_t i = 0; i < kWide; ++i) wide[i] = cipher[i] = Load(input + 16 * i);
    DecryptWide(wide, keys);
    Store(output, _mm_xor_si128(wide[0], previous));
    for (uint32_t i = 1; i < kWide; ++i) Store(output + 16 * i, _mm_xor_si128(wide[i], cipher[i - 1]));
    previous = cipher[kWide - 1];
  }
  for (; blocks > 0; --blocks, input += 16, output += 16) {
    const __m128i cipher = Load(input);
    Store(output, _mm_xor_si128(DecryptOne(cipher, keys), previous));
    previous = cipher;
  }
}

}  // namespace kova::crypto::aes_internal
