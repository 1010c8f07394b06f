// The template database over the scripted engine: a clean database and
// script per test, and short ways to enrol and verify fingers.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "auth_file_util.h"
#include "fake_engine.h"
#include "fingerprint/capture/capture.h"
#include "fingerprint/operations/fingerprint_operations.h"
#include "fingerprint/matching/match_stages.h"
#include "fingerprint/template_db/template_database.h"
#include "fingerprint/template_db/template_db_file.h"

namespace kova::fingerprint::testing {

// Base of the database tests. The database behind Tdb() is shared by the whole process, so it is
// emptied both before and after each test, and no entry or scripted grab passes from one test to
// the next.
class ScriptedDatabase : public ::testing::Test {
 protected:
  void SetUp() override {
    fake::Reset();
    (void)EngineStart();
    (void)ClearDatabase();
    // Comes after the clear, so that a test sees only the changes it makes itself, whatever the
    // clear left in the flag.
    Tdb().dirty = 0;
  }
  void TearDown() override { (void)ClearDatabase(); }

  static fake::Grab Finger(uint32_t finger, int32_t quality = 80) {
    fake::Grab grab;
    grab.finger = finger;
    grab.quality = quality;
    return grab;
  }
  // Derived from the user number, so a test can tell whose payload came back: user 9 has 42 bytes
  // of value 9. Users 1792 apart, such as 1 and 1793, share one.
  static std::vector<uint8_t> PayloadOf(uint32_t user) {
    return std::vector<uint8_t>(40 + user % 7, static_cast<uint8_t>(user));
  }
  int32_t Enrol(uint32_t user, uint32_t server, uint32_t finger, const char* name = "Relying party") {
    // The grab must be queued before the call, which captures from the script.
    fake::Queue(Finger(finger));
    const std::vector<uint8_t> payload = PayloadOf(user);
    return FingerprintEnrol(user, server, name, payload.data(), static_cast<uint32_t>(payload.size()));
  }
  int32_t Verify(uint32_t user, uint32_t server, uint32_t finger, std::vector<uint8_t>* payload = nullptr) {
    fake::Queue(Finger(finger));
    std::vector<uint8_t> buffer(4000);
    uint32_t length = 0;
    const int32_t result = FingerprintVerify(user, server, buffer.data(), 4000, &length);
    // Copied on failure too; length starts at 0, so a call that sets none gives an empty payload.
    if (payload != nullptr) payload->assign(buffer.begin(), buffer.begin() + length);
    return result;
  }
  static IndexEntry MakeEntryForFile(uint32_t user, uint32_t server, uint32_t slot) {
    // Fields not set below stay zero, and the entry is not added to the index.
    IndexEntry entry{};
    entry.userId = user;
    entry.serverId = server;
    entry.slot = slot;
    entry.adaptationBudget = kInitialAdaptationBudget;
    return entry;
  }
  // Three users of two servers, enrolled and saved: the file's bytes.
  std::vector<uint8_t> ThreeUsersFile() {
    // EXPECT, as gtest's ASSERT macros cannot be used in a method that returns a value; later
    // steps run even if one fails.
    EXPECT_EQ(Enrol(1, 5, 21, "Bank"), 0);
    EXPECT_EQ(Enrol(2, 5, 22, "Bank"), 0);
    EXPECT_EQ(Enrol(3, 6, 23, "Shop"), 0);
    std::vector<uint8_t> file;
    EXPECT_EQ(TemplateDbEncode(TestKey(), &file, ScanRandom::kOperatingSystem), 0);
    return file;
  }
  // The finger the stored full template of a pair names.
  static uint32_t StoredFinger(uint32_t user, uint32_t server) {
    const int32_t p = FindEntry(user, server);
    // 0 stands for a missing entry and, below, for an unreadable template.
    if (p < 0) return 0;
    // FindEntry gives a position in the index; the template lies at that entry's slot, which may
    // be another number.
    const TemplateHandle& handle = Tdb().fullTemplates[Tdb().index[p].slot];
    std::vector<uint8_t> bytes(handle.size);
    if (HandleGetBytes(&handle, bytes.data()) != 0) return 0;
    return fake::FingerOfTemplate(bytes.data(), handle.size);
  }
};

}  // namespace kova::fingerprint::testing
