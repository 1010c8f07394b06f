// Eight threads call every server export, OpenProject and a client export
// that reads the tables (GetNumAccounts) at once. The one
// lock of the exports makes them run one at a time: every call answers as it
// would alone, and the store ends holding what the threads left. Built with
// ThreadSanitizer too (preset native-tsan), where any data race fails it.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "api/open_project_support.h"
#include "api/open_project.h"
#include "kova/kova.h"
#include "project/project_state.h"
#include "support/store_sandbox.h"

namespace kova::testing {
namespace {

constexpr int kThreads = 8;
constexpr int kRounds = 12;
const uint8_t kKey[16] = {0x74, 0x68, 0x72};

ClientRequest RequestFor(const std::string& account, const std::string& user) {
  ClientRequest request{};
  request.op = 2;
  std::strcpy(request.timestamp, "2025-03-10T08:00:00.000Z");
  std::strcpy(request.accountName, account.c_str());
  std::strcpy(request.userName, user.c_str());
  return request;
}

// One thread's work; returns the number of calls that did not answer as
// they would alone.
int Work(int thread, const std::string& project) {
  int wrong = 0;
  auto expect = [&wrong](int32_t got, int32_t want) { wrong += got != want; };
  const std::string account = "acct" + std::to_string(thread);
  KeyBuffer created{};
  // One thread makes an RSA account too, so a signature is computed while
  // the others wait.
  expect(KOVA_Server_CreateNewKey(account.c_str(), thread == 0 ? KOVA_KEY_RSA_1024 : KOVA_KEY_SHARED_SECRET,
                                  nullptr, &created),
         KOVA_STATUS_OK);
  for (int round = 0; round < kRounds; ++round) {
    const std::string user = "u" + std::to_string(round);
    KeyBuffer userKey{};
    userKey.length = 32;
    std::memset(userKey.data, thread * 16 + round, 32);
    expect(KOVA_Server_StoreUserKey(account.c_str(), user.c_str(), &userKey), KOVA_STATUS_OK);

    ClientRequest request = RequestFor(account, user);
    expect(KOVA_Server_RSA_Sign(&request), KOVA_STATUS_OK);
    SignatureBuffer signature{};
    std::memcpy(signature.signature, userKey.data, 32);
    signature.length = 32;
    expect(KOVA_Server_RSA_CheckClientSignature(&request, &signature), KOVA_STATUS_OK);
    int32_t serverDays = 0, userDays = 0;
    expect(KOVA_Server_GetExpirationDays(account.c_str(), user.c_str(), &serverDays, &userDays), KOVA_STATUS_OK);
    wrong += serverDays < 36000 || userDays != serverDays;

    if (round % 4 == 3) {
      expect(KOVAAuthenticator_OpenProject(project.c_str(), kKey), KOVA_STATUS_OK);
    }
    // A client export that reads the tables while the others change them.
    uint32_t users = 0;
    expect(KOVAAuthenticator_GetNumAccounts(&users), KOVA_STATUS_OK);
    if (round % 2 == 1) expect(KOVA_Server_DeleteUserKey(account.c_str(), user.c_str()), KOVA_STATUS_OK);
  }
  return wrong;
}

TEST(Threads, EveryExportAnswersAsAloneWhileEightThreadsCallThemAtOnce) {
  StoreSandbox sandbox;
  ResetProjectForTesting();
  FakeServices::Install();
  ASSERT_EQ(KOVAAuthenticator_OpenProject(sandbox.projectName.c_str(), kKey), KOVA_STATUS_OK);

  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &wrong, &sandbox] { wrong += Work(t, sandbox.projectName); });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);

  // Every thread's account and the users of its even rounds are in the store.
  project::ProjectState stored;
  ASSERT_EQ(stored.LoadStore(sandbox.projectName.c_str(), kKey), 0);
  EXPECT_EQ(stored.serverKeyCount, static_cast<uint32_t>(kThreads));
  EXPECT_EQ(stored.userKeyCount, static_cast<uint32_t>(kThreads * kRounds / 2));
  for (int t = 0; t < kThreads; ++t) {
    project::ServerKeyRecord account;
    ASSERT_EQ(stored.FindServerKeyRecord(("acct" + std::to_string(t)).c_str(), &account), 0);
    for (int round = 0; round < kRounds; ++round) {
      project::UserKeyRecord user;
      const bool found =
          stored.FindUserKeyRecord(("u" + std::to_string(round)).c_str(), static_cast<uint32_t>(account.id), &user) == 0;
      EXPECT_EQ(found, round % 2 == 0) << t << "/" << round;
    }
  }
  api::SetOpenProjectServicesForTesting(nullptr);
  ResetProjectForTesting();
}

}  // namespace
}  // namespace kova::testing
