// Helpers for tests of the template database: a clean database per test and
// entries placed directly into the index.
#pragma once

#include <gtest/gtest.h>

#include "fingerprint/engine_adapter/engine_adapter.h"
#include "fingerprint/template_db/template_database.h"

namespace kova::fingerprint::testing {

class CleanDatabase : public ::testing::Test {
 protected:
  void SetUp() override {
    (void)EngineStart();
    (void)ClearDatabase();
    Tdb().dirty = 0;
  }
  void TearDown() override { (void)ClearDatabase(); }
};

inline IndexEntry MakeEntry(uint32_t userId, uint32_t serverId, uint32_t slot, uint8_t imageStat = 0,
                            uint8_t qualityByte = 0) {
  IndexEntry entry{};
  entry.userId = userId;
  entry.serverId = serverId;
  entry.slot = slot;
  entry.imageStat = imageStat;
  entry.qualityByte = qualityByte;
  entry.adaptationBudget = kInitialAdaptationBudget;
  return entry;
}

// Whether the engine's handles can be created (not with the interim adapter).
inline bool HandlesWork() {
  TemplateHandle handle{};
  if (HandleInit(&handle) != 0) return false;
  (void)HandleRelease(&handle);
  return true;
}

}  // namespace kova::fingerprint::testing
