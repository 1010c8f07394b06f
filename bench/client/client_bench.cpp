// The client exports end to end over the real engine and the virtual
// scanner (synthetic finger 1 on every grab), in a store of 10 or 1,000
// enrolled users of one RSA account, and the steps they are made of. The
// scanner's finger is enrolled through CreateUser; the other users are
// generated fingers put straight into the tables and the template database.
#include <benchmark/benchmark.h>

#include "generated_fingers.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "api/client_checks.h"
#include "api/signed_request.h"
#include "common/clock.h"
#include "common/timestamp.h"
#include "engine/iso_record.h"
#include "fingerprint/capture/capture.h"
#include "fingerprint/matching/match_stages.h"
#include "fingerprint/operations/fingerprint_operations.h"
#include "fingerprint/scanner/random_source.h"
#include "fingerprint/template_db/template_database.h"
#include "kova/kova.h"
#include "platform/environment.h"
#include "project/project_state.h"

namespace kova {
namespace {

const uint8_t kProjectKey[16] = {1, 1, 2, 3, 5, 8, 13, 21, 34, 55, 89, 144, 233, 121, 98, 219};
constexpr uint32_t kAccountId = 1;

void Fail(const char* what) {
  std::fprintf(stderr, "setup failed: %s\n", what);
  std::abort();
}

// The relying server's side: the account key and signed requests.
struct Server {
  crypto::RsaKeyPair key;
  uint32_t counter = 0;

  Server() {
    if (key.Generate(KOVA_KEY_RSA_1024, DefaultExpiry(NowUtc()), fingerprint::ProcessRandomBytes()) != 0) Fail("key");
  }
  KeyBuffer Public() const {
    KeyBuffer buffer{};
    std::memcpy(buffer.data, key.publicPart, static_cast<size_t>(key.publicLength));
    buffer.length = key.publicLength;
    if (!FormatTimestamp(DefaultExpiry(NowUtc()), buffer.expiry)) Fail("expiry");
    return buffer;
  }
  ClientRequest Request(uint8_t op, const char* user) {
    ClientRequest request{};
    request.op = op;
    ++counter;
    for (int i = 0; i < 16; ++i) request.nonce[i] = static_cast<uint8_t>(counter * 31 + i * 17 + (counter >> 8) + 1);
    if (!FormatTimestamp(NowUtc(), request.timestamp)) Fail("time");
    std::strcpy(request.accountName, "bank");
    std::strcpy(request.userName, user);
    SignatureBuffer signature{};
    if (api::SignRequest(key, request, signature) != 0) Fail("sign");
    std::memcpy(request.signature, signature.signature, signature.length);
    request.signatureLength = signature.length;
    return request;
  }
};

Server& TheServer() {
  static Server server;
  return server;
}

void ProbeFromFinger(uint32_t seed) {
  if (!bench::ProbeFromFinger(seed)) Fail("probe");
}

std::string StoreRoot() {
  static const std::string root = [] {
    char pattern[] = "/tmp/kova-client-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr) Fail("folder");
    std::atexit([] { std::filesystem::remove_all(StoreRoot()); });
    return std::string(pattern);
  }();
  return root;
}

// A project named after the user count, open, with the scanner's finger
// enrolled as "finger" and users - 1 generated users; saved.
void OpenStore(uint32_t users) {
  static uint32_t opened = 0;
  if (opened == users) return;
  const std::string root = StoreRoot();
  for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"}) {
    platform::SetEnvironmentValue(name, root.c_str());
  }
  platform::SetEnvironmentValue("KOVA_TRACE_FILE", (root + "/trace.txt").c_str());
  platform::SetEnvironmentValue("FXISOSCAN_CONFIG", (root + "/none.conf").c_str());
  platform::SetEnvironmentValue("FXISOSCAN_SOURCE", "synthetic:1/0");
  const std::string project = "bench" + std::to_string(users);
  if (KOVAAuthenticator_OpenProject(project.c_str(), kProjectKey) != 0) Fail("open");
  if (KOVAAuthenticator_DeleteAllUsers() != 0) Fail("clear");

