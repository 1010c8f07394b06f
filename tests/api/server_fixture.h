// An open project in a fresh sandbox and a fixed clock for the server export
// tests: the changing exports save into that project's store.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>

#include "api/open_project.h"
#include "common/clock.h"
#include "kova/kova.h"
#include "open_project_support.h"
#include "project/project_state.h"
#include "support/store_sandbox.h"

namespace kova::testing {

// 2025-03-10T08:00:00Z.
inline constexpr int64_t kFixedNow = 1741593600;

inline constexpr uint8_t kServerProjectKey[16] = {0x51, 0x52, 0x53};

class ServerExportsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetProjectForTesting();
    FakeServices::Install();
    SetClockForTesting([] { return kFixedNow; });
    ASSERT_EQ(ToInt(api::OpenProject(sandbox.projectName.c_str(), kServerProjectKey, api::OpenMode::kExplicit)),
              KOVA_STATUS_OK);
  }
  void TearDown() override {
    SetClockForTesting({});
    api::SetOpenProjectServicesForTesting(nullptr);
    ResetProjectForTesting();
  }

  // The project as its store files hold it now.
  std::unique_ptr<project::ProjectState> Stored() const {
    auto stored = std::make_unique<project::ProjectState>();
    EXPECT_EQ(stored->LoadStore(sandbox.projectName.c_str(), kServerProjectKey), 0);
    return stored;
  }

  static ClientRequest Request(uint8_t op, const char* account, const char* user) {
    ClientRequest request{};
    request.op = op;
    for (int i = 0; i < 16; ++i) request.nonce[i] = static_cast<uint8_t>(0x30 + i * 7);
    std::strcpy(request.timestamp, "2025-03-10T08:00:00.000Z");
    std::strcpy(request.accountName, account);
    std::strcpy(request.userName, user);
    return request;
  }

  static KeyBuffer NewKey(const char* account, int32_t bits, const char* expiry = nullptr) {
    KeyBuffer key{};
    EXPECT_EQ(KOVA_Server_CreateNewKey(account, bits, expiry, &key), KOVA_STATUS_OK);
    return key;
  }

  StoreSandbox sandbox;
};

}  // namespace kova::testing
