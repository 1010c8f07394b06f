// The client exports over the scripted engine: an open project in a sandboxed
// store, a fixed clock, account keys that the test holds itself (a relying
// server of its own), and short ways to build signed requests.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "api/client_operations.h"
#include "api/open_project.h"
#include "api/signed_request.h"
#include "../api/open_project_support.h"
#include "common/clock.h"
#include "common/timestamp.h"
#include "crypto/key_pair.h"
#include "fake_engine.h"
#include "fingerprint/engine_adapter/engine_adapter.h"
#include "fingerprint/scanner/random_source.h"
#include "fingerprint/template_db/template_database.h"
#include "kova/kova.h"
#include "project/project_state.h"
#include "support/store_sandbox.h"

namespace kova::testing {

// 2025-03-10T08:00:00Z.
inline constexpr int64_t kClientNow = 1741593600;
inline const uint8_t kClientProjectKey[16] = {3, 1, 4, 1, 5, 9, 2, 6, 5, 3, 5, 8, 9, 7, 9, 3};

// An account key as the relying server holds it: the whole key pair.
struct AccountKey {
  crypto::RsaKeyPair pair;
  std::string expiry;

  KeyBuffer Public() const {
    KeyBuffer buffer{};
    std::memcpy(buffer.data, pair.publicPart, static_cast<size_t>(pair.publicLength));
    buffer.length = pair.publicLength;
    std::strncpy(buffer.expiry, expiry.c_str(), sizeof buffer.expiry - 1);
    return buffer;
  }
  void Sign(ClientRequest* request) const {
    SignatureBuffer signature{};
    ASSERT_EQ(api::SignRequest(pair, *request, signature), 0);
    std::memcpy(request->signature, signature.signature, signature.length);
    request->signatureLength = signature.length;
  }
};

inline AccountKey MakeAccountKey(int32_t bits, const char* expiry = "2030-06-01T00:00:00.000Z") {
  AccountKey key;
  int64_t time = 0;
  EXPECT_TRUE(ParseTimestamp(&time, expiry, 32));
  EXPECT_EQ(key.pair.Generate(bits, time, fingerprint::ProcessRandomBytes()), 0);
  key.expiry = expiry;
  return key;
}

// One RSA account key for the whole program: generating costs time.
inline const AccountKey& RsaAccountKey() {
  static const AccountKey key = MakeAccountKey(KOVA_KEY_RSA_1024);
  return key;
}

class ClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetProjectForTesting();
    FakeServices::Install();
    fingerprint::fake::Reset();
    (void)fingerprint::EngineStart();
    (void)fingerprint::ClearDatabase();
    now_ = kClientNow;
    SetClockForTesting([this] { return now_; });
    api::searchServerKeyId = -1;
    ASSERT_EQ(KOVAAuthenticator_OpenProject(sandbox_.projectName.c_str(), kClientProjectKey), KOVA_STATUS_OK);
    bank_ = MakeAccountKey(KOVA_KEY_SHARED_SECRET);
  }
  void TearDown() override {
    SetClockForTesting({});
    api::SetOpenProjectServicesForTesting(nullptr);
    ResetProjectForTesting();
    (void)fingerprint::ClearDatabase();
  }

  // A request with a nonce of its own (never an immediate replay) and the
  // current time, signed with key unless key is null.
  ClientRequest Request(uint8_t op, const char* account, const char* user, const AccountKey* key) {
    ClientRequest request{};
    request.op = op;
    ++nonceCounter_;
    for (int i = 0; i < 16; ++i) request.nonce[i] = static_cast<uint8_t>(nonceCounter_ * 13 + i * 37 + 1);
    EXPECT_TRUE(FormatTimestamp(now_, request.timestamp));
    std::strncpy(request.accountName, account, sizeof request.accountName - 1);
    std::strncpy(request.userName, user, sizeof request.userName - 1);
    if (key != nullptr) key->Sign(&request);
    return request;
  }

  static void Touch(uint32_t finger, int times = 1) {
    fingerprint::fake::Grab grab;
    grab.finger = finger;
    fingerprint::fake::Queue(grab, times);
  }

  // Enrols user into account (signed with key) with finger.
  int32_t Enrol(const AccountKey& key, const char* account, const char* user, uint32_t finger,
                KeyBuffer* userKey = nullptr, SignatureBuffer* signature = nullptr) {
    KeyBuffer ownKey{};
    SignatureBuffer ownSignature{};
    ClientRequest request = Request(KOVA_OP_CREATE_USER, account, user, &key);
    const KeyBuffer server = key.Public();
    Touch(finger);
    return KOVAAuthenticator_CreateUser(&request, nullptr, nullptr, &server, userKey ? userKey : &ownKey,
                                        signature ? signature : &ownSignature);
  }

  // Enrols user into the bank with a key that expires tomorrow, then lets
  // two days pass.
  void EnrolWithKeyEndingTomorrow(const char* user, uint32_t finger) {
    ClientRequest create = Request(KOVA_OP_CREATE_USER, "bank", user, &bank_);
    KeyBuffer key{};
    SignatureBuffer signature{};
    Touch(finger);
    ASSERT_EQ(KOVAAuthenticator_CreateUser(&create, nullptr, "2025-03-11T12:00:00Z", nullptr, &key, &signature),
              KOVA_STATUS_OK);
    now_ += 2 * 86400;
  }

  int32_t Verify(const AccountKey& key, const char* account, const char* user, uint32_t finger,
                 SignatureBuffer* signature = nullptr) {
    SignatureBuffer own{};
    ClientRequest request = Request(KOVA_OP_IDENTITY_VERIFICATION, account, user, &key);
    Touch(finger);
    return KOVAAuthenticator_IdentityVerification(&request, nullptr, signature ? signature : &own);
  }

  static void UserKeyRecordRemove(int32_t userId, int32_t serverKeyId) {
    project::UserKeyRecord record;
    record.userId = userId;
    record.serverKeyId = serverKeyId;
    ASSERT_EQ(project::Project().RemoveUserKeyRecord(record), 0);
  }
  static uint32_t UserCount() { return project::Project().userKeyCount; }
  static uint32_t ServerCount() { return project::Project().serverKeyCount; }
  static uint32_t EntryCount() { return fingerprint::Tdb().count; }
  static int32_t Grabs() { return fingerprint::fake::Current().grabCount; }

  StoreSandbox sandbox_;
  int64_t now_ = kClientNow;
  AccountKey bank_;
  uint32_t nonceCounter_ = 0;
};

}  // namespace kova::testing
