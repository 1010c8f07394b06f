// MD5 (RFC 1321). The compression function is straight-line: one macro per
// step, the 64 steps written out with their sine-derived constants.
#include "crypto/md5.h"

#include <cstring>

#include "crypto/byte_order.h"

namespace kova::crypto {
namespace {

// The auxiliary functions; F in its select form, which needs one operation
// fewer than the textbook (x & y) | (~x & z).
#define KOVA_MD5_F(x, y, z) ((z) ^ ((x) & ((y) ^ (z))))
#define KOVA_MD5_H(x, y, z) ((x) ^ (y) ^ (z))
#define KOVA_MD5_I(x, y, z) ((y) ^ ((x) | ~(z)))

// The result lands in `a` itself, so successive steps rotate the argument order (a b c d, then d a
// b c) instead of moving values. It expands to two statements, so it cannot be the body of an
// unbraced `if`.
#define KOVA_MD5_STEP(f, a, b, c, d, word, shift, constant) \
  (a) += f((b), (c), (d)) + (word) + (constant);            \
  (a) = RotateLeft((a), (shift)) + (b)

// G as a sum of its two disjoint terms: the term without b, the newest
// value, is added first, which shortens the dependency chain by one step.
#define KOVA_MD5_STEP_G(a, b, c, d, word, shift, constant) \
  (a) += ((c) & ~(d)) + (word) + (constant);               \
  (a) += (b) & (d);                                        \
  (a) = RotateLeft((a), (shift)) + (b)

// Folds one 64-byte block into the chaining value through four rounds of 16 steps. The steps work
// on local copies, because the old state is needed again at the end.
void Md5Compress(uint32_t state[4], const uint8_t block[64]) {
  uint32_t x[16];
  for (int i = 0; i < 16; ++i) x[i] = LoadLe32(block + 4 * i);
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3];

  // Round 1 takes the words in order.
  KOVA_MD5_STEP(KOVA_MD5_F, a, b, c, d, x[0], 7, 0xd76aa478);
  KOVA_MD5_STEP(KOVA_MD5_F, d, a, b, c, x[1], 12, 0xe8c7b756);
  KOVA_MD5_STEP(KOVA_MD5_F, c, d, a, b, x[2], 17, 0x242070db);
  KOVA_MD5_STEP(KOVA_MD5_F, b, c, d, a, x[3], 22, 0xc1bdceee);
  KOVA_MD5_STEP(KOVA_MD5_F, a, b, c, d, x[4], 7, 0xf57c0faf);
  KOVA_MD5_STEP(KOVA_MD5_F, d, a, b, c, x[5], 12, 0x4787c62a);
  KOVA_MD5_STEP(KOVA_MD5_F, c, d, a, b, x[6], 17, 0xa8304613);
  KOVA_MD5_STEP(KOVA_MD5_F, b, c, d, a, x[7], 22, 0xfd469501);
  KOVA_MD5_STEP(KOVA_MD5_F, a, b, c, d, x[8], 7, 0x698098d8);
  KOVA_MD5_STEP(KOVA_MD5_F, d, a, b, c, x[9], 12, 0x8b44f7af);
  KOVA_MD5_STEP(KOVA_MD5_F, c, d, a, b, x[10], 17, 0xffff5bb1);
  KOVA_MD5_STEP(KOVA_MD5_F, b, c, d, a, x[11], 22, 0x895cd7be);
  KOVA_MD5_STEP(KOVA_MD5_F, a, b, c, d, x[12], 7, 0x6b901122);
  KOVA_MD5_STEP(KOVA_MD5_F, d, a, b, c, x[13], 12, 0xfd987193);
  KOVA_MD5_STEP(KOVA_MD5_F, c, d, a, b, x[14], 17, 0xa679438e);
  KOVA_MD5_STEP(KOVA_MD5_F, b, c, d, a, x[15], 22, 0x49b40821);

