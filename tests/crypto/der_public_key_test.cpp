/*
 * Checks the DER writer and reader for 1024-bit RSA public keys against each other and against
 * hand-built bytes. SampleKey makes a repeatable key, Encode runs the writer and inspects its
 * whole output area, and Pieces rebuilds the same encoding from parts that a test can bend one at
 * a time. The variants then go through Decode, which fixes what the reader tolerates, what it
 * refuses and that it stays within its input. The mutation loop at the end starts from the same
 * building blocks.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "crypto/rsa_der.h"
#include "seeded_random.h"

namespace kova::crypto {
namespace {

using Bytes = std::vector<uint8_t>;

// The fixed seed gives the same modulus on every call, so tests may build the key twice and
// compare. The exponent is a right-aligned 128-byte number: the defaults put 01 00 01 in bytes 125
// to 127, which is 65537, while (0x03, false) leaves just the last byte set, which is 3.
RsaPublicKey SampleKey(uint8_t exponentLow = 0x01, bool f4 = true) {
  RsaPublicKey key{};
  key.bits = 1024;
  testing::SeededBytes source(11);
  for (auto& byte : key.modulus) byte = source();
  key.modulus[0] |= 0x80;  // a full 1024-bit modulus
  if (f4) {
    key.exponent[125] = 0x01;
    key.exponent[126] = 0x00;
  }
  key.exponent[127] = exponentLow;
  return key;
}

Bytes Encode(const RsaPublicKey& key) {
  uint8_t area[kDerOutputArea];
  // The 0xCC fill makes leftovers visible: if the writer did not zero the bytes behind the
  // encoding, the loop below would meet 0xCC.
  std::memset(area, 0xCC, sizeof(area));
  uint32_t length = 0;
  EXPECT_EQ(EncodePublicKeyDer(key, area, &length), 0);
  for (uint32_t i = length; i < kDerOutputArea; ++i) EXPECT_EQ(area[i], 0) << "area cleared at " << i;
  return Bytes(area, area + length);
}

// Decodes from an exactly sized heap copy, so that AddressSanitizer sees any
// read past the input.
int Decode(const Bytes& der, RsaPublicKey* key) {
  Bytes copy(der);
  // An empty input is passed as a null pointer with length 0, since data() of an empty vector may
  // or may not be null.
  return DecodePublicKeyDer(copy.empty() ? nullptr : copy.data(), static_cast<uint32_t>(copy.size()), key);
}

// The pieces of the writer's form, to assemble variants from.
struct Pieces {
  // 0x81 announces one length byte, and 0x9F is 159: the 162 bytes of the whole form less these
  // three.
  Bytes outerHead{0x30, 0x81, 0x9F};
  Bytes algorithm{0x30, 0x0D, 0x06, 0x09, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x01, 0x05, 0x00};
  // 0x8D is 141: the 00 byte for unused bits plus the 140 bytes of the inner SEQUENCE, which are
  // its 3-byte head and 0x89 (137) bytes of content.
  Bytes bitStringHead{0x03, 0x81, 0x8D, 0x00};
  Bytes sequenceHead{0x30, 0x81, 0x89};
  // The length 0x81 is 129, one more than the modulus, because the trailing 00 keeps a number with
  // its top bit set from reading as negative.
  Bytes modulusHead{0x02, 0x81, 0x81, 0x00};
  Bytes modulus;
  Bytes exponent{0x02, 0x03, 0x01, 0x00, 0x01};

  explicit Pieces(const RsaPublicKey& key) : modulus(key.modulus, key.modulus + 128) {}
  Bytes Join() const {
    Bytes out;
    // The list order is the byte order of the encoding. Nothing is recomputed here, so an edit to
    // one piece leaves the lengths in the enclosing heads as they were; many accepted variants
    // therefore also carry stale outer lengths.
    for (const Bytes* piece : {&outerHead, &algorithm, &bitStringHead, &sequenceHead, &modulusHead, &modulus, &exponent})
      out.insert(out.end(), piece->begin(), piece->end());
    return out;
  }
};

TEST(EncodePublicKeyDer, WritesThe162ByteForm) {
  const RsaPublicKey key = SampleKey();
  const Bytes der = Encode(key);
  ASSERT_EQ(der.size(), 162u);
  EXPECT_EQ(Pieces(key).Join(), der);
  EXPECT_EQ(testing::Hex(der.data(), 5), "30819f300d");
}

TEST(EncodePublicKeyDer, ExponentThreeGives160Bytes) {
  const Bytes der = Encode(SampleKey(0x03, false));
  ASSERT_EQ(der.size(), 160u);
  EXPECT_EQ(testing::Hex(der.data() + 157, 3), "020103");
  // The exponent now takes 3 bytes instead of 5, so the total falls from 162 to 160 and the outer
  // length from 159 to 157.
  EXPECT_EQ(der[2], 157);  // outer length L - 3
}

TEST(DecodePublicKeyDer, RestoresWhatTheWriterWrote) {
  for (const RsaPublicKey& key : {SampleKey(), SampleKey(0x03, false)}) {
    RsaPublicKey decoded;
    // The nonzero fill proves that the reader sets the leading zeros of the exponent itself and
    // does not rely on a cleared key.
    std::memset(&decoded, 0xEE, sizeof(decoded));
    ASSERT_EQ(Decode(Encode(key), &decoded), 0);
    EXPECT_EQ(decoded.bits, 1024u);
    EXPECT_EQ(0, std::memcmp(decoded.modulus, key.modulus, 128));
    EXPECT_EQ(0, std::memcmp(decoded.exponent, key.exponent, 128));
  }
}

TEST(DecodePublicKeyDer, AcceptsTheLenientVariants) {
  const RsaPublicKey key = SampleKey();
  struct Case {
    const char* name;
    void (*edit)(Pieces&);
  };
  // These cases pin down leniency that callers may depend on. The lengths of the outer SEQUENCE,
  // the BIT STRING and the inner SEQUENCE are stepped over without being compared with the bytes
  // that follow; only the INTEGER lengths have to be right.
  const Case cases[] = {
      {"no AlgorithmIdentifier", [](Pieces& p) { p.algorithm.clear(); }},
      {"modulus of 128 bytes without leading zero", [](Pieces& p) { p.modulusHead = {0x02, 0x81, 0x80}; }},
      {"short-form outer lengths", [](Pieces& p) {
         // 0x10 claims 16 bytes where 157 follow, and the inner SEQUENCE below even claims 0, yet
         // the key must decode.
         p.outerHead = {0x30, 0x10};
         p.bitStringHead = {0x03, 0x7F, 0x00};
         p.sequenceHead = {0x30, 0x00};
       }},
      {"long-form lengths with two bytes", [](Pieces& p) {
         // The two length bytes 00 9F carry a needless leading zero, which strict DER would not
         // allow.
         p.outerHead = {0x30, 0x82, 0x00, 0x9F};
         p.modulusHead = {0x02, 0x82, 0x00, 0x81, 0x00};
       }},
      {"indefinite outer length", [](Pieces& p) { p.outerHead = {0x30, 0x80}; }},
      {"unchecked AlgorithmIdentifier of another length", [](Pieces& p) {
         // Three content bytes instead of 13. Accepting this while refusing a 13-byte identifier
         // with a changed OID shows that the content is compared only at the expected length.
         p.algorithm = {0x30, 0x03, 0x06, 0x01, 0x00};
       }},
      {"empty AlgorithmIdentifier", [](Pieces& p) { p.algorithm = {0x30, 0x80}; }},
      {"trailing bytes after the exponent", [](Pieces& p) { p.exponent.push_back(0x42); }},
  };
  for (const auto& c : cases) {
    Pieces pieces(key);
    c.edit(pieces);
    RsaPublicKey decoded{};
    ASSERT_EQ(Decode(pieces.Join(), &decoded), 0) << c.name;
    EXPECT_EQ(0, std::memcmp(decoded.modulus, key.modulus, 128)) << c.name;
    EXPECT_EQ(0, std::memcmp(decoded.exponent, key.exponent, 128)) << c.name;
  }

  // An exponent of 128 bytes fills the field.
  Pieces full(key);
  // 0x81 0x80 is a length of 128, the largest that fits. The bytes run from 1 to 128, so the first
  // must land at index 0 and the last at index 127, with no padding in front.
  full.exponent = {0x02, 0x81, 0x80};
  for (int i = 0; i < 128; ++i) full.exponent.push_back(static_cast<uint8_t>(i + 1));
  RsaPublicKey decoded{};
  ASSERT_EQ(Decode(full.Join(), &decoded), 0);
  EXPECT_EQ(decoded.exponent[0], 1);
  EXPECT_EQ(decoded.exponent[127], 128);
}

TEST(DecodePublicKeyDer, RefusesWhatItsStepsRefuse) {
  const RsaPublicKey key = SampleKey();
  struct Case {
    const char* name;
    void (*edit)(Pieces&);
  };
  // Each edit breaks one thing and leaves the rest valid, so that a refusal can be traced to one
  // step. In the OID case, index 14 - 2 = 12 is the last byte of the OID, just before the 05 00
  // that closes the identifier.
  const Case cases[] = {
      {"outer tag not SEQUENCE", [](Pieces& p) { p.outerHead[0] = 0x31; }},
      {"AlgorithmIdentifier of 13 bytes but another OID", [](Pieces& p) { p.algorithm[14 - 2] = 0x05; }},
      {"AlgorithmIdentifier of 64 bytes", [](Pieces& p) {
         p.algorithm = {0x30, 0x40};
         p.algorithm.resize(66, 0x00);
       }},
      {"BIT STRING tag missing", [](Pieces& p) { p.bitStringHead[0] = 0x04; }},
      {"BIT STRING with unused bits", [](Pieces& p) { p.bitStringHead[3] = 0x01; }},
      {"inner tag not SEQUENCE", [](Pieces& p) { p.sequenceHead[0] = 0x31; }},
      {"modulus tag not INTEGER", [](Pieces& p) { p.modulusHead[0] = 0x03; }},
      {"modulus of 127 bytes", [](Pieces& p) {
         p.modulusHead = {0x02, 0x7F};
         p.modulus.resize(127);
       }},
      {"modulus of 130 bytes", [](Pieces& p) {
         // 0x82 is 130, and the two zero bytes plus the 128 of the modulus really are present, so
         // it is the length that is refused and not a short input.
         p.modulusHead = {0x02, 0x81, 0x82, 0x00, 0x00};
       }},
      {"modulus of 129 bytes without leading zero", [](Pieces& p) { p.modulusHead[3] = 0x01; }},
      {"modulus of indefinite length", [](Pieces& p) { p.modulusHead = {0x02, 0x80, 0x00}; }},
      {"modulus of length 0", [](Pieces& p) {
         p.modulusHead = {0x02, 0x00};
         p.modulus.clear();
       }},
      {"exponent tag not INTEGER", [](Pieces& p) { p.exponent[0] = 0x04; }},
      {"exponent of length 0", [](Pieces& p) { p.exponent = {0x02, 0x00}; }},
      {"exponent of indefinite length", [](Pieces& p) { p.exponent = {0x02, 0x80}; }},
      {"exponent of 129 bytes", [](Pieces& p) {
         p.exponent = {0x02, 0x81, 0x81};
         p.exponent.resize(3 + 129, 0x01);
       }},
      {"exponent shorter than its length", [](Pieces& p) { p.exponent = {0x02, 0x03, 0x01, 0x00}; }},
  };
  for (const auto& c : cases) {
    Pieces pieces(key);
    c.edit(pieces);
    RsaPublicKey decoded;
    // The pattern shows whether a failed decode wrote to the key; the check below looks at the
    // bits field.
    std::memset(&decoded, 0xEE, sizeof(decoded));
    EXPECT_EQ(Decode(pieces.Join(), &decoded), -1) << c.name;
    EXPECT_EQ(decoded.bits, 0xEEEEEEEEu) << c.name << ": key untouched on failure";
  }
}

TEST(DecodePublicKeyDer, EveryTruncationFails) {
  const Bytes der = Encode(SampleKey());
  RsaPublicKey decoded{};
  // Runs from 0 to 161 bytes, so the longest prefix lacks just the last exponent byte.
  for (size_t length = 0; length < der.size(); ++length) {
    EXPECT_EQ(Decode(Bytes(der.begin(), der.begin() + static_cast<long>(length)), &decoded), -1) << length;
  }
  // Lengths that point past the end are refused, not followed.
  Bytes lying = der;
  lying[1] = 0x84;  // skips four bytes of the AlgorithmIdentifier
  EXPECT_EQ(Decode(lying, &decoded), -1);
  // 0xFF announces 127 further length bytes in an input that ends right there.
  Bytes hugeSkip{0x30, 0xFF};
  EXPECT_EQ(Decode(hugeSkip, &decoded), -1);
}

// A bounded random-mutation loop: flips, insertions, deletions and
// truncations of valid encodings, each decoded from an exactly sized copy.
// Under AddressSanitizer any read past the input ends the test.
TEST(DecodePublicKeyDer, SurvivesRandomMutations) {
  Pieces base(SampleKey());
  Pieces bare(SampleKey());
  bare.algorithm.clear();
  bare.modulusHead = {0x02, 0x81, 0x80};
  const Bytes seeds[] = {base.Join(), bare.Join(), Encode(SampleKey(0x03, false))};
  testing::SeededBytes random(2024);
  // Joins two random bytes into a number from 0 to 65535 before reducing it, because one byte
  // could not reach the bound of 256 evenly or go past it. The bound must not be 0.
  const auto next = [&](uint32_t bound) {
    uint32_t value = random();
    value = (value << 8) | random();
    return value % bound;
  };
  int accepted = 0;
  for (int round = 0; round < 20000; ++round) {
    Bytes input = seeds[round % 3];
    const uint32_t edits = 1 + next(4);
    // An edit can leave the input empty, for instance a truncation at 0; the loop then stops, as
    // next(0) would divide by zero.
    for (uint32_t e = 0; e < edits && !input.empty(); ++e) {
      const uint32_t at = next(static_cast<uint32_t>(input.size()));
      switch (next(5)) {
        case 0: input[at] = static_cast<uint8_t>(next(256)); break;
        case 1: input[at] ^= static_cast<uint8_t>(1u << next(8)); break;
        case 2: input.insert(input.begin() + at, static_cast<uint8_t>(next(256))); break;
        case 3: input.erase(input.begin() + at); break;
        case 4: input.resize(at); break;
      }
    }
    RsaPublicKey decoded{};
    if (Decode(input, &decoded) == 0) {
      ++accepted;
      EXPECT_EQ(decoded.bits, 1024u);
    }
  }
  // Mutations of the 128 modulus bytes keep decoding; the loop must see both outcomes.
  EXPECT_GT(accepted, 0);
  // If everything decoded, the mutations would not be reaching the refusing paths.
  EXPECT_LT(accepted, 20000);
}

TEST(DecodePublicKeyDer, NullInputsFail) {
  RsaPublicKey decoded{};
  EXPECT_EQ(DecodePublicKeyDer(nullptr, 0, &decoded), -1);
  const Bytes der = Encode(SampleKey());
  EXPECT_EQ(DecodePublicKeyDer(der.data(), static_cast<uint32_t>(der.size()), nullptr), -1);
}

}  // namespace
}  // namespace kova::crypto
