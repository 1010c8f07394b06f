// A fresh project state and a fixed clock for the server export tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "common/clock.h"
#include "kova/kova.h"
#include "project/project_state.h"

namespace kova::testing {

// 2025-03-10T08:00:00Z.
inline constexpr int64_t kFixedNow = 1741593600;

class ServerExportsTest : public ::testing::Test {
 protected:
  static void ResetProject() {
    project::ProjectState fresh;
    project::Project().Swap(fresh);
  }
  void SetUp() override {
    ResetProject();
    SetClockForTesting([] { return kFixedNow; });
  }
  void TearDown() override {
    SetClockForTesting({});
    ResetProject();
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
};

}  // namespace kova::testing
