// SHA-256 (FIPS 180-4). The portable compression function is straight-line:
// the 64 rounds are written out, the message schedule kept in a rolling
// window of 16 words that each round from 16 on extends in place. Where the
// processor has the SHA extensions, they compress instead
// (sha256_instructions.cpp); the digests are the same.
#include "crypto/sha256.h"

#include <cstring>

#include "crypto/byte_order.h"
#include "crypto/cpu_features.h"
#include "crypto/sha256_paths.h"

namespace kova::crypto {
namespace sha256_internal {
namespace {

#define KOVA_SHA_CH(x, y, z) ((z) ^ ((x) & ((y) ^ (z))))
// The big sigmas nested, ROTR2(x ^ ROTR11(x ^ ROTR9(x))) for S0: the same
// value with fewer register copies than three independent rotations.
#define KOVA_SHA_S0(x) RotateRight(RotateRight(RotateRight((x), 9) ^ (x), 11) ^ (x), 2)
#define KOVA_SHA_S1(x) RotateRight(RotateRight(RotateRight((x), 14) ^ (x), 5) ^ (x), 6)
#define KOVA_SHA_s0(x) (RotateRight((x), 7) ^ RotateRight((x), 18) ^ ((x) >> 3))
#define KOVA_SHA_s1(x) (RotateRight((x), 17) ^ RotateRight((x), 19) ^ ((x) >> 10))

// Schedule word t (t >= 16) in the window w[t mod 16].
#define KOVA_SHA_W(t)                                                                  \
  (w[(t)&15] += KOVA_SHA_s1(w[((t)-2) & 15]) + w[((t)-7) & 15] + KOVA_SHA_s0(w[((t)-15) & 15]))

// One round; the caller rotates the roles of the eight working variables
// instead of moving them.
// Maj(a, b, c) = b ^ ((a ^ b) & (b ^ c)), and b ^ c of this round is a ^ b
// of the previous one (kept in `previousAB`), which saves one operation.
#define KOVA_SHA_ROUND(a, b, c, d, e, f, g, h, word, constant)                        \
  do {                                                                                \
    uint32_t t1 = (h) + KOVA_SHA_S1(e) + KOVA_SHA_CH(e, f, g) + (constant) + (word);  \
    uint32_t ab = (a) ^ (b);                                                          \
    (d) += t1;                                                                        \
    (h) = t1 + KOVA_SHA_S0(a) + ((b) ^ (ab & previousAB));                            \
    previousAB = ab;                                                                  \
  } while (0)

// Eight rounds from the block's own words (t < 16) or from the schedule.
#define KOVA_SHA_EIGHT_FIRST(t, k0, k1, k2, k3, k4, k5, k6, k7)   \
  KOVA_SHA_ROUND(a, b, c, d, e, f, g, h, w[(t) + 0], k0);         \
  KOVA_SHA_ROUND(h, a, b, c, d, e, f, g, w[(t) + 1], k1);         \
  KOVA_SHA_ROUND(g, h, a, b, c, d, e, f, w[(t) + 2], k2);         \
  KOVA_SHA_ROUND(f, g, h, a, b, c, d, e, w[(t) + 3], k3);         \
  KOVA_SHA_ROUND(e, f, g, h, a, b, c, d, w[(t) + 4], k4);         \
  KOVA_SHA_ROUND(d, e, f, g, h, a, b, c, w[(t) + 5], k5);         \
  KOVA_SHA_ROUND(c, d, e, f, g, h, a, b, w[(t) + 6], k6);         \
  KOVA_SHA_ROUND(b, c, d, e, f, g, h, a, w[(t) + 7], k7)

#define KOVA_SHA_EIGHT_NEXT(t, k0, k1, k2, k3, k4, k5, k6, k7)        \
  KOVA_SHA_ROUND(a, b, c, d, e, f, g, h, KOVA_SHA_W((t) + 0), k0);    \
  KOVA_SHA_ROUND(h, a, b, c, d, e, f, g, KOVA_SHA_W((t) + 1), k1);    \
  KOVA_SHA_ROUND(g, h, a, b, c, d, e, f, KOVA_SHA_W((t) + 2), k2);    \
  KOVA_SHA_ROUND(f, g, h, a, b, c, d, e, KOVA_SHA_W((t) + 3), k3);    \
  KOVA_SHA_ROUND(e, f, g, h, a, b, c, d, KOVA_SHA_W((t) + 4), k4);    \
  KOVA_SHA_ROUND(d, e, f, g, h, a, b, c, KOVA_SHA_W((t) + 5), k5);    \
  KOVA_SHA_ROUND(c, d, e, f, g, h, a, b, KOVA_SHA_W((t) + 6), k6);    \
  KOVA_SHA_ROUND(b, c, d, e, f, g, h, a, KOVA_SHA_W((t) + 7), k7)

void CompressBlock(uint32_t state[8], const uint8_t block[64]) {
  uint32_t w[16];
  for (int i = 0; i < 16; ++i) w[i] = LoadBe32(block + 4 * i);
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
  uint32_t previousAB = b ^ c;

  KOVA_SHA_EIGHT_FIRST(0, 0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1,
                       0x923f82a4, 0xab1c5ed5);
  KOVA_SHA_EIGHT_FIRST(8, 0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe,
                       0x9bdc06a7, 0xc19bf174);
  KOVA_SHA_EIGHT_NEXT(16, 0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa,
                      0x5cb0a9dc, 0x76f988da);
  KOVA_SHA_EIGHT_NEXT(24, 0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147,
                      0x06ca6351, 0x14292967);
  KOVA_SHA_EIGHT_NEXT(32, 0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb,
                      0x81c2c92e, 0x92722c85);
  KOVA_SHA_EIGHT_NEXT(40, 0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624,
                      0xf40e3585, 0x106aa070);
  KOVA_SHA_EIGHT_NEXT(48, 0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a,
                      0x5b9cca4f, 0x682e6ff3);
  KOVA_SHA_EIGHT_NEXT(56, 0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb,
                      0xbef9a3f7, 0xc67178f2);

  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
  state[4] += e;
  state[5] += f;
  state[6] += g;
  state[7] += h;
}

#undef KOVA_SHA_EIGHT_NEXT
#undef KOVA_SHA_EIGHT_FIRST
#undef KOVA_SHA_ROUND
#undef KOVA_SHA_W
#undef KOVA_SHA_s1
#undef KOVA_SHA_s0
#undef KOVA_SHA_S1
#undef KOVA_SHA_S0
#undef KOVA_SHA_CH

}  // namespace

void CompressPortable(uint32_t state[8], const uint8_t* data, size_t blocks) {
  for (; blocks > 0; --blocks, data += 64) CompressBlock(state, data);
}

}  // namespace sha256_internal

namespace {

void Compress(uint32_t state[8], const uint8_t* data, size_t blocks) {
  if (blocks == 0) return;
  if (UseShaInstructions())
    sha256_internal::CompressInstructions(state, data, blocks);
  else
    sha256_internal::CompressPortable(state, data, blocks);
}

}  // namespace

void Sha256Init(Sha256Context* context) {
  context->total[0] = 0;
  context->total[1] = 0;
  context->state[0] = 0x6a09e667;
  context->state[1] = 0xbb67ae85;
  context->state[2] = 0x3c6ef372;
  context->state[3] = 0xa54ff53a;
  context->state[4] = 0x510e527f;
  context->state[5] = 0x9b05688c;
  context->state[6] = 0x1f83d9ab;
  context->state[7] = 0x5be0cd19;
}

void Sha256Update(Sha256Context* context, const uint8_t* data, uint32_t length) {
  if (length == 0) return;
  uint32_t used = context->total[0] & 63;
  context->total[0] += length;
  if (context->total[0] < length) ++context->total[1];

  if (used != 0) {
    uint32_t room = 64 - used;
    if (length < room) {
      std::memcpy(context->buffer + used, data, length);
      return;
    }
    std::memcpy(context->buffer + used, data, room);
    Compress(context->state, context->buffer, 1);
    data += room;
    length -= room;
  }
  Compress(context->state, data, length / 64);
  data += length & ~63u;
  length &= 63;
  if (length != 0) std::memcpy(context->buffer, data, length);
}

void Sha256Final(Sha256Context* context, uint8_t digest[32]) {
  uint8_t lengthBytes[8];
  StoreBe32(lengthBytes, (context->total[1] << 3) | (context->total[0] >> 29));
  StoreBe32(lengthBytes + 4, context->total[0] << 3);

  static const uint8_t kPadding[64] = {0x80};
  uint32_t used = context->total[0] & 63;
  uint32_t padLength = used < 56 ? 56 - used : 120 - used;
  Sha256Update(context, kPadding, padLength);
  Sha256Update(context, lengthBytes, 8);

  for (int i = 0; i < 8; ++i) StoreBe32(digest + 4 * i, context->state[i]);
}

void Sha256(const uint8_t* data, uint32_t length, uint8_t digest[32]) {
  Sha256Context context;
  Sha256Init(&context);
  Sha256Update(&context, data, length);
  Sha256Final(&context, digest);
}

}  // namespace kova::crypto
