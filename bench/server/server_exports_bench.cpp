// Every server export against a project whose one account holds 10, 1,000,
// 10,000 or 100,000 users. The lookups (Sign, CheckClientSignature,
// GetExpirationDays) are measured for the first and the last user; the
// changing exports include the save of their table file (.usr or .srv),
// flushed to the disk, that makes each change durable before it answers.
//
// The store lives in a temporary folder (XDG_DATA_HOME and XDG_CONFIG_HOME
// are pointed there); the project is opened with the engine start and the
// driver check stubbed out, as the tests do.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "api/open_project.h"
#include "kova/kova.h"
#include "project/project_state.h"

namespace {

using kova::project::Project;

const uint8_t kKey[16] = {0x62, 0x65, 0x6e};

bool HostFolder(std::string* folder) {
  *folder = "bench";
  return true;
}
bool Genuine(const std::string&) { return true; }
int32_t EngineStarted() { return 0; }
int32_t Random(uint8_t* out) {
  for (int i = 0; i < 16; ++i) out[i] = static_cast<uint8_t>(0x40 + i);
  return 0;
}

std::string UserName(int64_t i) { return "user" + std::to_string(i); }

KeyBuffer SecretKey(int64_t i) {
  KeyBuffer key{};
  key.length = 32;
  std::memset(key.data, static_cast<int>(i & 0xff), 32);
  return key;
}

// Opens a fresh project holding `users` users of account "bank" (a shared
// secret account, so that the lookups, not RSA, are what is measured).
void PrepareProject(int64_t users) {
  static const std::filesystem::path root = [] {
    std::filesystem::path folder = std::filesystem::temp_directory_path() / "kova-server-bench";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    setenv("XDG_DATA_HOME", (folder / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (folder / "config").c_str(), 1);
    setenv("XDG_STATE_HOME", (folder / "state").c_str(), 1);
    static const kova::api::OpenProjectServices services = {&HostFolder, &Genuine, &EngineStarted, &Random};
    kova::api::SetOpenProjectServicesForTesting(&services);
    return folder;
  }();
  std::filesystem::remove_all(root / "data");
  const std::string name = "bench" + std::to_string(users);
  if (KOVAAuthenticator_OpenProject(name.c_str(), kKey) != 0) std::abort();
  KeyBuffer account{};
  if (KOVA_Server_CreateNewKey("bank", KOVA_KEY_SHARED_SECRET, nullptr, &account) != 0) std::abort();
  kova::project::ServerKeyRecord bank;
  if (Project().FindServerKeyRecord("bank", &bank) != 0) std::abort();
  // Filled in memory and saved once; StoreUserKey per user would save each time.
  for (int64_t i = 0; i < users; ++i) {
    kova::project::UserKeyRecord user;
    std::strcpy(user.userName, UserName(i).c_str());
    user.serverKeyId = bank.id;
    user.userId = static_cast<int32_t>(i + 1);
    const KeyBuffer key = SecretKey(i);
    user.keyLength = static_cast<uint16_t>(key.length);
    std::memcpy(user.key, key.data, 32);
    if (Project().AppendUserKeyRecord(user) != 0) std::abort();
  }
  if (Project().SaveTable(kova::project::StoreTable::kUserKeys) != 0) std::abort();
}

ClientRequest RequestFor(int64_t user) {
  ClientRequest request{};
  request.op = 2;
  std::strcpy(request.timestamp, "2025-03-10T08:00:00.000Z");
  std::strcpy(request.accountName, "bank");
  std::strcpy(request.userName, UserName(user).c_str());
  return request;
}

// The user a lookup asks for: range(1) 0 the first stored, 1 the last.
int64_t Probed(const benchmark::State& state) { return state.range(1) == 0 ? 0 : state.range(0) - 1; }

void BM_RSA_Sign(benchmark::State& state) {
  PrepareProject(state.range(0));
  ClientRequest request = RequestFor(Probed(state));
  for (auto _ : state) {
    if (KOVA_Server_RSA_Sign(&request) != 0) state.SkipWithError("sign failed");
  }
}

void BM_RSA_CheckClientSignature(benchmark::State& state) {
  PrepareProject(state.range(0));
  const int64_t user = Probed(state);
  ClientRequest request = RequestFor(user);
  SignatureBuffer signature{};
  signature.length = 32;
  std::memcpy(signature.signature, SecretKey(user).data, 32);
  for (auto _ : state) {
    if (KOVA_Server_RSA_CheckClientSignature(&request, &signature) != 0) state.SkipWithError("check failed");
  }
}

void BM_GetExpirationDays(benchmark::State& state) {
  PrepareProject(state.range(0));
  const std::string user = UserName(Probed(state));
  int32_t serverDays = 0, userDays = 0;
  for (auto _ : state) {
    if (KOVA_Server_GetExpirationDays("bank", user.c_str(), &serverDays, &userDays) != 0) {
      state.SkipWithError("expiration failed");
    }
  }
}

// A new user stored (and saved); between iterations, untimed, it is taken
// out of memory again so the table keeps its size.
void BM_StoreUserKey(benchmark::State& state) {
  PrepareProject(state.range(0));
  const KeyBuffer key = SecretKey(7);
  for (auto _ : state) {
    if (KOVA_Server_StoreUserKey("bank", "newcomer", &key) != 0) state.SkipWithError("store failed");
    state.PauseTiming();
    kova::project::ServerKeyRecord bank;
    kova::project::UserKeyRecord user;
    if (Project().FindServerKeyRecord("bank", &bank) != 0 ||
        Project().FindUserKeyRecord("newcomer", static_cast<uint32_t>(bank.id), &user) != 0 ||
        Project().RemoveUserKeyRecord(user) != 0) {
      state.SkipWithError("undo failed");
    }
    state.ResumeTiming();
  }
}

// The first or the last user deleted (and saved); put back untimed.
void BM_DeleteUserKey(benchmark::State& state) {
  PrepareProject(state.range(0));
  const std::string name = UserName(Probed(state));
  for (auto _ : state) {
    kova::project::ServerKeyRecord bank;
    kova::project::UserKeyRecord user;
    state.PauseTiming();
    if (Project().FindServerKeyRecord("bank", &bank) != 0 ||
        Project().FindUserKeyRecord(name.c_str(), static_cast<uint32_t>(bank.id), &user) != 0) {
      state.SkipWithError("lookup failed");
    }
    state.ResumeTiming();
    if (KOVA_Server_DeleteUserKey("bank", name.c_str()) != 0) state.SkipWithError("delete failed");
    state.PauseTiming();
    uint32_t position = state.range(1) == 0 ? 0 : Project().userKeyCount;
    if (Project().InsertUserKeyRecordAt(position, user) != 0) state.SkipWithError("undo failed");
    // Lookups after the undo find their index rebuilt, as after a failed save.
    if (Project().FindUserKeyRecord(name.c_str(), static_cast<uint32_t>(bank.id), &user) != 0) {
      state.SkipWithError("undo lost the user");
    }
    state.ResumeTiming();
  }
}

// The account's key re-created (and the .srv saved).
void BM_CreateNewKey(benchmark::State& state) {
  PrepareProject(state.range(0));
  KeyBuffer out{};
  for (auto _ : state) {
    if (KOVA_Server_CreateNewKey("bank", KOVA_KEY_SHARED_SECRET, nullptr, &out) != 0) {
      state.SkipWithError("create failed");
    }
  }
}

void Sizes(benchmark::internal::Benchmark* b) {
  for (int64_t users : {10, 1000, 10000, 100000}) {
    for (int64_t last : {0, 1}) b->Args({users, last});
  }
  b->ArgNames({"users", "last"});
}

void SizesOnly(benchmark::internal::Benchmark* b) {
  for (int64_t users : {10, 1000, 10000, 100000}) b->Args({users, 0});
  b->ArgNames({"users", ""});
}

BENCHMARK(BM_RSA_Sign)->Apply(SizesOnly);
BENCHMARK(BM_RSA_CheckClientSignature)->Apply(Sizes);
BENCHMARK(BM_GetExpirationDays)->Apply(Sizes);
BENCHMARK(BM_StoreUserKey)->Apply(SizesOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeleteUserKey)->Apply(Sizes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CreateNewKey)->Apply(SizesOnly)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
