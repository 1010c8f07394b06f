/*
 * Checks how a request is turned into the bytes that get signed, and how SignRequest and
 * VerifyRequest use those bytes for RSA keys and shared secrets. The message tests compare
 * BuildSignedMessage's output with strings put together by hand. The signing tests sign a request,
 * copy the signature into it with Attach, change one thing at a time and verify again. Attach has
 * to run before VerifyRequest, which reads signature and length from the request itself.
 */
#include "api/signed_request.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "crypto/rsa_test_keys.h"
#include "crypto/seeded_random.h"

namespace kova::api {
namespace {

using crypto::RsaKeyPair;

// A failed load is reported with EXPECT, since ASSERT cannot be used in a function that returns a
// value, so the caller still gets a pair.
RsaKeyPair LoadTestKey(int index) {
  const std::vector<uint8_t> serial = testing::TestKeySerial(index);
  RsaKeyPair pair;
  pair.expectedSignatureLength = 128;
  EXPECT_EQ(pair.LoadSerial(serial.data(), static_cast<uint32_t>(serial.size())), 0);
  return pair;
}

ClientRequest StandardRequest() {
  ClientRequest request;
  std::memset(&request, 0, sizeof(request));
  request.op = 2;
  // Gives 0x00, 0x11, 0x22 up to 0xFF (15 * 17 = 255), so each nonce byte differs.
  for (int i = 0; i < 16; ++i) request.nonce[i] = static_cast<uint8_t>(i * 17);
  std::strcpy(request.timestamp, "2026-12-22T10:00:00Z");
  std::strcpy(request.accountName, "bank");
  std::strcpy(request.userName, "alice");
  return request;
}

// Copies the whole signature field, whatever the length, so a 32-byte secret brings the rest of
// the buffer along; callers start from a zeroed buffer.
void Attach(ClientRequest& request, const SignatureBuffer& signature) {
  std::memcpy(request.signature, signature.signature, sizeof(request.signature));
  request.signatureLength = signature.length;
}

ClientRequest MakeRequest(const char* timestamp, const char* account, const char* user) {
  ClientRequest request;
  std::memset(&request, 0, sizeof(request));
  request.op = 2;
  // Must stay in step with Head(), which spells out the same bytes 0xA0 to 0xAF.
  for (int i = 0; i < 16; ++i) request.nonce[i] = static_cast<uint8_t>(0xA0 + i);
  // strncpy fills the rest of the field with zeros, but a text as long as the field would get no
  // terminator.
  std::strncpy(request.timestamp, timestamp, sizeof(request.timestamp));
  std::strncpy(request.accountName, account, sizeof(request.accountName));
  std::strncpy(request.userName, user, sizeof(request.userName));
  return request;
}

std::string Message(const ClientRequest& request) {
  uint8_t out[1024];
  // A non-zero fill makes a byte that was counted but not written show up as 0xCC instead of
  // passing for a terminator.
  std::memset(out, 0xCC, sizeof(out));
  uint32_t length = 0;
  BuildSignedMessage(request, out, &length);
  // The explicit length keeps the zero bytes inside the message.
  return std::string(reinterpret_cast<const char*>(out), length);
}

// The 17 bytes before the texts: op 2, then the 16 nonce bytes.
std::string Head() {
  std::string head(1, '\x02');
  for (int i = 0; i < 16; ++i) head += static_cast<char>(0xA0 + i);
  return head;
}

TEST(BuildSignedMessage, TextsWithTheirTerminators) {
  const auto request = MakeRequest("2026-12-22T10:00:00Z", "bank", "alice");
  // 20 + 1 for the timestamp, 4 + 1 for the account and 5 + 1 for the user make 32. Without that
  // count the string would end at the first zero.
  EXPECT_EQ(Message(request), Head() + std::string("2026-12-22T10:00:00Z\0bank\0alice\0", 32));
}

// An empty text leaves out its terminator as well, so three empty texts give the 17 bytes of
// Head() alone.
TEST(BuildSignedMessage, EmptyTextsContributeNothing) {
  EXPECT_EQ(Message(MakeRequest("", "", "")), Head());
  EXPECT_EQ(Message(MakeRequest("", "bank", "")), Head() + std::string("bank\0", 5));
  EXPECT_EQ(Message(MakeRequest("t", "", "u")), Head() + std::string("t\0u\0", 4));
}

TEST(BuildSignedMessage, BytesAfterATerminatorAreNotSigned) {
  auto request = MakeRequest("ts", "bank", "alice");
  const std::string before = Message(request);
  // "ts" ends with its terminator at index 2, so the filling starts at 3; the offsets 5 and 6
  // below follow from "bank" and "alice" in the same way.
  std::memset(request.timestamp + 3, 'x', sizeof(request.timestamp) - 3);
  std::memset(request.accountName + 5, 'y', sizeof(request.accountName) - 5);
  std::memset(request.userName + 6, 'z', sizeof(request.userName) - 6);
  std::memset(request.reserved, 0x77, sizeof(request.reserved));
  std::memset(request.signature, 0x66, sizeof(request.signature));
  request.signatureLength = 128;
  EXPECT_EQ(Message(request), before);
}

// 17 bytes of head plus fields of 32, 256 and 65 bytes make 370.
TEST(BuildSignedMessage, FullFieldsGiveThe370ByteMaximum) {
  ClientRequest request;
  std::memset(&request, 'q', sizeof(request));
  // No terminator within the limits: each text is cut at its limit and the
  // field's last byte follows it.
  const std::string message = Message(request);
  ASSERT_EQ(message.size(), 370u);
  EXPECT_EQ(message.substr(17, 32), std::string(32, 'q'));

  // With the terminator in the last byte the text is 31 characters long, and 31 + 1 fills the same
  // 32 bytes as before, so the total stays 370.
  request.timestamp[31] = '\0';
  request.accountName[255] = '\0';
  request.userName[64] = '\0';
  const std::string terminated = Message(request);
  ASSERT_EQ(terminated.size(), 370u);
  EXPECT_EQ(terminated[17 + 31], '\0');
  EXPECT_EQ(terminated[17 + 32 + 255], '\0');
  // The last byte of the message is the user name's terminator: 17 + 32 + 256 + 64 = 369.
  EXPECT_EQ(terminated[369], '\0');
}

// The offsets index the request struct directly, so this also relies on its fields lying in
// message order: op at 0, nonce at 1, timestamp at 17, account at 49, user at 305.
TEST(SignedRequest, RsaSignatureVerifiesAndCoversEverySignedByte) {
  const RsaKeyPair pair = LoadTestKey(0);
  ClientRequest request = StandardRequest();
  SignatureBuffer signature{};
  ASSERT_EQ(SignRequest(pair, request, signature), 0);
  ASSERT_EQ(signature.length, 128u);
  Attach(request, signature);
  ASSERT_EQ(VerifyRequest(pair, request), 0);

  // Every signed byte matters.
  const size_t signedOffsets[] = {0, 1, 16, 17, 17 + 19, 17 + 20, 49, 49 + 3, 49 + 4, 305, 305 + 4, 305 + 5};
  for (size_t offset : signedOffsets) {
    ClientRequest changed = request;
    // On a terminator, as at 17 + 20, the flip turns 0 into 1, so the text runs one byte further
    // and the message grows.
    reinterpret_cast<uint8_t*>(&changed)[offset] ^= 0x01;
    EXPECT_EQ(VerifyRequest(pair, changed), -1) << "offset " << offset;
  }
  for (size_t at : {0, 64, 127}) {
    ClientRequest changed = request;
    changed.signature[at] ^= 0x40;
    EXPECT_EQ(VerifyRequest(pair, changed), -1) << "signature byte " << at;
  }
  // Bytes after a terminator are not signed.
  ClientRequest padded = request;
  // Each fill runs from just after the terminator to the field's end: 21 + 11 = 32, 5 + 251 = 256,
  // 6 + 59 = 65.
  std::memset(padded.timestamp + 21, 'x', 11);
  std::memset(padded.accountName + 5, 'y', 251);
  std::memset(padded.userName + 6, 'z', 59);
  padded.reserved[0] = 0x55;
  EXPECT_EQ(VerifyRequest(pair, padded), 0);

  // Another key does not verify it.
  EXPECT_EQ(VerifyRequest(LoadTestKey(1), request), -1);
}

TEST(SignedRequest, PublicPartAloneVerifiesRsaSignatures) {
  const RsaKeyPair signer = LoadTestKey(1);
  ClientRequest request = StandardRequest();
  SignatureBuffer signature{};
  ASSERT_EQ(SignRequest(signer, request, signature), 0);
  Attach(request, signature);

  // As the server keeps a user's key: public bytes only, keyBits 0.
  RsaKeyPair server;
  server.expectedSignatureLength = 128;
  std::memcpy(server.serial + 9, signer.publicPart, 162);
  server.publicLength = 162;
  // Both pointers name the same 162 public bytes, so nothing private is present.
  server.privatePart = server.serial + 9;
  server.publicPart = server.serial + 9;
  EXPECT_EQ(VerifyRequest(server, request), 0);

  request.signatureLength = 127;
  EXPECT_EQ(VerifyRequest(server, request), -1);
  request.signatureLength = 32;  // takes the shared-secret comparison, which needs a 32-byte part
  EXPECT_EQ(VerifyRequest(server, request), -1);

  SignatureBuffer out{};
  // A marker: the last check of this test finds 0, so a refused signing does not leave an old
  // length behind.
  out.length = 99;
  EXPECT_EQ(SignRequest(server, request, out), -1) << "a 162-byte secret does not fit a signature";
  server.Normalise();
  EXPECT_EQ(server.keyBits, 1024);
  EXPECT_EQ(SignRequest(server, request, out), -1) << "no private part";
  EXPECT_EQ(out.length, 0u);
}

TEST(SignedRequest, SharedSecretIsItsOwnSignature) {
  testing::SeededBytes random(5);
  RsaKeyPair pair;
  // Zero bits asks for a shared secret instead of an RSA key.
  ASSERT_EQ(pair.Generate(0, 0, random), 0);
  ClientRequest request = StandardRequest();
  SignatureBuffer signature{};
  ASSERT_EQ(SignRequest(pair, request, signature), 0);
  EXPECT_EQ(signature.length, 32u);
  EXPECT_EQ(0, std::memcmp(signature.signature, pair.publicPart, 32));
  Attach(request, signature);
  EXPECT_EQ(VerifyRequest(pair, request), 0);
  for (int at : {0, 17, 31}) {
    ClientRequest changed = request;
    changed.signature[at] ^= 0x01;
    EXPECT_EQ(VerifyRequest(pair, changed), -1) << at;
  }
  // The request's other bytes do not enter a shared-secret check.
  request.op = 5;
  EXPECT_EQ(VerifyRequest(pair, request), 0);
  // With another length the RSA check runs, against a part that is no key.
  request.signatureLength = 128;
  EXPECT_EQ(VerifyRequest(pair, request), -1);
}

// The key bytes stay intact and just the stated length changes, so one byte too few (703) or too
// many (705) is enough for a refusal, which also clears the output length.
TEST(SignedRequest, RsaSignNeedsAWhole704BytePrivatePart) {
  const RsaKeyPair whole = LoadTestKey(0);
  const ClientRequest request = StandardRequest();
  for (int32_t length : {703, 705, 0, 512}) {
    RsaKeyPair pair = whole;
    pair.privateLength = length;
    SignatureBuffer out{};
    out.length = 77;
    EXPECT_EQ(SignRequest(pair, request, out), -1) << length;
    EXPECT_EQ(out.length, 0u) << length;
  }
}

}  // namespace
}  // namespace kova::api
