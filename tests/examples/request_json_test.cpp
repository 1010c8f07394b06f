// The example hosts' decoding of what comes over the network: every field is
// held to the size of the record field it fills, so a hostile server or
// agent cannot overrun one.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "common/hex.h"
#include "common/project_key.h"
#include "common/request_json.h"

namespace kova::example {
namespace {

using nlohmann::json;

// The valid request the other tests start from. The signature's 256 digits make 128 bytes, and its
// digits are lower case because the round trip compares the JSON text exactly.
json GoodRequest() {
  return {{"op", 2},
          {"nonce", "00112233445566778899aabbccddeeff"},
          {"timestamp", "2026-12-24T15:16:02.000Z"},
          {"accountName", "bank"},
          {"userName", "alice"},
          {"signature", std::string(256, 'a')}};
}

TEST(RequestJson, RoundTripKeepsEveryField) {
  ClientRequest request;
  std::string error;
  ASSERT_TRUE(RequestFromJson(GoodRequest(), &request, &error)) << error;
  EXPECT_EQ(request.op, 2);
  EXPECT_EQ(request.nonce[15], 0xff);
  EXPECT_STREQ(request.accountName, "bank");
  EXPECT_EQ(request.signatureLength, 128u);
  // Encoding must give back equal JSON, so a dropped, added or respelled field fails here.
  EXPECT_EQ(RequestToJson(request), GoodRequest());
}

TEST(RequestJson, RefusesFieldsThatDoNotFitTheRecord) {
  // Lengths sit just past what is accepted: 258 digits are 129 signature bytes, one more than the
  // 128 that pass. The name with a NUL is built with an explicit length of 6, since a plain
  // literal would end at "al".
  const struct {
    const char* what;
    const char* field;
    json value;
  } cases[] = {
      {"op above 255", "op", 256},
      {"negative op", "op", -1},
      {"op as text", "op", "2"},
      {"nonce of 15 bytes", "nonce", "00112233445566778899aabbccddee"},
      {"nonce of 17 bytes", "nonce", "00112233445566778899aabbccddeeff00"},
      {"nonce not hexadecimal", "nonce", "zz112233445566778899aabbccddeeff"},
      {"signature of 129 bytes", "signature", std::string(258, 'a')},
      {"signature of odd length", "signature", "abc"},
      {"timestamp of 32 characters", "timestamp", std::string(32, '2')},
      {"account name of 256 characters", "accountName", std::string(256, 'a')},
      {"user name of 65 characters", "userName", std::string(65, 'u')},
      {"NUL inside a name", "userName", std::string("al\0ice", 6)},
      {"name that is a number", "accountName", 7},
  };
  for (const auto& c : cases) {
    // Starting from a fresh valid request means that only the one replaced field can cause the
    // refusal.
    json request = GoodRequest();
    request[c.field] = c.value;
    ClientRequest decoded;
    std::string error;
    EXPECT_FALSE(RequestFromJson(request, &decoded, &error)) << c.what;
    EXPECT_FALSE(error.empty()) << c.what;
  }
  for (const char* field : {"op", "nonce", "timestamp", "accountName", "userName", "signature"}) {
    json request = GoodRequest();
    // A missing field must be refused as well as a wrong one, not left at a default.
    request.erase(field);
    ClientRequest decoded;
    std::string error;
    EXPECT_FALSE(RequestFromJson(request, &decoded, &error)) << "without " << field;
  }
  ClientRequest decoded;
  std::string error;
  // Valid JSON that is not an object is refused too.
  EXPECT_FALSE(RequestFromJson(json::array(), &decoded, &error));
}

// Tries each limit from both sides: 2048 digits fill 1024 key bytes and 2050 would need 1025; an
// expiry of 31 characters passes and one of 32 does not.
TEST(RequestJson, KeysAndSignaturesAtTheirLimits) {
  KeyBuffer key;
  std::string error;
  EXPECT_TRUE(KeyFromJson({{"data", std::string(2048, 'f')}, {"expiry", std::string(31, '1')}}, &key, &error));
  EXPECT_EQ(key.length, 1024);
  EXPECT_FALSE(KeyFromJson({{"data", std::string(2050, 'f')}, {"expiry", "x"}}, &key, &error));
  EXPECT_FALSE(KeyFromJson({{"data", "ff"}, {"expiry", std::string(32, '1')}}, &key, &error));
  EXPECT_FALSE(KeyFromJson({{"data", "ff"}}, &key, &error));

  SignatureBuffer signature;
  EXPECT_TRUE(SignatureFromHex(std::string(256, 'A'), &signature, &error));
  EXPECT_EQ(signature.length, 128u);
  // Upper-case digits decode as well: "AA" gives 0xaa.
  EXPECT_EQ(signature.signature[0], 0xaa);
  EXPECT_FALSE(SignatureFromHex(std::string(258, 'a'), &signature, &error));
  EXPECT_FALSE(SignatureFromHex("", &signature, &error));
  EXPECT_FALSE(SignatureFromHex(json(5), &signature, &error));
}

TEST(ProjectKey, FromAFileOrTheEnvironmentOnly) {
  std::array<uint8_t, 16> key{};
  std::string error;
  const std::string file = testing::TempDir() + "project_key_test.key";
  // The temporary stream closes at the end of the statement, so the text is on disk before the key
  // is read. The blanks, the newline and the upper-case digits must all be accepted.
  std::ofstream(file) << "  00112233445566778899AABBCCDDEEFF\n";
  ASSERT_TRUE(ReadProjectKey(file, &key, &error)) << error;
  EXPECT_EQ(key[1], 0x11);
  EXPECT_EQ(key[15], 0xff);
  // Opening the file again truncates it, so only these digits remain, one short of 16 bytes.
  std::ofstream(file) << "00112233445566778899aabbccddeef\n";  // 31 digits
  EXPECT_FALSE(ReadProjectKey(file, &key, &error));
  EXPECT_FALSE(ReadProjectKey(file + ".missing", &key, &error));
  std::remove(file.c_str());
}

}  // namespace
}  // namespace kova::example