  // Round 2 takes word (5i + 1) mod 16 at its step i: step 3 gives 16, hence x[0].
  KOVA_MD5_STEP_G(a, b, c, d, x[1], 5, 0xf61e2562);
  KOVA_MD5_STEP_G(d, a, b, c, x[6], 9, 0xc040b340);
  KOVA_MD5_STEP_G(c, d, a, b, x[11], 14, 0x265e5a51);
  KOVA_MD5_STEP_G(b, c, d, a, x[0], 20, 0xe9b6c7aa);
  KOVA_MD5_STEP_G(a, b, c, d, x[5], 5, 0xd62f105d);
  KOVA_MD5_STEP_G(d, a, b, c, x[10], 9, 0x02441453);
  KOVA_MD5_STEP_G(c, d, a, b, x[15], 14, 0xd8a1e681);
  KOVA_MD5_STEP_G(b, c, d, a, x[4], 20, 0xe7d3fbc8);
  KOVA_MD5_STEP_G(a, b, c, d, x[9], 5, 0x21e1cde6);
  KOVA_MD5_STEP_G(d, a, b, c, x[14], 9, 0xc33707d6);
  KOVA_MD5_STEP_G(c, d, a, b, x[3], 14, 0xf4d50d87);
  KOVA_MD5_STEP_G(b, c, d, a, x[8], 20, 0x455a14ed);
  KOVA_MD5_STEP_G(a, b, c, d, x[13], 5, 0xa9e3e905);
  KOVA_MD5_STEP_G(d, a, b, c, x[2], 9, 0xfcefa3f8);
  KOVA_MD5_STEP_G(c, d, a, b, x[7], 14, 0x676f02d9);
  KOVA_MD5_STEP_G(b, c, d, a, x[12], 20, 0x8d2a4c8a);

  // Round 3 takes word (3i + 5) mod 16: step 4 gives 17, hence x[1].
  KOVA_MD5_STEP(KOVA_MD5_H, a, b, c, d, x[5], 4, 0xfffa3942);
  KOVA_MD5_STEP(KOVA_MD5_H, d, a, b, c, x[8], 11, 0x8771f681);
  KOVA_MD5_STEP(KOVA_MD5_H, c, d, a, b, x[11], 16, 0x6d9d6122);
  KOVA_MD5_STEP(KOVA_MD5_H, b, c, d, a, x[14], 23, 0xfde5380c);
  KOVA_MD5_STEP(KOVA_MD5_H, a, b, c, d, x[1], 4, 0xa4beea44);
  KOVA_MD5_STEP(KOVA_MD5_H, d, a, b, c, x[4], 11, 0x4bdecfa9);
  KOVA_MD5_STEP(KOVA_MD5_H, c, d, a, b, x[7], 16, 0xf6bb4b60);
  KOVA_MD5_STEP(KOVA_MD5_H, b, c, d, a, x[10], 23, 0xbebfbc70);
  KOVA_MD5_STEP(KOVA_MD5_H, a, b, c, d, x[13], 4, 0x289b7ec6);
  KOVA_MD5_STEP(KOVA_MD5_H, d, a, b, c, x[0], 11, 0xeaa127fa);
  KOVA_MD5_STEP(KOVA_MD5_H, c, d, a, b, x[3], 16, 0xd4ef3085);
  KOVA_MD5_STEP(KOVA_MD5_H, b, c, d, a, x[6], 23, 0x04881d05);
  KOVA_MD5_STEP(KOVA_MD5_H, a, b, c, d, x[9], 4, 0xd9d4d039);
  KOVA_MD5_STEP(KOVA_MD5_H, d, a, b, c, x[12], 11, 0xe6db99e5);
  KOVA_MD5_STEP(KOVA_MD5_H, c, d, a, b, x[15], 16, 0x1fa27cf8);
  KOVA_MD5_STEP(KOVA_MD5_H, b, c, d, a, x[2], 23, 0xc4ac5665);

  // Round 4 takes word 7i mod 16: step 3 gives 21, hence x[5].
  KOVA_MD5_STEP(KOVA_MD5_I, a, b, c, d, x[0], 6, 0xf4292244);
  KOVA_MD5_STEP(KOVA_MD5_I, d, a, b, c, x[7], 10, 0x432aff97);
  KOVA_MD5_STEP(KOVA_MD5_I, c, d, a, b, x[14], 15, 0xab9423a7);
  KOVA_MD5_STEP(KOVA_MD5_I, b, c, d, a, x[5], 21, 0xfc93a039);
  KOVA_MD5_STEP(KOVA_MD5_I, a, b, c, d, x[12], 6, 0x655b59c3);
  KOVA_MD5_STEP(KOVA_MD5_I, d, a, b, c, x[3], 10, 0x8f0ccc92);
  KOVA_MD5_STEP(KOVA_MD5_I, c, d, a, b, x[10], 15, 0xffeff47d);
  KOVA_MD5_STEP(KOVA_MD5_I, b, c, d, a, x[1], 21, 0x85845dd1);
  KOVA_MD5_STEP(KOVA_MD5_I, a, b, c, d, x[8], 6, 0x6fa87e4f);
  KOVA_MD5_STEP(KOVA_MD5_I, d, a, b, c, x[15], 10, 0xfe2ce6e0);
  KOVA_MD5_STEP(KOVA_MD5_I, c, d, a, b, x[6], 15, 0xa3014314);
  KOVA_MD5_STEP(KOVA_MD5_I, b, c, d, a, x[13], 21, 0x4e0811a1);
  KOVA_MD5_STEP(KOVA_MD5_I, a, b, c, d, x[4], 6, 0xf7537e82);
  KOVA_MD5_STEP(KOVA_MD5_I, d, a, b, c, x[11], 10, 0xbd3af235);
  KOVA_MD5_STEP(KOVA_MD5_I, c, d, a, b, x[2], 15, 0x2ad7d2bb);
  KOVA_MD5_STEP(KOVA_MD5_I, b, c, d, a, x[9], 21, 0xeb86d391);

