/*
 * Checks the exact bytes that BuildSignedMessage lays out for a request: the op byte, the 16 nonce
 * bytes, then the timestamp, account and user texts. Requests come from a helper with fixed op and
 * nonce, so the expected output is a constant 17-byte head followed by the texts. The last test
 * fills the whole request by hand to reach the size limit.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "crypto/key_pair.h"
#include "seeded_random.h"

namespace kova::crypto {
namespace {

ClientRequest MakeRequest(const char* timestamp, const char* account, const char* user) {
  ClientRequest request;
  std::memset(&request, 0, sizeof(request));
  request.op = 2;
  // The nonce bytes run from 0xA0 to 0xAF, all different, so a shifted or reordered copy shows.
  // Head() must repeat the same values.
  for (int i = 0; i < 16; ++i) request.nonce[i] = static_cast<uint8_t>(0xA0 + i);
  std::strncpy(request.timestamp, timestamp, sizeof(request.timestamp));
  std::strncpy(request.accountName, account, sizeof(request.accountName));
  std::strncpy(request.userName, user, sizeof(request.userName));
  return request;
}

std::string Message(const ClientRequest& request) {
  uint8_t out[1024];
  // A byte counted in the length but never written shows up as 0xCC instead of passing for a
  // terminator.
  std::memset(out, 0xCC, sizeof(out));
  uint32_t length = 0;
  BuildSignedMessage(request, out, &length);
  return std::string(reinterpret_cast<const char*>(out), length);
}

std::string Head() {
  std::string head(1, '\x02');
  for (int i = 0; i < 16; ++i) head += static_cast<char>(0xA0 + i);
  return head;
}

TEST(BuildSignedMessage, TextsWithTheirTerminators) {
  const auto request = MakeRequest("2026-12-22T10:00:00Z", "bank", "alice");
  // The explicit length keeps the embedded zeros: 20 + 1, 4 + 1 and 5 + 1 bytes make 32.
  EXPECT_EQ(Message(request), Head() + std::string("2026-12-22T10:00:00Z\0bank\0alice\0", 32));
}

// An empty text adds not even its terminator, so "t", "" and "u" give four bytes.
TEST(BuildSignedMessage, EmptyTextsContributeNothing) {
  EXPECT_EQ(Message(MakeRequest("", "", "")), Head());
  EXPECT_EQ(Message(MakeRequest("", "bank", "")), Head() + std::string("bank\0", 5));
  EXPECT_EQ(Message(MakeRequest("t", "", "u")), Head() + std::string("t\0u\0", 4));
}

TEST(BuildSignedMessage, BytesAfterATerminatorAreNotSigned) {
  auto request = MakeRequest("ts", "bank", "alice");
  const std::string before = Message(request);
  // "ts" has its terminator at index 2, so the filling starts at 3. The other two texts follow the
  // same rule.
  std::memset(request.timestamp + 3, 'x', sizeof(request.timestamp) - 3);
  std::memset(request.accountName + 5, 'y', sizeof(request.accountName) - 5);
  std::memset(request.userName + 6, 'z', sizeof(request.userName) - 6);
  std::memset(request.reserved, 0x77, sizeof(request.reserved));
  std::memset(request.signature, 0x66, sizeof(request.signature));
  request.signatureLength = 128;
  EXPECT_EQ(Message(request), before);
}

TEST(BuildSignedMessage, FullFieldsGiveThe370ByteMaximum) {
  ClientRequest request;
  std::memset(&request, 'q', sizeof(request));
  // No terminator within the limits: each text is cut at its limit and the
  // field's last byte follows it.
  const std::string message = Message(request);
  // 17 head bytes, then 32, 256 and 65 for the three texts, make 370.
  ASSERT_EQ(message.size(), 370u);
  EXPECT_EQ(message.substr(17, 32), std::string(32, 'q'));

  // Each terminator now sits in the last byte its text may use, so the size stays at 370.
  request.timestamp[31] = '\0';
  request.accountName[255] = '\0';
  request.userName[64] = '\0';
  const std::string terminated = Message(request);
  ASSERT_EQ(terminated.size(), 370u);
  EXPECT_EQ(terminated[17 + 31], '\0');
  EXPECT_EQ(terminated[17 + 32 + 255], '\0');
  EXPECT_EQ(terminated[369], '\0');
}

}  // namespace
}  // namespace kova::crypto
