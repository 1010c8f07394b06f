// The shared request checks: form and nonce, age, the requested expiry, the
// trust rule of stored serial forms, and the display name.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "api/client_checks.h"
#include "client_fixture.h"

namespace kova::testing {
namespace {

using api::Op;

// Exercises the checks that requests pass before an export acts on them, mostly by calling the api
// functions directly. The form check covers the operation, the name fields and the nonce, and it
// remembers the last nonce, so the order of calls matters; the time check compares the timestamp
// with the clock. Further tests cover the requested expiry, the serial forms accepted from storage
// and the text of the display name. One test goes through the exports to show that a stored key in
// an unaccepted form stops them before a capture.
class RequestChecks : public ClientTest {
 protected:
  ClientRequest Plain() { return Request(KOVA_OP_IDENTITY_VERIFICATION, "bank", "alice", nullptr); }
  // Not a pure query: a request that passes leaves its nonce behind as the remembered one, so a
  // second call with the same request fails.
  bool Form(const ClientRequest& request) { return api::CheckRequestForm(Op::kIdentityVerification, &request); }
};

TEST_F(RequestChecks, NonceQuality) {
  struct Case {
    const char* what;
    std::vector<uint8_t> nonce;
    bool passes;
  };
  std::vector<uint8_t> nineZeros(16, 0), eightZeros(16, 0), fifteenZeros(16, 0);
  // Indexes 0 to 8 stay zero, which makes nine zero bytes; the rest are distinct. The next loop
  // starts at 8 and leaves eight.
  for (int i = 9; i < 16; ++i) nineZeros[i] = static_cast<uint8_t>(i);
  for (int i = 8; i < 16; ++i) eightZeros[i] = static_cast<uint8_t>(i);
  fifteenZeros[0] = 0x41;
  // The results fit a count of the bytes equal to the first one: 16 and 9 are refused and 8
  // passes. With 0x41 in front that count is 1, so the 15 zeros behind it do not matter.
  const Case cases[] = {
      {"16 equal bytes", std::vector<uint8_t>(16, 0x5a), false},
      {"first 0, 9 zero bytes", nineZeros, false},
      {"first 0, 8 zero bytes", eightZeros, true},
      {"first 0x41, 15 zero bytes", fifteenZeros, true},
  };
  for (const Case& c : cases) {
    // Sets the remembered nonce to a value that none of the cases use, so a refusal can only come
    // from the quality of the nonce and not from a replay.
    std::memset(project::lastRequestNonce, 0xee, 16);
    ClientRequest request = Plain();
    std::memcpy(request.nonce, c.nonce.data(), 16);
    EXPECT_EQ(Form(request), c.passes) << c.what;
  }
}

TEST_F(RequestChecks, OneRememberedNonce) {
  ClientRequest a = Plain();
  ClientRequest b = Plain();
  EXPECT_TRUE(Form(a));
  EXPECT_FALSE(Form(a)) << "an immediate replay";
  EXPECT_TRUE(Form(b));
  EXPECT_TRUE(Form(a)) << "A, B, A: only the last nonce is remembered";
  // A request refused for its age has still replaced the nonce.
  ClientRequest stale = Plain();
  std::strcpy(stale.timestamp, "2025-03-10T07:58:00.000Z");
  // The clock stands at 08:00:00, so this request is 120 seconds old. The form check runs first
  // and stores the nonce; the second call therefore fails as a replay before its age is looked at.
  EXPECT_EQ(api::CheckRequestFormAndTime(Op::kIdentityVerification, &stale), Status::kRefused);
  EXPECT_EQ(api::CheckRequestFormAndTime(Op::kIdentityVerification, &stale), Status::kBadRequest);
}

TEST_F(RequestChecks, OperationAndNameFields) {
  EXPECT_FALSE(api::CheckRequestForm(Op::kIdentityVerification, nullptr));
  ClientRequest wrongOp = Plain();
  EXPECT_FALSE(api::CheckRequestForm(Op::kCreateUser, &wrongOp));

  struct Case {
    const char* what;
    bool inAccount;
    std::string text;  // the field's bytes before the terminator (or all of them)
    bool passes;
  };
  // Bytes 0x20 to 0x7F are accepted, both ends included. The longest text is one less than the
  // field, 255 for the account and 64 for the user, because the terminator must lie inside it.
  const Case cases[] = {
      {"account byte 0x1F", true, "ba\x1fnk", false},
      {"account byte 0x20", true, "ba nk", true},
      {"account byte 0x7F", true, "ba\x7fnk", true},
      {"account byte 0x80", true, "ba\x80nk", false},
      {"account of 255 characters", true, std::string(255, 'a'), true},
      {"account of 256 bytes, no terminator", true, std::string(256, 'a'), false},
      {"user byte 0x1F", false, "al\x1f", false},
      {"user byte 0x80", false, "al\x80", false},
      {"user of 64 characters", false, std::string(64, 'u'), true},
      {"user of 65 bytes, no terminator", false, std::string(65, 'u'), false},
  };
  for (const Case& c : cases) {
    ClientRequest request = Plain();
    char* field = c.inAccount ? request.accountName : request.userName;
    const size_t size = c.inAccount ? sizeof request.accountName : sizeof request.userName;
    std::memset(field, 0, size);
    // Copied by length and not as a string, so that a text as long as the field leaves it without
    // a terminator.
    std::memcpy(field, c.text.data(), c.text.size());
    EXPECT_EQ(Form(request), c.passes) << c.what;
  }
}

TEST_F(RequestChecks, Freshness) {
  struct Case {
    int64_t age;  // seconds the request is older than the clock
    Status status;
  };
  // Accepted ages run from -29 to 59 seconds. A negative age is a timestamp ahead of the clock:
  // -30 stands for 08:00:30 and is already refused.
  const Case cases[] = {{-30, Status::kRefused}, {-29, Status::kOk}, {0, Status::kOk},
                        {59, Status::kOk},       {60, Status::kRefused}};
  for (const Case& c : cases) {
    ClientRequest request = Plain();
    ASSERT_TRUE(FormatTimestamp(kClientNow - c.age, request.timestamp));
    EXPECT_EQ(api::CheckRequestTime(request), c.status) << c.age;
  }
  ClientRequest old = Plain();
  // Text that parses but lies too far back is refused for its age, while text that does not parse
  // is a bad request.
  std::strcpy(old.timestamp, "1999-12-31T23:59:59.000Z");  // reads as time 0
  EXPECT_EQ(api::CheckRequestTime(old), Status::kRefused);
  ClientRequest garbage = Plain();
  std::strcpy(garbage.timestamp, "yesterday");
  EXPECT_EQ(api::CheckRequestTime(garbage), Status::kBadRequest);
  ClientRequest unterminated = Plain();
  std::memset(unterminated.timestamp, '1', sizeof unterminated.timestamp);
  EXPECT_EQ(api::CheckRequestTime(unterminated), Status::kBadRequest);
}

TEST(RequestedExpiry, ReadOrDefault) {
  // This test does not use the client fixture, so it sets the clock itself and must put it back at
  // the end, or later tests would inherit it.
  SetClockForTesting([] { return kClientNow; });
  int64_t expiry = 0;
  EXPECT_EQ(api::ReadRequestedExpiry(nullptr, &expiry), Status::kOk);
  EXPECT_EQ(expiry, DefaultExpiry(kClientNow));
  EXPECT_EQ(api::ReadRequestedExpiry("", &expiry), Status::kOk);
  EXPECT_EQ(api::ReadRequestedExpiry("2031-05-20T10:00:00Z", &expiry), Status::kOk);
  char text[32];
  ASSERT_TRUE(FormatTimestamp(expiry, text));
  EXPECT_STREQ(text, "2031-05-20T10:00:00.000Z");
  // With the clock at 08:00 this leaves 30 minutes and is refused, while the next line leaves
  // exactly one hour and is accepted.
  EXPECT_EQ(api::ReadRequestedExpiry("2025-03-10T08:30:00Z", &expiry), Status::kRefused);  // 30 minutes
  EXPECT_EQ(api::ReadRequestedExpiry("2025-03-10T09:00:00Z", &expiry), Status::kOk);       // one hour
  EXPECT_EQ(api::ReadRequestedExpiry("1999-06-01T00:00:00Z", &expiry), Status::kRefused);  // reads as 0
  // A valid timestamp of 24 characters followed by 8 more gives 32, which is rejected although its
  // beginning would parse.
  EXPECT_EQ(api::ReadRequestedExpiry("2031-05-20T10:00:00.000Z00000000", &expiry), Status::kBadRequest);  // 32
  EXPECT_EQ(api::ReadRequestedExpiry("next year", &expiry), Status::kBadRequest);
  SetClockForTesting({});
}

TEST(DefaultExpiryOfKeys, FiftyNineHoursCarryAcrossTheMonthEnd) {
  int64_t now = 0;
  ASSERT_TRUE(ParseTimestamp(&now, "2025-01-31T10:00:00Z", 32));
  char text[32];
  ASSERT_TRUE(FormatTimestamp(DefaultExpiry(now), text));
  // The date moves on 100 years and 59:59:59 is counted from midnight of that day: 31 January plus
  // 2 days and 11:59:59 is 2 February. The 10:00 of the input does not enter the result.
  EXPECT_STREQ(text, "2125-02-02T11:59:59.000Z");
  ASSERT_TRUE(ParseTimestamp(&now, "2024-02-28T10:00:00Z", 32));
  ASSERT_TRUE(FormatTimestamp(DefaultExpiry(now), text));
  EXPECT_STREQ(text, "2124-03-01T11:59:59.000Z");  // 2124 is a leap year: 28 Feb + 2 days
}

// Serial forms: header (kind, expiry day, private length, public length), then the parts.
std::vector<uint8_t> Serial(uint8_t kind, uint16_t privateLength, uint16_t publicLength, size_t extra = 0) {
  // The extra bytes lengthen the form without being counted in its header, which lets a case carry
  // bytes that the lengths do not explain.
  std::vector<uint8_t> bytes(9 + privateLength + publicLength + extra, 0x33);
  bytes[0] = kind;
  bytes[1] = 0x10;
  bytes[2] = bytes[3] = bytes[4] = 0;
  // Lengths are stored low byte first: 704 is 0x02C0, so byte 5 is 0xC0 and byte 6 is 0x02.
  bytes[5] = static_cast<uint8_t>(privateLength);
  bytes[6] = static_cast<uint8_t>(privateLength >> 8);
  bytes[7] = static_cast<uint8_t>(publicLength);
  bytes[8] = static_cast<uint8_t>(publicLength >> 8);
  return bytes;
}

TEST(StoredKeys, OnlyFormsThisLibraryMakesAreTrusted) {
  struct Case {
    const char* what;
    std::vector<uint8_t> serial;
    bool trusted;
  };
  std::vector<uint8_t> zeroHeader = Serial(0, 0, 0, 32);  // an unnormalised key: bytes behind a zero header
  // The total size must equal 9 plus the two lengths. The accepted kind 0 form has 32 public bytes
  // and no private part; the accepted kind 1 forms have a private part of 704 bytes or none.
  const Case cases[] = {
      {"RSA pair", Serial(1, 704, 162), true},
      {"RSA public part", Serial(1, 0, 162), true},
      {"shared secret", Serial(0, 0, 32), true},
      {"kind 2", Serial(2, 0, 162), false},
      {"private part of 100", Serial(1, 100, 162), false},
      {"public part of 257", Serial(1, 0, 257), false},
      {"bytes beyond the parts", Serial(1, 0, 162, 1), false},
      {"shared secret of 16", Serial(0, 0, 16), false},
      {"empty shared secret", Serial(0, 0, 0), false},
      {"shared secret with a private part", Serial(0, 704, 32), false},
      {"zero header before key bytes", zeroHeader, false},
  };
  for (const Case& c : cases) {
    crypto::RsaKeyPair key;
    key.expectedSignatureLength = 128;
    EXPECT_EQ(api::LoadStoredKey(c.serial.data(), static_cast<uint32_t>(c.serial.size()), &key), c.trusted)
        << c.what;
    // The caller sets this field before loading, and the load must leave it alone whether or not
    // it accepts the key.
    EXPECT_EQ(key.expectedSignatureLength, 128u) << c.what;
  }
  std::vector<uint8_t> shorter = Serial(1, 0, 162);
  crypto::RsaKeyPair key;
  // Only 8 bytes are declared, one less than the header, so the form is refused even though the
  // bytes behind the pointer are well formed.
  EXPECT_FALSE(api::LoadStoredKey(shorter.data(), 8, &key));
}

// An account record whose stored key is not a form this library makes: every
// export that checks a request with it answers 500 (not 403, as a key loaded
// without the trust rule would give) and changes nothing.
TEST_F(RequestChecks, UntrustedAccountRecordIsAnInternalFailure) {
  ASSERT_EQ(Enrol(bank_, "bank", "alice", 1), KOVA_STATUS_OK);
  // Byte 0 of the serial form is the kind. It is changed after the enrolment, so the account
  // exists and its requests are properly signed; only the stored form is at fault.
  project::Project().serverKeys[0]->key[0] = 2;  // kind 2
  const int32_t grabs = Grabs();
  KeyBuffer key{};
  SignatureBuffer signature{};
  ClientRequest create = Request(KOVA_OP_CREATE_USER, "bank", "bob", &bank_);
  EXPECT_EQ(KOVAAuthenticator_CreateUser(&create, nullptr, nullptr, nullptr, &key, &signature), KOVA_STATUS_INTERNAL);
  ClientRequest verify = Request(KOVA_OP_IDENTITY_VERIFICATION, "bank", "alice", &bank_);
  EXPECT_EQ(KOVAAuthenticator_IdentityVerification(&verify, nullptr, &signature), KOVA_STATUS_INTERNAL);
  ClientRequest search = Request(KOVA_OP_START_SEARCH, "bank", "", &bank_);
  EXPECT_EQ(KOVAAuthenticator_StartSearch(&search, nullptr), KOVA_STATUS_INTERNAL);
  ClientRequest remove = Request(KOVA_OP_DELETE_USER, "bank", "alice", &bank_);
  EXPECT_EQ(KOVAAuthenticator_DeleteUser(&remove, nullptr), KOVA_STATUS_INTERNAL);
  ClientRequest rekey = Request(KOVA_OP_UPDATE_USER_KEY, "bank", "alice", &bank_);
  EXPECT_EQ(KOVAAuthenticator_UpdateUserKey(&rekey, nullptr, nullptr, &key, &signature), KOVA_STATUS_INTERNAL);
  ClientRequest rekeyServer = Request(KOVA_OP_UPDATE_SERVER_KEY, "bank", "", &bank_);
  const AccountKey next = MakeAccountKey(KOVA_KEY_SHARED_SECRET);
  const KeyBuffer nextKey = next.Public();
  SignatureBuffer nextSignature{};
  // Builds the new key's own signature, which for a shared secret is the secret itself, so that
  // the failure comes from the stored record and not from this argument.
  std::memcpy(nextSignature.signature, nextKey.data, 32);
  nextSignature.length = 32;
  EXPECT_EQ(KOVAAuthenticator_UpdateServerKey(&rekeyServer, nullptr, &nextSignature, &nextKey), KOVA_STATUS_INTERNAL);
  EXPECT_EQ(Grabs(), grabs) << "refused before any capture";
  EXPECT_EQ(UserCount(), 1u);
  EXPECT_EQ(EntryCount(), 1u);
  // The same buffer went through the create, verify and rekey calls, so a zero length shows that
  // none of them signed.
  EXPECT_EQ(signature.length, 0u);
  EXPECT_EQ(project::Project().serverKeys[0]->key[0], 2) << "the record was not replaced";
}

TEST(DisplayName, SuffixOnlyWhenCleanAndLongEnough) {
  struct Case {
    const char* suffix;
    const char* expected;
  };
  // One character is too short and two are enough. A control character or a byte above 0x7F drops
  // the whole suffix instead of just that character.
  const Case cases[] = {{"Office PC", "bank (Office PC)"}, {"x", "bank"},          {nullptr, "bank"},
                        {"Office\tPC", "bank"},              {"Caf\xe9", "bank"}, {"PC", "bank (PC)"}};
  for (const Case& c : cases) {
    char out[256];
    api::BuildDisplayName("bank", c.suffix, out);
    EXPECT_STREQ(out, c.expected) << (c.suffix ? c.suffix : "(null)");
  }
  // The two names must add up to less than 253 characters.
  const std::string account(250, 'a');
  char out[256];
  // The brackets and the space add 3 characters: 250 + 2 + 3 is 255, which with the terminator
  // fills out exactly. One more character would need 257 bytes, so the suffix is left out.
  api::BuildDisplayName(account.c_str(), "PC", out);
  EXPECT_EQ(std::string(out), account + " (PC)");
  api::BuildDisplayName(account.c_str(), "PCs", out);
  EXPECT_EQ(std::string(out), account);
}

}  // namespace
}  // namespace kova::testing