  // Adding the old state, modulo 2^32, keeps the compression from being undone by running the
  // steps backwards.
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
}

#undef KOVA_MD5_STEP
#undef KOVA_MD5_F
#undef KOVA_MD5_STEP_G
#undef KOVA_MD5_H
#undef KOVA_MD5_I

}  // namespace

// Must run before the first update, and again before a context is reused after Md5Final, which
// zeroes the state. The buffer needs no clearing, since a zero count marks it as empty.
void Md5Init(Md5Context* context) {
  context->state[0] = 0x67452301;
  context->state[1] = 0xefcdab89;
  context->state[2] = 0x98badcfe;
  context->state[3] = 0x10325476;
  context->count[0] = 0;
  context->count[1] = 0;
}

// Between calls the buffer holds (bytes absorbed mod 64) bytes, at most 63, because a full block
// is compressed at once. The fill level is derived from the bit count, not stored.
void Md5Update(Md5Context* context, const uint8_t* data, uint32_t length) {
  if (length == 0) return;
  // Read before the count moves on. A wrap of the low word does no harm here, as 2^32 bits is a
  // whole number of blocks.
  uint32_t used = (context->count[0] >> 3) & 63;
  uint32_t bits = length << 3;
  context->count[0] += bits;
  // Unsigned wrap shows as a sum below the addend: 0xfffffff8 + 8 gives 0, so one is carried.
  if (context->count[0] < bits) ++context->count[1];
  // These are the three bits lost by the shift above: a length of 0x20000000 gives `bits` 0 and
  // adds 1 here.
  context->count[1] += length >> 29;

  if (used != 0) {
    uint32_t room = 64 - used;
    // Input that exactly fills the block goes on to be compressed: with 60 bytes used and 4
    // arriving, room is 4 and nothing is left over.
    if (length < room) {
      std::memcpy(context->buffer + used, data, length);
      return;
    }
    std::memcpy(context->buffer + used, data, room);
    Md5Compress(context->state, context->buffer);
    data += room;
    length -= room;
  }
  // Whole blocks are compressed straight from the caller's data, without passing through the
  // buffer.
  for (; length >= 64; data += 64, length -= 64) Md5Compress(context->state, data);
  // The buffer is empty by now, so the tail starts at offset 0.
  if (length != 0) std::memcpy(context->buffer, data, length);
}

void Md5Final(Md5Context* context, uint8_t digest[16]) {
  uint8_t lengthBytes[8];
  // The length is saved before padding, because the Md5Update calls below also advance the count.
  StoreLe32(lengthBytes, context->count[0]);
  StoreLe32(lengthBytes + 4, context->count[1]);

  static const uint8_t kPadding[64] = {0x80};
  uint32_t used = (context->count[0] >> 3) & 63;
  // Pads to 56 mod 64, leaving 8 bytes for the length. With 3 bytes used it adds 53; with 56 used
  // there is no room left, so it adds 64 and spills into another block. At least one byte, the
  // 0x80 marker, is added each time.
  uint32_t padLength = used < 56 ? 56 - used : 120 - used;
  Md5Update(context, kPadding, padLength);
  // These 8 bytes complete the block, so this call runs the last compression and the state is
  // final afterwards.
  Md5Update(context, lengthBytes, 8);

  for (int i = 0; i < 4; ++i) StoreLe32(digest + 4 * i, context->state[i]);
  // The chaining value and the buffered input are secrets of the caller.
  volatile uint8_t* bytes = reinterpret_cast<volatile uint8_t*>(context);
  // Writing through a volatile pointer keeps the compiler from dropping these stores as dead. The
  // digest must already be written out, since the state is cleared too.
  for (size_t i = 0; i < sizeof(*context); ++i) bytes[i] = 0;
}

}  // namespace kova::crypto
