// The random pool: one driver cycle per 16 bytes, refilled when used up; and
// the safe fallback when the scanner cannot deliver.
#include "fingerprint/scanner/random_source.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "crypto/key_pair.h"
#include "fingerprint/engine_adapter/engine_adapter.h"
#include "fingerprint/scripted_driver.h"
#include "kova/kova.h"

namespace kova::testing {
namespace {

class RandomPool : public ::testing::Test {
 protected:
  void SetUp() override {
    Script() = DriverScript{};
    ASSERT_EQ(fingerprint::EngineStart(), 0);
    fingerprint::SetDriverForTesting(ScriptedDriver());
    fingerprint::ResetRandomPoolForTesting();
  }
  void TearDown() override {
    fingerprint::SetDriverForTesting(nullptr);
    fingerprint::ResetRandomPoolForTesting();
  }
};

TEST_F(RandomPool, OneDriverCyclePerSixteenBytes) {
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(fingerprint::NextRandomByte(), i);
    EXPECT_EQ(Script().inits, 1) << "byte " << i;
    EXPECT_EQ(Script().randoms, 1);
  }
  EXPECT_EQ(fingerprint::NextRandomByte(), 16);  // refilled from the next draw
  EXPECT_EQ(Script().inits, 2);
  EXPECT_EQ(Script().releases, 2);
}

TEST_F(RandomPool, TrueRandomExportTakesSixteenPoolBytes) {
  uint8_t out[16];
  ASSERT_EQ(KOVAAuthenticator_GetTrueRandom(out), KOVA_STATUS_OK);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(out[i], i);
  EXPECT_EQ(Script().randoms, 1);
  EXPECT_EQ(KOVAAuthenticator_GetTrueRandom(nullptr), KOVA_STATUS_BAD_REQUEST);
  EXPECT_EQ(Script().randoms, 1);
}

// The low bytes of the standard function seeded with the time around now:
// what the fallback must never hand out.
std::vector<std::vector<uint8_t>> TimeSeededSequences() {
  std::vector<std::vector<uint8_t>> sequences;
  const std::time_t now = std::time(nullptr);
  for (std::time_t t = now - 2; t <= now + 2; ++t) {
    std::srand(static_cast<unsigned>(t));
    std::vector<uint8_t> s;
    for (int i = 0; i < 16; ++i) s.push_back(static_cast<uint8_t>(std::rand() & 0xFF));
    sequences.push_back(s);
  }
  return sequences;
}

TEST_F(RandomPool, WithoutScannerBytesComeFromTheOsGeneratorOneAttemptEach) {
  Script().randomResult = FXISOSCAN_ERR_RANDOM;
  uint8_t a[16], b[16];
  ASSERT_EQ(KOVAAuthenticator_GetTrueRandom(a), KOVA_STATUS_OK);
  EXPECT_EQ(Script().randoms, 16);  // the scanner is asked again at every byte
  EXPECT_EQ(Script().releases, 16);
  ASSERT_EQ(KOVAAuthenticator_GetTrueRandom(b), KOVA_STATUS_OK);
  const std::vector<uint8_t> got(a, a + 16);
  EXPECT_NE(got, std::vector<uint8_t>(b, b + 16));
  EXPECT_NE(got, std::vector<uint8_t>(16, 0x01));  // not the failure fill
  for (const auto& predictable : TimeSeededSequences()) EXPECT_NE(got, predictable);
}

TEST_F(RandomPool, ScannerComingBackRefillsThePool) {
  Script().initResult = FXISOSCAN_ERR_DEVICE;
  fingerprint::NextRandomByte();
  fingerprint::NextRandomByte();
  EXPECT_EQ(Script().inits, 2);
  Script().initResult = 0;
  EXPECT_EQ(fingerprint::NextRandomByte(), 0);
  EXPECT_EQ(fingerprint::NextRandomByte(), 1);
  EXPECT_EQ(Script().inits, 3);
}

TEST_F(RandomPool, TestSourceReplacesEverything) {
  fingerprint::SetRandomByteSourceForTesting([] { return uint8_t{0x5A}; });
  EXPECT_EQ(fingerprint::NextRandomByte(), 0x5A);
  fingerprint::SetRandomByteSourceForTesting({});
  EXPECT_EQ(Script().inits, 0);
}

// Key generation re-seeds the standard pseudo-random function with the
// time; were any key byte drawn from it, two keys made within the same
// second would be equal. From the process's real source they never are.
TEST(ProcessRandomBytes, KeysFromTheRealSourceDiffer) {
  crypto::RandomByteSource& random = fingerprint::ProcessRandomBytes();
  fingerprint::SeedStandardPrng();
  crypto::RsaKeyPair first, second;
  ASSERT_EQ(first.Generate(1024, 0, random), 0);
  fingerprint::SeedStandardPrng();
  ASSERT_EQ(second.Generate(1024, 0, random), 0);
  EXPECT_NE(0, std::memcmp(first.privatePart, second.privatePart, 704));
  EXPECT_NE(0, std::memcmp(first.publicPart, second.publicPart, 162));

  crypto::RsaKeyPair secretA, secretB;
  ASSERT_EQ(secretA.Generate(0, 0, random), 0);
  ASSERT_EQ(secretB.Generate(0, 0, random), 0);
  EXPECT_NE(0, std::memcmp(secretA.publicPart, secretB.publicPart, 32));
}

}  // namespace
}  // namespace kova::testing