  Server& server = TheServer();
  ClientRequest request = server.Request(KOVA_OP_CREATE_USER, "finger");
  const KeyBuffer accountKey = server.Public();
  KeyBuffer userKey{};
  SignatureBuffer signature{};
  if (KOVAAuthenticator_CreateUser(&request, nullptr, nullptr, &accountKey, &userKey, &signature) != 0) Fail("enrol");
  const std::vector<uint8_t> payload(875, 0x42);  // the size of an RSA user key's serial form
  project::ProjectState& state = project::Project();
  for (uint32_t user = 2; user <= users; ++user) {
    ProbeFromFinger(user);
    if (fingerprint::AddEntry(user, kAccountId) != 0 ||
        fingerprint::SetPayload(fingerprint::Tdb().count - 1, payload.data(), 875) != 0) {
      Fail("entry");
    }
    project::UserKeyRecord record;
    std::snprintf(record.userName, sizeof record.userName, "user%u", user);
    record.userId = static_cast<int32_t>(user);
    record.serverKeyId = kAccountId;
    if (state.AppendUserKeyRecord(record) != 0) Fail("record");
  }
  if (state.SaveStore() != 0) Fail("save");
  // Use up the adaptation budget, so the verifications below are steady
  // state (no adaptation, nothing to save).
  for (int i = 0; i < 4; ++i) {
    ClientRequest verify = server.Request(KOVA_OP_IDENTITY_VERIFICATION, "finger");
    if (KOVAAuthenticator_IdentityVerification(&verify, nullptr, &signature) != 0) Fail("verify");
  }
  opened = users;
}

void BM_IdentityVerification(benchmark::State& state) {
  OpenStore(static_cast<uint32_t>(state.range(0)));
  SignatureBuffer signature{};
  for (auto _ : state) {
    state.PauseTiming();
    ClientRequest request = TheServer().Request(KOVA_OP_IDENTITY_VERIFICATION, "finger");
    state.ResumeTiming();
    if (KOVAAuthenticator_IdentityVerification(&request, nullptr, &signature) != 0) Fail("verify");
  }
}
BENCHMARK(BM_IdentityVerification)->Arg(10)->Arg(1000)->Unit(benchmark::kMillisecond);

// The request checks: form, age, lookup and the server's RSA signature.
void BM_VerifyStepRequestChecks(benchmark::State& state) {
  OpenStore(static_cast<uint32_t>(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    ClientRequest request = TheServer().Request(KOVA_OP_IDENTITY_VERIFICATION, "finger");
    state.ResumeTiming();
    api::AccountLookup account;
    if (api::CheckRequestFormAndTime(api::Op::kIdentityVerification, &request) != Status::kOk ||
        api::CheckAccountRequest(request, true, &account, nullptr) != Status::kOk) {
      Fail("checks");
    }
  }
}
BENCHMARK(BM_VerifyStepRequestChecks)->Arg(10)->Arg(1000)->Unit(benchmark::kMicrosecond);

// Grab, extraction and probe.
void BM_VerifyStepCapture(benchmark::State& state) {
  OpenStore(10);
  uint8_t quality = 0, qualityByte = 0, stat = 0;
  for (auto _ : state) {
    if (fingerprint::CaptureFinger("bank", false, 20, &quality, &qualityByte, &stat) != 0) Fail("capture");
  }
}
BENCHMARK(BM_VerifyStepCapture)->Unit(benchmark::kMillisecond);

// The one-to-one match against the user's full template.
void BM_VerifyStepMatch(benchmark::State& state) {
  OpenStore(static_cast<uint32_t>(state.range(0)));
  uint8_t quality = 0, qualityByte = 0, stat = 0;
  if (fingerprint::CaptureFinger("bank", false, 20, &quality, &qualityByte, &stat) != 0) Fail("capture");
  const int32_t position = fingerprint::FindEntry(1, kAccountId);
  int32_t score = 0;
  for (auto _ : state) {
    if (fingerprint::MatchFull(position, &score) != 0) Fail("match");
  }
  state.counters["score"] = score;
}
BENCHMARK(BM_VerifyStepMatch)->Arg(10)->Arg(1000)->Unit(benchmark::kMicrosecond);

// Loading the released key and signing with it.
void BM_VerifyStepSign(benchmark::State& state) {
  OpenStore(10);
  const int32_t position = fingerprint::FindEntry(1, kAccountId);
  const std::vector<uint8_t> payload = fingerprint::Tdb().payloads[fingerprint::Tdb().index[position].slot].bytes;
  ClientRequest request = TheServer().Request(KOVA_OP_IDENTITY_VERIFICATION, "finger");
  SignatureBuffer signature{};
  for (auto _ : state) {
    crypto::RsaKeyPair key;
    key.expectedSignatureLength = 128;
    if (!api::LoadStoredKey(payload.data(), static_cast<uint32_t>(payload.size()), &key) ||
        !api::SignRequestInto(key, request, &signature)) {
      Fail("sign");
    }
  }
}
BENCHMARK(BM_VerifyStepSign)->Unit(benchmark::kMicrosecond);

// The save a verification makes after it adapted the templates: the
// template database with its threshold recomputation (the key tables are
// unchanged, so .srv and .usr are not written again).
void BM_SaveAfterAdaptation(benchmark::State& state) {
  OpenStore(static_cast<uint32_t>(state.range(0)));
  for (auto _ : state) {
    fingerprint::Tdb().dirty = 1;
    fingerprint::Tdb().lowerThreshold = 0;  // as after an adaptation
    if (!api::SaveIfChanged()) Fail("save");
  }
}
BENCHMARK(BM_SaveAfterAdaptation)->Arg(10)->Arg(1000)->Unit(benchmark::kMillisecond);

// CreateUser of one more user: checks, key generation, capture, the new
// entry's scan against the account, signing and the save. The user is
// taken out again between iterations, untimed.
void BM_CreateUser(benchmark::State& state) {
  OpenStore(static_cast<uint32_t>(state.range(0)));
  const KeyBuffer accountKey = TheServer().Public();
  project::ProjectState& project = project::Project();
  for (auto _ : state) {
    state.PauseTiming();
    ClientRequest request = TheServer().Request(KOVA_OP_CREATE_USER, "newcomer");
    KeyBuffer userKey{};
    SignatureBuffer signature{};
    state.ResumeTiming();
    if (KOVAAuthenticator_CreateUser(&request, nullptr, nullptr, &accountKey, &userKey, &signature) != 0) {
      Fail("create");
    }
    state.PauseTiming();
    project::UserKeyRecord added;
    if (project.FindUserKeyRecord("newcomer", kAccountId, &added) != 0 ||
        fingerprint::FingerprintDelete(static_cast<uint32_t>(added.userId), kAccountId) != 0 ||
        project.RemoveUserKeyRecord(added) != 0) {
      Fail("remove");
    }
    state.ResumeTiming();
  }
}
BENCHMARK(BM_CreateUser)->Arg(10)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_CreateUserStepKeyGeneration(benchmark::State& state) {
  for (auto _ : state) {
    crypto::RsaKeyPair key;
    if (key.Generate(KOVA_KEY_RSA_1024, DefaultExpiry(NowUtc()), fingerprint::ProcessRandomBytes()) != 0) Fail("key");
  }
}
BENCHMARK(BM_CreateUserStepKeyGeneration)->Unit(benchmark::kMillisecond);

// StartSearch (with its capture) and every SearchNext until 404.
void BM_SearchAmong1000Users(benchmark::State& state) {
  OpenStore(1000);
  int named = 0;
  for (auto _ : state) {
    state.PauseTiming();
    ClientRequest request = TheServer().Request(KOVA_OP_START_SEARCH, "");
    state.ResumeTiming();
    if (KOVAAuthenticator_StartSearch(&request, nullptr) != 0) Fail("start");
    char name[65];
    SignatureBuffer signature{};
    named = 0;
    while (KOVAAuthenticator_SearchNext(name, sizeof name, &signature) == 0) ++named;
  }
  state.counters["named"] = named;
}
BENCHMARK(BM_SearchAmong1000Users)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kova

BENCHMARK_MAIN();
