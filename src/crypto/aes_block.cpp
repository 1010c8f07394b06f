// The AES cipher and the equivalent inverse cipher on one block, table-driven:
// the portable path and the reference of the instruction path.
//
// Not constant-time: every lookup index depends on key and data.
//
// Straight-line: ten rounds are written out, two more run for 192-bit keys
// and two more again for 256-bit keys; each full round is four table lookups
// per column word and the round key, the last round uses the S-box alone.
#include "crypto/aes_paths.h"
#include "crypto/aes_tables.h"
#include "crypto/byte_order.h"

namespace kova::crypto::aes_internal {
namespace {

// Bytes of a column word, numbered from the top: for 0x01020304, B0 is 1 and B3 is 4. This matches
// LoadBe32, which puts the first input byte on top. B0 needs no mask because the words are
// unsigned 32-bit values.
#define KOVA_AES_B0(x) ((x) >> 24)
#define KOVA_AES_B1(x) (((x) >> 16) & 0xff)
#define KOVA_AES_B2(x) (((x) >> 8) & 0xff)
#define KOVA_AES_B3(x) ((x)&0xff)

// One full round from s0..s3 into t0..t3 with round key rk[0..3].
#define KOVA_AES_ENCRYPT_ROUND(t0, t1, t2, t3, s0, s1, s2, s3, rk)                                      \
  t0 = te[0][KOVA_AES_B0(s0)] ^ te[1][KOVA_AES_B1(s1)] ^ te[2][KOVA_AES_B2(s2)] ^ te[3][KOVA_AES_B3(s3)] ^ \
       (rk)[0];                                                                                        \
  t1 = te[0][KOVA_AES_B0(s1)] ^ te[1][KOVA_AES_B1(s2)] ^ te[2][KOVA_AES_B2(s3)] ^ te[3][KOVA_AES_B3(s0)] ^ \
       (rk)[1];                                                                                        \
  t2 = te[0][KOVA_AES_B0(s2)] ^ te[1][KOVA_AES_B1(s3)] ^ te[2][KOVA_AES_B2(s0)] ^ te[3][KOVA_AES_B3(s1)] ^ \
       (rk)[2];                                                                                        \
  t3 = te[0][KOVA_AES_B0(s3)] ^ te[1][KOVA_AES_B1(s0)] ^ te[2][KOVA_AES_B2(s1)] ^ te[3][KOVA_AES_B3(s2)] ^ \
       (rk)[3]

// The inverse round differs from the forward one in its tables and in the direction of the row
// shift: t0 draws on s0, s3, s2, s1 instead of s0, s1, s2, s3. Both macros expand to several
// statements and pick up te or td from the calling function by name. Destination and source words
// must be distinct, since each source word is read again for all four results.
#define KOVA_AES_DECRYPT_ROUND(t0, t1, t2, t3, s0, s1, s2, s3, rk)                                      \
  t0 = td[0][KOVA_AES_B0(s0)] ^ td[1][KOVA_AES_B1(s3)] ^ td[2][KOVA_AES_B2(s2)] ^ td[3][KOVA_AES_B3(s1)] ^ \
       (rk)[0];                                                                                        \
  t1 = td[0][KOVA_AES_B0(s1)] ^ td[1][KOVA_AES_B1(s0)] ^ td[2][KOVA_AES_B2(s3)] ^ td[3][KOVA_AES_B3(s2)] ^ \
       (rk)[1];                                                                                        \
  t2 = td[0][KOVA_AES_B0(s2)] ^ td[1][KOVA_AES_B1(s1)] ^ td[2][KOVA_AES_B2(s0)] ^ td[3][KOVA_AES_B3(s3)] ^ \
       (rk)[2];                                                                                        \
  t3 = td[0][KOVA_AES_B0(s3)] ^ td[1][KOVA_AES_B1(s2)] ^ td[2][KOVA_AES_B2(s1)] ^ td[3][KOVA_AES_B3(s0)] ^ \
       (rk)[3]

// The last round: substitution and row shift only, as four bytes per word.
#define KOVA_AES_FINAL(box, a, b, c, d, key)                                                 \
  ((static_cast<uint32_t>(box[KOVA_AES_B0(a)]) << 24 | static_cast<uint32_t>(box[KOVA_AES_B1(b)]) << 16 | \
    static_cast<uint32_t>(box[KOVA_AES_B2(c)]) << 8 | static_cast<uint32_t>(box[KOVA_AES_B3(d)])) ^     \
   (key))

}  // namespace

// The context must have been filled by AesSetKey, as rounds decides how far the key array is read.
// All input is loaded before the first store, so input and output may be the same block;
// AesEncryptCbc relies on this.
void EncryptBlockPortable(const AesContext* context, const uint8_t input[16], uint8_t output[16]) {
  const auto& te = kAesTables.forward;
  const uint32_t* rk = context->encryptKeys;
  uint32_t s0 = LoadBe32(input) ^ rk[0];
  uint32_t s1 = LoadBe32(input + 4) ^ rk[1];
  uint32_t s2 = LoadBe32(input + 8) ^ rk[2];
  uint32_t s3 = LoadBe32(input + 12) ^ rk[3];
  uint32_t t0, t1, t2, t3;

  // Rounds alternate between the s and t words, so no round overwrites a word it still has to
  // read. Nine full rounds always run, and being an odd number they leave the state in t0..t3.
  KOVA_AES_ENCRYPT_ROUND(t0, t1, t2, t3, s0, s1, s2, s3, rk + 4);
  KOVA_AES_ENCRYPT_ROUND(s0, s1, s2, s3, t0, t1, t2, t3, rk + 8);
  KOVA_AES_ENCRYPT_ROUND(t0, t1, t2, t3, s0, s1, s2, s3, rk + 12);
  KOVA_AES_ENCRYPT_ROUND(s0, s1, s2, s3, t0, t1, t2, t3, rk + 16);
  KOVA_AES_ENCRYPT_ROUND(t0, t1, t2, t3, s0, s1, s2, s3, rk + 20);
  KOVA_AES_ENCRYPT_ROUND(s0, s1, s2, s3, t0, t1, t2, t3, rk + 24);
  KOVA_AES_ENCRYPT_ROUND(t0, t1, t2, t3, s0, s1, s2, s3, rk + 28);
  KOVA_AES_ENCRYPT_ROUND(s0, s1, s2, s3, t0, t1, t2, t3, rk + 32);
  KOVA_AES_ENCRYPT_ROUND(t0, t1, t2, t3, s0, s1, s2, s3, rk + 36);
  // Longer keys add full rounds in pairs, which brings the state back to t0..t3, where the last
  // round expects it. That makes 11 full rounds for 192-bit keys and 13 for 256-bit keys.
  if (context->rounds > 10) {
    KOVA_AES_ENCRYPT_ROUND(s0, s1, s2, s3, t0, t1, t2, t3, rk + 40);
    KOVA_AES_ENCRYPT_ROUND(t0, t1, t2, t3, s0, s1, s2, s3, rk + 44);
    if (context->rounds > 12) {
      KOVA_AES_ENCRYPT_ROUND(s0, s1, s2, s3, t0, t1, t2, t3, rk + 48);
      KOVA_AES_ENCRYPT_ROUND(t0, t1, t2, t3, s0, s1, s2, s3, rk + 52);
    }
  }
  // rk still points at the first round key here, so this reaches the last one: word 40, 48 or 56.
  rk += 4 * context->rounds;
  const uint8_t* box = kAesTables.sbox;
  // The te entries already contain the column mix, which the last round omits, so the plain S-box
  // is used. The rotating argument order is the row shift: the first word takes its bytes from t0,
  // t1, t2, t3 and the second from t1, t2, t3, t0.
  StoreBe32(output, KOVA_AES_FINAL(box, t0, t1, t2, t3, rk[0]));
  StoreBe32(output + 4, KOVA_AES_FINAL(box, t1, t2, t3, t0, rk[1]));
  StoreBe32(output + 8, KOVA_AES_FINAL(box, t2, t3, t0, t1, rk[2]));
  StoreBe32(output + 12, KOVA_AES_FINAL(box, t3, t0, t1, t2, rk[3]));
}

// Has the same shape as encryption because AesSetKey stores decryptKeys in the order they are used
// here, with the inner ones already passed through InvMixColumn. The encryption keys, even read
// backwards, would not work with the td tables. Input and output may again be the same block.
void DecryptBlockPortable(const AesContext* context, const uint8_t input[16], uint8_t output[16]) {
  const auto& td = kAesTables.inverse;
  const uint32_t* rk = context->decryptKeys;
  uint32_t s0 = LoadBe32(input) ^ rk[0];
  uint32_t s1 = LoadBe32(input + 4) ^ rk[1];
  uint32_t s2 = LoadBe32(input + 8) ^ rk[2];
  uint32_t s3 = LoadBe32(input + 12) ^ rk[3];
  uint32_t t0, t1, t2, t3;

  KOVA_AES_DECRYPT_ROUND(t0, t1, t2, t3, s0, s1, s2, s3, rk + 4);
  KOVA_AES_DECRYPT_ROUND(s0, s1, s2, s3, t0, t1, t2, t3, rk + 8);
  KOVA_AES_DECRYPT_ROUND(t0, t1, t2, t3, s0, s1, s2, s3, rk + 12);
  KOVA_AES_DECRYPT_ROUND(s0, s1, s2, s3, t0, t1, t2, t3, rk + 16);
  KOVA_AES_DECRYPT_ROUND(t0, t1, t2, t3, s0, s1, s2, s3, rk + 20);
  KOVA_AES_DECRYPT_ROUND(s0, s1, s2, s3, t0, t1, t2, t3, rk + 24);
  KOVA_AES_DECRYPT_ROUND(t0, t1, t2, t3, s0, s1, s2, s3, rk + 28);
  KOVA_AES_DECRYPT_ROUND(s0, s1, s2, s3, t0, t1, t2, t3, rk + 32);
  KOVA_AES_DECRYPT_ROUND(t0, t1, t2, t3, s0, s1, s2, s3, rk + 36);
  // The extra pairs again end in t0..t3, as in encryption.
  if (context->rounds > 10) {
    KOVA_AES_DECRYPT_ROUND(s0, s1, s2, s3, t0, t1, t2, t3, rk + 40);
    KOVA_AES_DECRYPT_ROUND(t0, t1, t2, t3, s0, s1, s2, s3, rk + 44);
    if (context->rounds > 12) {
      KOVA_AES_DECRYPT_ROUND(s0, s1, s2, s3, t0, t1, t2, t3, rk + 48);
      KOVA_AES_DECRYPT_ROUND(t0, t1, t2, t3, s0, s1, s2, s3, rk + 52);
    }
  }
  rk += 4 * context->rounds;
  const uint8_t* box = kAesTables.inverseSbox;
  // The arguments step backwards through the columns (t0, t3, t2, t1), undoing the row shift of
  // encryption.
  StoreBe32(output, KOVA_AES_FINAL(box, t0, t3, t2, t1, rk[0]));
  StoreBe32(output + 4, KOVA_AES_FINAL(box, t1, t0, t3, t2, rk[1]));
  StoreBe32(output + 8, KOVA_AES_FINAL(box, t2, t1, t0, t3, rk[2]));
  StoreBe32(output + 12, KOVA_AES_FINAL(box, t3, t2, t1, t0, rk[3]));
}

}  // namespace kova::crypto::aes_internal
