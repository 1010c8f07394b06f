// Our RSA keys, DER and signatures against OpenSSL's libcrypto.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>
#include <openssl/rsa.h>
#include <openssl/sha.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <vector>

#include "crypto/key_pair.h"
#include "crypto/rsa_der.h"
#include "crypto/rsa_keys.h"
#include "crypto/rsa_primitives.h"
#include "rsa_test_keys.h"
#include "seeded_random.h"

namespace kova::crypto {
namespace {

using Bytes = std::vector<uint8_t>;

struct BnFree {
  void operator()(BIGNUM* bn) const { BN_free(bn); }
};
// Drops one reference; the key itself goes when the last holder lets go. OpensslKey relies on this
// to share its keys.
struct RsaFree {
  void operator()(RSA* rsa) const { RSA_free(rsa); }
};
struct PkeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CtxFree {
  void operator()(BN_CTX* ctx) const { BN_CTX_free(ctx); }
};
using Bn = std::unique_ptr<BIGNUM, BnFree>;
using Rsa = std::unique_ptr<RSA, RsaFree>;

// Reads big-endian bytes, the order of all key fields and signatures here. The caller owns the new
// number.
Bn Big(const uint8_t* bytes, int length) { return Bn(BN_bin2bn(bytes, length, nullptr)); }

// OpenSSL's private key from our 704-byte blob.
Rsa RsaFromBlob(const uint8_t* blob) {
  Rsa rsa(RSA_new());
  // Blob layout, all big-endian: modulus at 0, public exponent at 128 and private exponent at 256,
  // 128 bytes each; then p at 384, q at 448, d mod p-1 at 512, d mod q-1 at 576 and the
  // coefficient at 640, 64 bytes each. The set0 calls hand the numbers over to the RSA object, so
  // they must not be freed here.
  RSA_set0_key(rsa.get(), BN_bin2bn(blob, 128, nullptr), BN_bin2bn(blob + 128, 128, nullptr),
               BN_bin2bn(blob + 256, 128, nullptr));
  RSA_set0_factors(rsa.get(), BN_bin2bn(blob + 384, 64, nullptr), BN_bin2bn(blob + 448, 64, nullptr));
  RSA_set0_crt_params(rsa.get(), BN_bin2bn(blob + 512, 64, nullptr), BN_bin2bn(blob + 576, 64, nullptr),
                      BN_bin2bn(blob + 640, 64, nullptr));
  return rsa;
}

// OpenSSL's public key from our DER.
Rsa RsaFromDer(const uint8_t* der, long length) {
  const uint8_t* cursor = der;
  std::unique_ptr<EVP_PKEY, PkeyFree> key(d2i_PUBKEY(nullptr, &cursor, length));
  // d2i_PUBKEY moves the cursor past what it read. Requiring it to stop exactly at the end also
  // refuses DER that is followed by extra bytes.
  if (!key || cursor != der + length) return nullptr;
  // get1 takes a reference of its own, so the RSA key outlives the EVP_PKEY that is freed on
  // return.
  return Rsa(EVP_PKEY_get1_RSA(key.get()));
}

Bytes DerOf(RSA* rsa) {
  // A null pointer makes i2d_RSA_PUBKEY allocate the buffer, which therefore has to go back
  // through OPENSSL_free.
  uint8_t* der = nullptr;
  const int length = i2d_RSA_PUBKEY(rsa, &der);
  Bytes out(der, der + length);
  OPENSSL_free(der);
  return out;
}

Bytes Sha256Of(const Bytes& message) {
  Bytes digest(32);
  SHA256(message.data(), message.size(), digest.data());
  return digest;
}

// RSA_verify takes the digest, whereas Pkcs1Verify takes the message and hashes it itself. Only a
// return of 1 means a match.
bool OpensslVerifies(RSA* rsa, const Bytes& message, const uint8_t* signature, unsigned length) {
  const Bytes digest = Sha256Of(message);
  return RSA_verify(NID_sha256, digest.data(), 32, signature, length, rsa) == 1;
}

Bytes OpensslSign(RSA* rsa, const Bytes& message) {
  const Bytes digest = Sha256Of(message);
  // RSA_sign needs room for a full modulus length; the vector is then cut to the length it
  // reports.
  Bytes signature(RSA_size(rsa));
  unsigned length = 0;
  EXPECT_EQ(RSA_sign(NID_sha256, digest.data(), 32, signature.data(), &length, rsa), 1);
  signature.resize(length);
  return signature;
}

// Index 0 or 1. These keys come from OpenSSL's own random source, so they differ from run to run,
// unlike the fixed keys of LoadTestKey.
Rsa OpensslKey(int index) {
  // OpenSSL's own 1024-bit keys, made once per process.
  static Rsa keys[2];
  if (!keys[index]) {
    keys[index].reset(RSA_new());
    Bn e(BN_new());
    BN_set_word(e.get(), RSA_F4);
    EXPECT_EQ(RSA_generate_key_ex(keys[index].get(), 1024, e.get(), nullptr), 1);
  }
  // The returned pointer frees one reference when it dies. Without this extra one, the first
  // caller would destroy the key that the static array still points to.
  RSA_up_ref(keys[index].get());
  return Rsa(keys[index].get());
}

// Loads one of the fixed test keys from its serial form. 128 bytes is the signature length of a
// 1024-bit modulus. A failed load is only recorded, since ASSERT macros cannot be used in a
// function that returns a value.
RsaKeyPair LoadTestKey(int index) {
  const Bytes serial = testing::TestKeySerial(index);
  RsaKeyPair pair;
  pair.expectedSignatureLength = 128;
  EXPECT_EQ(pair.LoadSerial(serial.data(), static_cast<uint32_t>(serial.size())), 0);
  return pair;
}

RsaPrivateKey PrivateKeyOf(const RsaKeyPair& pair) {
  RsaPrivateKey key;
  EXPECT_EQ(PrivateKeyFromBlob(&key, pair.privatePart, static_cast<uint32_t>(pair.privateLength)), 0);
  return key;
}

// Goes through OpenSSL's encoder and our decoder, so the tests using it also depend on
// DecodePublicKeyDer reading foreign DER.
RsaPublicKey PublicKeyOf(RSA* rsa) {
  const Bytes der = DerOf(rsa);
  RsaPublicKey key;
  EXPECT_EQ(DecodePublicKeyDer(der.data(), static_cast<uint32_t>(der.size()), &key), 0);
  return key;
}

Bytes Join(std::initializer_list<Bytes> parts) {
  size_t length = 0;
  for (const Bytes& part : parts) length += part.size();
  Bytes out(length);
  size_t at = 0;
  for (const Bytes& part : parts) {
    std::copy(part.begin(), part.end(), out.begin() + static_cast<long>(at));
    at += part.size();
  }
  return out;
}

// The length comes from strlen, so a text with an embedded zero byte would be cut short there.
Bytes MessageBytes(const char* text) { return Bytes(text, text + std::strlen(text)); }

// A message pointer that is never null, also for the empty message (the
// null pointer of length 0 has a test of its own).
const uint8_t* Data(const Bytes& bytes) {
  // Static, so that the address stays valid after the return; data() of an empty vector may be
  // null.
  static const uint8_t kEmpty = 0;
  return bytes.empty() ? &kEmpty : bytes.data();
}

// Every key we generate: OpenSSL reads it, finds it consistent, and the
// structure's invariants hold.
TEST(RsaInterop, GeneratedKeysAreSoundForOpenssl) {
  std::unique_ptr<BN_CTX, CtxFree> ctx(BN_CTX_new());
  for (uint64_t seed : {101, 102, 103}) {
    // A fixed seed for each key, so a failure can be repeated from the seed it prints.
    testing::SeededBytes random(seed);
    RsaKeyPair pair;
    ASSERT_EQ(pair.Generate(1024, testing::kTestKeyExpiryTime, random), 0) << seed;
    ASSERT_EQ(pair.publicLength, 162);
    ASSERT_EQ(pair.privateLength, 704);

    // The public half is read from the DER and the full key from the blob. Comparing n and e below
    // shows that both halves of the pair describe the same key.
    Rsa fromDer = RsaFromDer(pair.publicPart, pair.publicLength);
    ASSERT_TRUE(fromDer) << "d2i_PUBKEY refuses our DER, seed " << seed;
    Rsa full = RsaFromBlob(pair.privatePart);
    EXPECT_EQ(RSA_check_key(full.get()), 1) << "seed " << seed;
    EXPECT_EQ(BN_cmp(RSA_get0_n(fromDer.get()), RSA_get0_n(full.get())), 0);
    EXPECT_EQ(BN_cmp(RSA_get0_e(fromDer.get()), RSA_get0_e(full.get())), 0);
    EXPECT_TRUE(BN_is_word(RSA_get0_e(full.get()), 65537));

    const BIGNUM* n = RSA_get0_n(full.get());
    const BIGNUM* p = RSA_get0_p(full.get());
    const BIGNUM* q = RSA_get0_q(full.get());
    EXPECT_EQ(BN_num_bits(n), 1024);
    EXPECT_EQ(BN_num_bits(p), 512);
    EXPECT_EQ(BN_num_bits(q), 512);
    EXPECT_GT(BN_cmp(p, q), 0) << "p > q";
    // OpenSSL's test is independent of ours, which is a base-2 Fermat test and lets some
    // composites such as 2047 through.
    EXPECT_EQ(BN_check_prime(p, ctx.get(), nullptr), 1);
    EXPECT_EQ(BN_check_prime(q, ctx.get(), nullptr), 1);

    Bn product(BN_new()), one(BN_new()), pm1(BN_new()), qm1(BN_new()), phi(BN_new()), t(BN_new());
    BN_mul(product.get(), p, q, ctx.get());
    EXPECT_EQ(BN_cmp(product.get(), n), 0) << "n = p * q";
    // The coefficient is the inverse of q modulo p, not of p modulo q, so exchanging the primes
    // would fail here.
    BN_mod_mul(t.get(), RSA_get0_iqmp(full.get()), q, p, ctx.get());
    EXPECT_TRUE(BN_is_one(t.get())) << "coefficient * q mod p = 1";
    BN_one(one.get());
    BN_sub(pm1.get(), p, one.get());
    BN_sub(qm1.get(), q, one.get());
    BN_mul(phi.get(), pm1.get(), qm1.get(), ctx.get());
    // Stricter than RSA_check_key, which is content with an inverse modulo lcm(p-1, q-1). Here d
    // has to be the inverse modulo the full product, and the next check wants it reduced below
    // that.
    BN_mod_mul(t.get(), RSA_get0_e(full.get()), RSA_get0_d(full.get()), phi.get(), ctx.get());
    EXPECT_TRUE(BN_is_one(t.get())) << "e * d mod phi = 1";
    EXPECT_TRUE(BN_cmp(RSA_get0_d(full.get()), phi.get()) < 0);

    // Raw layout of the exponent field: 125 zero bytes, then 01 00 01.
    for (int i = 0; i < 125; ++i) EXPECT_EQ(pair.privatePart[128 + i], 0);
    // 253 = 128 + 125, the last three bytes of the exponent field; 01 00 01 is 65537.
    EXPECT_EQ(testing::Hex(pair.privatePart + 253, 3), "010001");
  }
}

TEST(RsaInterop, OurSignaturesAreOpensslsSignatures) {
  for (int index : {0, 1}) {
    const RsaKeyPair pair = LoadTestKey(index);
    const RsaPrivateKey key = PrivateKeyOf(pair);
    Rsa openssl = RsaFromBlob(pair.privatePart);
    // Verification uses a key that has only passed through our DER, so each signature also tests
    // the encoded public half. The full key from the blob serves for OpenSSL's own signing.
    Rsa publicOnly = RsaFromDer(pair.publicPart, pair.publicLength);
    ASSERT_TRUE(publicOnly);
    for (const char* text : {"", "a", "the signed bytes of a request", "\x02 nonce and names"}) {
      const Bytes message = MessageBytes(text);
      uint8_t signature[128];
      uint32_t length = 0;
      ASSERT_EQ(Pkcs1Sign(key, Data(message), static_cast<uint32_t>(message.size()), signature, &length), 0);
      ASSERT_EQ(length, 128u);
      EXPECT_TRUE(OpensslVerifies(publicOnly.get(), message, signature, length)) << text;
      // PKCS #1 v1.5 is deterministic: OpenSSL makes the very same bytes.
      const Bytes theirs = OpensslSign(openssl.get(), message);
      EXPECT_EQ(testing::Hex(theirs.data(), theirs.size()), testing::Hex(signature, 128)) << text;
    }
  }
}

TEST(RsaInterop, OpensslSignaturesVerifyWithOurs) {
  for (int index : {0, 1}) {
    Rsa openssl = OpensslKey(index);
    const Bytes der = DerOf(openssl.get());
    // The size of a 1024-bit key with exponent 65537, the same as publicLength for our generated
    // keys.
    ASSERT_EQ(der.size(), 162u);
    RsaPublicKey key;
    ASSERT_EQ(DecodePublicKeyDer(der.data(), static_cast<uint32_t>(der.size()), &key), 0);
    // Our writer gives back OpenSSL's bytes.
    uint8_t area[kDerOutputArea];
    uint32_t length = 0;
    ASSERT_EQ(EncodePublicKeyDer(key, area, &length), 0);
    EXPECT_EQ(testing::Hex(der.data(), der.size()), testing::Hex(area, length));

    for (const char* text : {"", "x", "a longer message that spans more than one SHA-256 block, "
                                      "which is sixty-four bytes long"}) {
      const Bytes message = MessageBytes(text);
      Bytes signature = OpensslSign(openssl.get(), message);
      EXPECT_EQ(Pkcs1Verify(key, Data(message), static_cast<uint32_t>(message.size()), signature.data(),
                            static_cast<uint32_t>(signature.size())),
                0)
          << text;
      // First the message changes under an intact signature, then the signature changes under the
      // intact message. The signature is damaged last because both checks need it.
      Bytes other = message;
      other.push_back('!');
      EXPECT_EQ(Pkcs1Verify(key, Data(other), static_cast<uint32_t>(other.size()), signature.data(),
                            static_cast<uint32_t>(signature.size())),
                -1);
      signature[60] ^= 0x10;
      EXPECT_EQ(Pkcs1Verify(key, Data(message), static_cast<uint32_t>(message.size()), signature.data(),
                            static_cast<uint32_t>(signature.size())),
                -1);
      EXPECT_FALSE(OpensslVerifies(openssl.get(), message, signature.data(), 128));
    }
  }
}

// Blocks that are not valid PKCS #1 v1.5 SHA-256 encodings, raised to d by
// OpenSSL without padding: both sides must refuse the results.
TEST(RsaInterop, ForgedEncodingsAreRefusedByBoth) {
  Rsa openssl = OpensslKey(0);
  const RsaPublicKey key = PublicKeyOf(openssl.get());
  const Bytes message = MessageBytes("pay 100 to bob");
  const Bytes digest = Sha256Of(message);
  // The DER header of a SHA-256 DigestInfo: 19 bytes that end with the tag and length of the
  // 32-byte digest, so the whole body has 51.
  const Bytes sha256Prefix = {0x30, 0x31, 0x30, 0x0D, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01,
                              0x65, 0x03, 0x04, 0x02, 0x01, 0x05, 0x00, 0x04, 0x20};
  const Bytes digestInfo = Join({sha256Prefix, digest});

  // 00 01 FF.. 00 || body.
  const auto encode = [](const Bytes& body, size_t ffCount) {
    return Join({{0x00, 0x01}, Bytes(ffCount, 0xFF), {0x00}, body});
  };
  struct Case {
    const char* name;
    Bytes block;
  };
  std::vector<Case> cases;
  // 2 + 74 + 1 + 51 = 128, a full block. This case must stay first, because the loop recognises
  // the control by comparing with cases[0].
  cases.push_back({"valid (control)", encode(digestInfo, 74)});
  Bytes wrong = encode(digestInfo, 74);
  wrong[1] = 0x02;
  cases.push_back({"block type 2", wrong});
  // Rebuilt from the valid block each time, so that every case carries just one defect.
  wrong = encode(digestInfo, 74);
  wrong[0] = 0x01;
  cases.push_back({"leading byte 01", wrong});
  wrong = encode(digestInfo, 74);
  // The padding fills bytes 2 to 75, so byte 30 lies well inside it.
  wrong[30] = 0xFE;
  cases.push_back({"FE in the padding", wrong});
  // The extra zero moves into the body: 2 + 73 + 1 + 52 = 128. The real separator is now followed
  // by 00 instead of a DigestInfo.
  cases.push_back({"73 FF and a 52-byte body", encode(Join({{0x00}, digestInfo}), 73)});
  // PKCS #1 wants at least eight FF bytes. The digest still ends the block, so a check that looked
  // only at the tail would accept it: 2 + 7 + 1 + 67 + 51 = 128.
  cases.push_back({"7 FF, too short a padding", encode(Join({Bytes(67, 0xAA), digestInfo}), 7)});
  // The digest is followed by two more bytes, so it does not sit at the end: 2 + 73 + 51 + 2 =
  // 128.
  cases.push_back({"no FF at all", Join({{0x00, 0x01}, Bytes(73, 0x00), digestInfo, {0x00, 0x00}})});
  Bytes sha512_256 = digestInfo;
  sha512_256[14] = 0x06;  // OID 2.16.840.1.101.3.4.2.6, same length
  cases.push_back({"DigestInfo of SHA-512/256", encode(sha512_256, 74)});
  uint8_t sha1[20];
  SHA1(message.data(), message.size(), sha1);
  const Bytes sha1Info = Join({{0x30, 0x21, 0x30, 0x09, 0x06, 0x05, 0x2B, 0x0E, 0x03, 0x02, 0x1A, 0x05, 0x00, 0x04, 0x14},
                               Bytes(sha1, sha1 + 20)});
  // A correct SHA-1 encoding of the same message: 15 + 20 = 35 bytes of body leave 90 for the
  // padding. It must fail because the hash is not the expected one.
  cases.push_back({"DigestInfo of SHA-1", encode(sha1Info, 128 - 3 - 35)});
  // No 00 ever ends the padding, so a search for the separator has to stop at the end of the
  // block.
  Bytes noTerminator(128, 0xFF);
  noTerminator[0] = 0x00;
  noTerminator[1] = 0x01;
  cases.push_back({"FF to the end", noTerminator});

  for (const auto& c : cases) {
    ASSERT_EQ(c.block.size(), 128u) << c.name;
    uint8_t signature[128];
    // Without padding the input must be exactly 128 bytes and below the modulus. A first byte of
    // 00 or 01 ensures the latter, since a 1024-bit modulus starts with at least 80.
    ASSERT_EQ(RSA_private_encrypt(128, c.block.data(), signature, openssl.get(), RSA_NO_PADDING), 128) << c.name;
    const bool control = c.block == cases[0].block;
    EXPECT_EQ(OpensslVerifies(openssl.get(), message, signature, 128), control) << c.name;
    EXPECT_EQ(Pkcs1Verify(key, Data(message), static_cast<uint32_t>(message.size()), signature, 128),
              control ? 0 : -1)
        << c.name;
  }
}

TEST(RsaInterop, SignaturesNotBelowTheModulusAreRefused) {
  Rsa openssl = OpensslKey(0);
  const RsaPublicKey key = PublicKeyOf(openssl.get());
  const Bytes message = MessageBytes("m");
  // The modulus itself is the smallest value out of range.
  Bytes signature(key.modulus, key.modulus + 128);
  EXPECT_EQ(Pkcs1Verify(key, Data(message), 1, signature.data(), 128), -1);
  EXPECT_FALSE(OpensslVerifies(openssl.get(), message, signature.data(), 128));
  uint8_t out[128];
  uint32_t outLength = 0;
  // Shows that the range check is what refuses it. Pkcs1Verify alone would not tell, because n^e
  // mod n is 0 and has no valid padding either.
  EXPECT_EQ(RsaPublicBlock(out, &outLength, signature.data(), 128, key), RsaCode::kErrData);
  Bytes allOnes(128, 0xFF);
  EXPECT_EQ(Pkcs1Verify(key, Data(message), 1, allOnes.data(), 128), -1);
  // 129 bytes are refused before any arithmetic.
  Bytes longer = OpensslSign(openssl.get(), message);
  longer.insert(longer.begin(), 0x00);
  EXPECT_EQ(Pkcs1Verify(key, Data(message), 1, longer.data(), 129), -1);
}

// Verify insists on the expected length: a valid signature that happens to
// start with a zero byte still fails as 127 bytes, although its value
// verifies.
TEST(RsaInterop, VerifyRefuses127ByteSignatures) {
  Rsa openssl = OpensslKey(1);
  const Bytes der = DerOf(openssl.get());
  RsaKeyPair pair;
  pair.expectedSignatureLength = 128;
  // Builds a pair by hand with just the public half: the DER goes behind the serial header and its
  // length is set before Normalise runs. The assertion on keyBits confirms that the key was
  // recognised.
  std::memcpy(pair.serial + kSerialHeaderLength, der.data(), der.size());
  pair.publicLength = static_cast<int32_t>(der.size());
  pair.Normalise();
  ASSERT_EQ(pair.keyBits, 1024);

  const RsaPublicKey key = PublicKeyOf(openssl.get());
  Bytes message(40, 0x5A);
  const uint32_t length = static_cast<uint32_t>(message.size());
  // At least one signature in 256 starts with a zero byte on average, so 5000 attempts all miss
  // with a chance of about 3 in a billion.
  for (uint32_t attempt = 0; attempt < 5000; ++attempt) {
    // The counter overwrites the first four bytes, giving every attempt a new message; signing is
    // deterministic, so repeating one would gain nothing.
    std::memcpy(message.data(), &attempt, sizeof(attempt));
    const Bytes signature = OpensslSign(openssl.get(), message);
    ASSERT_EQ(pair.Verify(message.data(), length, signature.data(), 128), 0);
    if (signature[0] != 0) continue;

    // Dropping a leading zero keeps the big-endian value, and Pkcs1Verify accepts it. The refusal
    // by pair.Verify below therefore comes from expectedSignatureLength.
    ASSERT_EQ(Pkcs1Verify(key, message.data(), length, signature.data() + 1, 127), 0);
    EXPECT_FALSE(OpensslVerifies(openssl.get(), message, signature.data() + 1, 127)) << "OpenSSL refuses 127 bytes too";
    EXPECT_EQ(pair.Verify(message.data(), length, signature.data() + 1, 127), -1);
    return;
  }
  FAIL() << "no signature with a leading zero byte in 5000 attempts";
}

// A damaged prime makes the CRT result wrong, and a wrong CRT result gives
// the factorisation away: gcd(s^e - m, n) = q. Pkcs1Sign must not release it.
TEST(RsaInterop, FaultyCrtSignatureIsWithheld) {
  const RsaKeyPair pair = LoadTestKey(0);
  RsaPrivateKey key = PrivateKeyOf(pair);
  key.primeExponent[0][20] ^= 0x01;  // dP damaged: mP wrong, mQ right

  // The leading 00 keeps the block below the modulus. The rest need not be valid padding, as
  // RsaPrivateBlock works on raw blocks.
  uint8_t block[128] = {0x00, 0x01};
  std::memset(block + 2, 0x5A, 126);
  uint8_t faulty[128];
  uint32_t length = 0;
  // The raw operation reports success despite the wrong result, so the check on the result has to
  // happen in Pkcs1Sign.
  ASSERT_EQ(RsaPrivateBlock(faulty, &length, block, 128, key), RsaCode::kOk);

  std::unique_ptr<BN_CTX, CtxFree> ctx(BN_CTX_new());
  Bn s = Big(faulty, 128), m = Big(block, 128), n = Big(key.modulus, 128), e = Big(key.publicExponent, 128);
  Bn t(BN_new()), g(BN_new());
  BN_mod_exp(t.get(), s.get(), e.get(), n.get(), ctx.get());
  // s^e equals m modulo q but not modulo p, so the difference is a multiple of q alone. It may be
  // negative, which does not change the common divisor.
  BN_sub(t.get(), t.get(), m.get());
  BN_gcd(g.get(), t.get(), n.get(), ctx.get());
  EXPECT_EQ(BN_cmp(g.get(), Big(key.prime[1], 64).get()), 0) << "the faulty result reveals q";

  const Bytes message = MessageBytes("request");
  uint8_t signature[128];
  // Zeros before and after: the test accepts a buffer left untouched as well as one that was
  // cleared.
  std::memset(signature, 0, sizeof(signature));
  uint32_t signatureLength = 0;
  EXPECT_EQ(Pkcs1Sign(key, Data(message), 1, signature, &signatureLength), -1);
  for (uint8_t byte : signature) EXPECT_EQ(byte, 0) << "nothing released";

  // The same with a damaged prime.
  RsaPrivateKey damagedPrime = PrivateKeyOf(pair);
  // Flips bit 1 of the last byte, so the damaged value differs from p by 2 and stays odd.
  damagedPrime.prime[0][63] ^= 0x02;
  EXPECT_EQ(Pkcs1Sign(damagedPrime, message.data(), 1, signature, &signatureLength), -1);
}

// The empty message may come as a null pointer with length 0: it signs and
// verifies as the empty message does in OpenSSL.
TEST(RsaInterop, TheEmptyMessageAsANullPointerSignsAndVerifies) {
  const Bytes serial = testing::TestKeySerial(0);
  RsaKeyPair pair;
  pair.expectedSignatureLength = 128;
  ASSERT_EQ(pair.LoadSerial(serial.data(), static_cast<uint32_t>(serial.size())), 0);
  uint8_t signature[kMaxSignatureLength];
  uint32_t length = 0;
  ASSERT_EQ(pair.Sign(nullptr, 0, signature, &length), 0);
  ASSERT_EQ(length, 128u);
  // OpenSSL's view of the same key hashes a real empty message, which shows that the null pointer
  // was signed as zero bytes and not as a special case.
  Rsa openssl = RsaFromBlob(pair.privatePart);
  EXPECT_TRUE(OpensslVerifies(openssl.get(), Bytes{}, signature, 128));
  EXPECT_EQ(pair.Verify(nullptr, 0, signature, 128), 0);
  const Bytes theirs = OpensslSign(openssl.get(), Bytes{});
  EXPECT_EQ(pair.Verify(nullptr, 0, theirs.data(), 128), 0);
  EXPECT_EQ(pair.Verify(nullptr, 1, theirs.data(), 128), -1) << "a null pointer with a length is no message";
}

}  // namespace
}  // namespace kova::crypto
