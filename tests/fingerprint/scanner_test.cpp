// Scanner access: device information, the serial-number export and the
// 16-byte random draw, each one driver cycle, against a scripted driver.
#include "fingerprint/scanner/scanner.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "fingerprint/engine_adapter/engine_adapter.h"
#include "fingerprint/scripted_driver.h"
#include "kova/kova.h"

namespace kova::testing {
namespace {

// Each test starts from a fresh script and hands the scripted table to the scanner code. The
// counters run from the last assignment to Script(), so ExpectOneCycle holds for one scanner call
// after a reset; a test that makes a second call must reset the script or check the cycle before
// it.
class ScannerAccess : public ::testing::Test {
 protected:
  void SetUp() override {
    Script() = DriverScript{};
    ASSERT_EQ(fingerprint::EngineStart(), 0);
    fingerprint::SetDriverForTesting(ScriptedDriver());
  }
  // The scripted table is process-wide, so it is taken out again before another test looks for a
  // driver.
  void TearDown() override { fingerprint::SetDriverForTesting(nullptr); }
  void ExpectOneCycle() const {
    EXPECT_EQ(Script().inits, 1);
    EXPECT_EQ(Script().releases, 1);
  }
};

struct SerialCase {
  uint8_t serial[16];
  const char* text;
};

// Bytes print as two hex digits from index 15 down, and zero bytes at the low indexes are dropped,
// but at least eight bytes are printed. With 12 AB at indexes 2 and 3, bytes 15 to 2 give 28
// digits ending in AB12; an all-zero serial still gives 16 digits. A full serial gives 32, hence
// the 33-character buffer.
TEST_F(ScannerAccess, SerialNumbersPrintFromTheLastByteDown) {
  const SerialCase cases[] = {
      {{0x00, 0x00, 0x12, 0xAB}, "000000000000000000000000AB12"},
      {{0, 0, 0, 0, 0, 0, 0, 0, 0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE}, "FEDCBA9876543210"},
      {{}, "0000000000000000"},
      {{0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xA0}, "A00000000000000000000000000000" "01"},
      {{0, 0, 0, 0, 0, 0, 0, 0x07}, "000000000000000007"},
  };
  for (const auto& c : cases) {
    char text[33];
    fingerprint::FormatSerialNumber(c.serial, text);
    EXPECT_STREQ(text, c.text);
  }
}

TEST_F(ScannerAccess, DeviceInfoIsOneCycleAndCopiesTheRecord) {
  Script().serial[3] = 0x42;
  fingerprint::ScannerInfo info;
  ASSERT_EQ(fingerprint::ScannerDeviceInfo(&info), 0);
  ExpectOneCycle();
  EXPECT_EQ(info.serialNumber[3], 0x42);
  EXPECT_EQ(std::strlen(info.description), 31u);  // terminated even when the driver fills the field
}

TEST_F(ScannerAccess, DeviceInfoReportsTheDriverResultWhenTheScannerDoesNotOpen) {
  Script().initResult = FXISOSCAN_ERR_DEVICE;
  fingerprint::ScannerInfo info;
  // The expected code is not the init result: the failed init leaves the script closed, and its
  // device query then answers "not open".
  EXPECT_EQ(fingerprint::ScannerDeviceInfo(&info), FXISOSCAN_ERR_NOT_OPEN);
  ExpectOneCycle();
}

TEST_F(ScannerAccess, WithoutADriverNothingIsAsked) {
  fingerprint::SetDriverForTesting(nullptr);
  fingerprint::UnloadDriverForTesting();
  fingerprint::ScannerInfo info;
  EXPECT_EQ(fingerprint::ScannerDeviceInfo(&info), 20);
  uint8_t bytes[16];
  EXPECT_EQ(fingerprint::ScannerRandom16(bytes), 20);
  for (uint8_t b : bytes) EXPECT_EQ(b, 0x01);
}

TEST_F(ScannerAccess, Random16ResultsAndFailureFill) {
  uint8_t bytes[16];
  ASSERT_EQ(fingerprint::ScannerRandom16(bytes), 0);
  ExpectOneCycle();
  EXPECT_EQ(bytes[15], 15);

  // The reset returns the counters to 0, and the bytes still hold 0 to 15 from the first draw, so
  // the fill has to overwrite them.
  Script() = DriverScript{};
  Script().randomResult = FXISOSCAN_ERR_RANDOM;
  EXPECT_EQ(fingerprint::ScannerRandom16(bytes), FXISOSCAN_ERR_RANDOM);  // unchanged
  ExpectOneCycle();
  for (uint8_t b : bytes) EXPECT_EQ(b, 0x01);

  Script() = DriverScript{};
  Script().initResult = FXISOSCAN_ERR_DEVICE;
  // An init failure is shifted by 100, which keeps it apart from a failure of the draw, passed on
  // as it is above.
  EXPECT_EQ(fingerprint::ScannerRandom16(bytes), 100 + FXISOSCAN_ERR_DEVICE);
  ExpectOneCycle();  // released after the failed init too
  EXPECT_EQ(Script().randoms, 0);
  for (uint8_t b : bytes) EXPECT_EQ(b, 0x01);
}

TEST_F(ScannerAccess, SerialExportFormatsIntoTheBuffer) {
  const uint8_t serial[16] = {0x00, 0x00, 0x12, 0xAB};
  std::memcpy(Script().serial, serial, 16);
  char out[40];
  std::memset(out, '#', sizeof out);
  ASSERT_EQ(KOVAAuthenticator_GetScannerSN(out, 40), KOVA_STATUS_OK);
  EXPECT_STREQ(out, "000000000000000000000000AB12");
  EXPECT_EQ(out[39], '\0');  // the whole given size is cleared first
  // Checked before the second export, which would raise both counters to 2.
  ExpectOneCycle();

  // 28 digits into 17 bytes: cut to 16 and terminated, nothing beyond.
  std::memset(out, '#', sizeof out);
  // The first 16 of the 28 digits are zeros, so the cut loses the AB12 at the end.
  ASSERT_EQ(KOVAAuthenticator_GetScannerSN(out, 17), KOVA_STATUS_OK);
  EXPECT_EQ(std::string(out), "0000000000000000");
  EXPECT_EQ(out[17], '#');
}

TEST_F(ScannerAccess, SerialExportRefusesSmallOrMissingBuffers) {
  char out[40];
  std::memset(out, '#', sizeof out);
  // The shortest serial needs 16 digits and a terminator, so 16 bytes are refused, yet they are
  // cleared first.
  EXPECT_EQ(KOVAAuthenticator_GetScannerSN(out, 16), KOVA_STATUS_BAD_REQUEST);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(out[i], '\0');
  EXPECT_EQ(out[16], '#');

  // No size here may reach the clearing step: a negative value turned into an unsigned length
  // would be huge.
  for (int32_t size : {0, -1, -17, INT32_MIN}) {
    std::memset(out, '#', sizeof out);
    EXPECT_EQ(KOVAAuthenticator_GetScannerSN(out, size), KOVA_STATUS_BAD_REQUEST) << size;
    EXPECT_EQ(out[0], '#') << size;
  }
  EXPECT_EQ(KOVAAuthenticator_GetScannerSN(nullptr, 40), KOVA_STATUS_BAD_REQUEST);
}

TEST_F(ScannerAccess, SerialExportWithoutScannerIsNotFoundAndTouchesNothing) {
  // Init still succeeds here and only the query fails, so the release is still due.
  Script().deviceResult = FXISOSCAN_ERR_DEVICE;
  char out[40];
  std::memset(out, '#', sizeof out);
  EXPECT_EQ(KOVAAuthenticator_GetScannerSN(out, 40), KOVA_STATUS_NOT_FOUND);
  EXPECT_EQ(out[0], '#');
  ExpectOneCycle();
}

}  // namespace
}  // namespace kova::testing
