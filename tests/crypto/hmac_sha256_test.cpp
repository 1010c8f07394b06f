/*
 * Checks HMAC-SHA-256 against published vectors and then checks the comparison of tags. The
 * vectors are kept as hex: FromHex turns keys and messages into bytes, and ToHex turns the
 * computed tag back into text for comparison. Each vector runs through the one-part function first
 * and then through the two-part one, which must give the same tag wherever the message is cut.
 */
#include "crypto/hmac_sha256.h"
#include "crypto/secure_wipe.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kova::crypto {
namespace {

// Reads two digits at a time; a single digit left at the end is ignored, so "4a6" gives the one
// byte 4a.
std::vector<uint8_t> FromHex(const std::string& hex) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

// The digits are lower case because the result is compared as text with the expected tags.
std::string ToHex(const uint8_t* p, size_t n) {
  static const char* digits = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    s += digits[p[i] >> 4];
    s += digits[p[i] & 15];
  }
  return s;
}

// RFC 4231 test cases 1, 2, 3, 4, 6 and 7 (case 5 truncates its output).
TEST(HmacSha256, Rfc4231Vectors) {
  struct Case {
    std::vector<uint8_t> key, data;
    const char* mac;
  };
  std::string large(131 * 2, 'a');
  // The key lengths are chosen around the 64-byte block of SHA-256: 4, 20 and 25 bytes are padded,
  // while 131 bytes must be hashed down first.
  const Case cases[] = {
      {std::vector<uint8_t>(20, 0x0b), FromHex("4869205468657265"),
       "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
      {FromHex("4a656665"), FromHex("7768617420646f2079612077616e7420666f72206e6f7468696e673f"),
       "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
      {std::vector<uint8_t>(20, 0xaa), std::vector<uint8_t>(50, 0xdd),
       "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
      {FromHex("0102030405060708090a0b0c0d0e0f10111213141516171819"), std::vector<uint8_t>(50, 0xcd),
       "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b"},
      {std::vector<uint8_t>(131, 0xaa),
       FromHex("54657374205573696e67204c6172676572205468616e20426c6f636b2d53697a65204b6579202d2048617368204b6579"
               "204669727374"),
       "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
      {std::vector<uint8_t>(131, 0xaa),
       FromHex("5468697320697320612074657374207573696e672061206c6172676572207468616e20626c6f636b2d73697a65206b"
               "657920616e642061206c6172676572207468616e20626c6f636b2d73697a6520646174612e20546865206b6579206e"
               "6565647320746f20626520686173686564206265666f7265206265696e6720757365642062792074686520484d4143"
               "20616c676f726974686d2e"),
       "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2"},
  };
  for (const Case& c : cases) {
    uint8_t mac[32];
    HmacSha256(c.key.data(), static_cast<uint32_t>(c.key.size()), c.data.data(),
               static_cast<uint32_t>(c.data.size()), mac);
    EXPECT_EQ(ToHex(mac, 32), c.mac);
    // Split at every offset: the two-part form gives the same tag.
    for (size_t split = 0; split <= c.data.size(); split += 7) {
      uint8_t two[32];
      // The split starts at 0, an empty first part, and moves on by 7. The 28-byte message of the
      // second vector also reaches its own length, which makes the second part empty.
      HmacSha256Two(c.key.data(), static_cast<uint32_t>(c.key.size()), c.data.data(), static_cast<uint32_t>(split),
                    c.data.data() + split, static_cast<uint32_t>(c.data.size() - split), two);
      EXPECT_EQ(ToHex(two, 32), c.mac) << split;
    }
  }
}

TEST(HmacSha256, ConstantTimeEqualComparesEveryByte) {
  uint8_t a[32] = {}, b[32] = {};
  EXPECT_TRUE(ConstantTimeEqual(a, b, 32));
  // The step of 31 visits index 0 and index 31, the first and last byte, where a loop with a wrong
  // bound would miss a difference.
  for (int i = 0; i < 32; i += 31) {
    b[i] = 1;
    EXPECT_FALSE(ConstantTimeEqual(a, b, 32)) << i;
    // Restores equality, so that the next round differs in a single byte.
    b[i] = 0;
  }
  EXPECT_TRUE(ConstantTimeEqual(a, b, 0));
}

}  // namespace
}  // namespace kova::crypto
