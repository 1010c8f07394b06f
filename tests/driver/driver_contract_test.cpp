// The virtual driver's contract as the library and the engine rely on it:
// states, device record, random bytes, language, and the results of a grab.
#include <cstring>
#include <fstream>
#include <vector>

#include "driver/driver_fixture.h"
#include "synth/image_io.h"
#include "synth/synth.h"

namespace kova::testing {
namespace {

// Keeps the outputs of the latest grab as members, so that tests can check them after the call
// returns. The driver itself is loaded once and shared by all tests; the base fixture releases the
// scanner after each one.
class DriverContract : public DriverSettingsTest {
 protected:
  // The base part runs first because it creates the scratch folder and the settings. A failed
  // assertion here keeps the test body from running, which would otherwise call through null
  // pointers.
  void SetUp() override {
    DriverSettingsTest::SetUp();
    ASSERT_NE(TheDriver().library, nullptr) << "driver not found beside the test program";
    ASSERT_NE(TheDriver().lastImage, nullptr);
  }
  // Size and quality are reset to values that show whether the driver wrote them. The image buffer
  // is not cleared and still holds the previous picture if a grab delivers nothing.
  int32_t Grab(int32_t minimum, const char* prompt = "Place your finger") {
    size_ = {0, 0};
    quality_ = -1;
    return TheDriver().grab(image_.data(), FXISOSCAN_MODE_VERIFY, minimum, &size_, prompt, &quality_, 6);
  }
  // Rows are packed without gaps, so the picture is the first width * height bytes of the buffer.
  // After a grab that left the size at zero the result is empty.
  std::vector<uint8_t> Pixels() const {
    return std::vector<uint8_t>(image_.begin(), image_.begin() + static_cast<size_t>(size_.width) * size_.height);
  }
  std::vector<uint8_t> image_ = std::vector<uint8_t>(FXISOSCAN_IMAGE_BUFFER_SIZE);
  FXISOSCAN_IMAGE_SIZE size_{};
  int32_t quality_ = -1;
};

// The fixture sets variables but does not open the scanner, so without a call to init() the driver
// is closed here.
TEST_F(DriverContract, ClosedScannerRefusesOperations) {
  const Driver& d = TheDriver();
  FXISOSCAN_DEVICE_INFO info;
  uint8_t bytes[16];
  EXPECT_EQ(d.deviceInfo(&info), FXISOSCAN_ERR_NOT_OPEN);
  EXPECT_EQ(d.random(bytes, 16), FXISOSCAN_ERR_NOT_OPEN);
  EXPECT_EQ(Grab(0), FXISOSCAN_ERR_NOT_OPEN);
  EXPECT_EQ(d.release(), FXISOSCAN_OK);  // harmless when closed
}

TEST_F(DriverContract, DeviceRecordCarriesTheConfiguredSerial) {
  Set("SERIAL", "000012AB000000000000000000000000");
  ASSERT_EQ(TheDriver().init(), FXISOSCAN_OK);
  FXISOSCAN_DEVICE_INFO info;
  // The zeros expected in the serial and the terminator of the description must come from the
  // driver, not from a buffer that happened to be zero.
  std::memset(&info, 0xCC, sizeof info);
  ASSERT_EQ(TheDriver().deviceInfo(&info), FXISOSCAN_OK);
  // The 32 hex digits are read in pairs from the left, so "000012AB" gives 00 00 12 AB. The twelve
  // elements not listed are zero.
  const uint8_t expected[16] = {0x00, 0x00, 0x12, 0xAB};
  EXPECT_EQ(std::memcmp(info.serialNumber, expected, 16), 0);
  EXPECT_NE(std::memchr(info.description, '\0', sizeof info.description), nullptr);
  EXPECT_EQ(TheDriver().deviceInfo(nullptr), FXISOSCAN_ERR_ARGUMENT);
}

TEST_F(DriverContract, SerialIsStableAndMalformedSettingKeepsTheDefault) {
  Set("SERIAL", "not hex");
  ASSERT_EQ(TheDriver().init(), FXISOSCAN_OK);
  FXISOSCAN_DEVICE_INFO a, b;
  ASSERT_EQ(TheDriver().deviceInfo(&a), FXISOSCAN_OK);
  // Closing and reopening between the two reads shows that the default serial does not change from
  // one opening to the next.
  TheDriver().release();
  ASSERT_EQ(TheDriver().init(), FXISOSCAN_OK);
  ASSERT_EQ(TheDriver().deviceInfo(&b), FXISOSCAN_OK);
  EXPECT_EQ(std::memcmp(a.serialNumber, b.serialNumber, 16), 0);
  const uint8_t zero[16] = {};
  EXPECT_NE(std::memcmp(a.serialNumber, zero, 16), 0);
}

TEST_F(DriverContract, RandomBytesDifferAndFailuresAreReported) {
  const Driver& d = TheDriver();
  ASSERT_EQ(d.init(), FXISOSCAN_OK);
  uint8_t a[16] = {}, b[16] = {};
  ASSERT_EQ(d.random(a, 16), FXISOSCAN_OK);
  ASSERT_EQ(d.random(b, 16), FXISOSCAN_OK);
  // Two honest draws of 16 bytes are equal by chance once in 2^128, so a match means repeated
  // output.
  EXPECT_NE(std::memcmp(a, b, 16), 0);
  EXPECT_EQ(d.random(nullptr, 16), FXISOSCAN_ERR_ARGUMENT);
  EXPECT_EQ(d.random(a, 0), FXISOSCAN_ERR_ARGUMENT);
  // The buffer holds only 16 bytes, so the driver has to refuse the length before it writes
  // anything.
  EXPECT_EQ(d.random(a, FXISOSCAN_MAX_RANDOM + 1), FXISOSCAN_ERR_ARGUMENT);
  d.release();
  Set("RANDOM_FAILS", "1");
  // Opening still succeeds with this setting; only the request for random bytes reports the
  // failure.
  ASSERT_EQ(d.init(), FXISOSCAN_OK);
  EXPECT_EQ(d.random(a, 16), FXISOSCAN_ERR_RANDOM);
}

TEST_F(DriverContract, UnpluggedScannerFailsToOpen) {
  Set("UNPLUGGED", "1");
  EXPECT_EQ(TheDriver().init(), FXISOSCAN_ERR_DEVICE);
  // A failed init() leaves the scanner closed, so a grab reports that state and not the device
  // error. Opening again works once the scanner is back.
  EXPECT_EQ(Grab(0), FXISOSCAN_ERR_NOT_OPEN);
  EXPECT_EQ(TheDriver().release(), FXISOSCAN_OK);
  Set("UNPLUGGED", "0");
  EXPECT_EQ(TheDriver().init(), FXISOSCAN_OK);
}

TEST_F(DriverContract, ScannerPulledOutWhileOpenGivesDeviceErrors) {
  ASSERT_EQ(TheDriver().init(), FXISOSCAN_OK);
  // Changed after init(), so the driver has to notice it during the calls that follow. The scanner
  // still counts as open, which is why they return the device error and not
  // FXISOSCAN_ERR_NOT_OPEN.
  Set("UNPLUGGED", "1");
  EXPECT_EQ(Grab(0), FXISOSCAN_ERR_DEVICE);
  EXPECT_EQ(quality_, -1);
  uint8_t bytes[16];
  EXPECT_EQ(TheDriver().random(bytes, 16), FXISOSCAN_ERR_DEVICE);
  FXISOSCAN_DEVICE_INFO info;
  EXPECT_EQ(TheDriver().deviceInfo(&info), FXISOSCAN_ERR_DEVICE);
  EXPECT_EQ(Status()["result"], "5");
}

TEST_F(DriverContract, SyntheticFingerDeliversItsImpressions) {
  Set("SOURCE", "synthetic:7/3");
  ASSERT_EQ(TheDriver().init(), FXISOSCAN_OK);
  ASSERT_EQ(Grab(0), FXISOSCAN_OK);
  // The setting names finger 7 and impression 3. Generating the same pair here must give identical
  // pixels, so the driver may not alter the picture on the way.
  const auto expected = synth::MakeImpression(7, 3);
  EXPECT_EQ(size_.width, expected.width);
  EXPECT_EQ(size_.height, expected.height);
  EXPECT_EQ(Pixels(), expected.pixels);
  EXPECT_GE(quality_, 0);
  EXPECT_LE(quality_, 100);
  EXPECT_EQ(Status()["origin"], "synthetic:7/3");
}

TEST_F(DriverContract, SyntheticFingerWithoutImpressionMovesOnEachGrab) {
  Set("SOURCE", "synthetic:12");
  ASSERT_EQ(TheDriver().init(), FXISOSCAN_OK);
  ASSERT_EQ(Grab(0), FXISOSCAN_OK);
  EXPECT_EQ(Status()["origin"], "synthetic:12/0");
  TheDriver().release();
  ASSERT_EQ(TheDriver().init(), FXISOSCAN_OK);  // the position outlives a cycle
  ASSERT_EQ(Grab(0), FXISOSCAN_OK);
  EXPECT_EQ(Status()["origin"], "synthetic:12/1");
  EXPECT_EQ(Pixels(), synth::MakeImpression(12, 1).pixels);
}

TEST_F(DriverContract, GoodSyntheticImpressionsPassATypicalMinimum) {
  Set("SOURCE", "synthetic:3");
  ASSERT_EQ(TheDriver().init(), FXISOSCAN_OK);
  int passed = 0;
  // The comparison adds 1 for each accepted grab. Up to two of the six impressions may fall below
  // the minimum of 40.
  for (int i = 0; i < 6; ++i) passed += Grab(40) == FXISOSCAN_OK;
  EXPECT_GE(passed, 4);
}

TEST_F(DriverContract, FileListIsDeliveredInOrderThenEnds) {
  const auto a = synth::MakeImpression(2, 0), b = synth::MakeImpression(2, 1);
  const auto pathA = (scratch_ / "a.pgm").string(), pathB = (scratch_ / "b.bmp").string();
  ASSERT_TRUE(synth::WriteImageFile(pathA, {a.width, a.height, a.pixels}));
  ASSERT_TRUE(synth::WriteImageFile(pathB, {b.width, b.height, b.pixels}));
  const auto missing = (scratch_ / "missing.pgm").string();
  // The missing file stands between the two readable ones, so the second grab has to step over it
  // to reach the second picture.
  Set("SOURCE", "files:" + pathA + ";" + missing + ";" + pathB);
  ASSERT_EQ(TheDriver().init(), FXISOSCAN_OK);
  ASSERT_EQ(Grab(0), FXISOSCAN_OK);
  EXPECT_EQ(Pixels(), a.pixels);
  ASSERT_EQ(Grab(0), FXISOSCAN_OK);  // the unreadable entry is passed over
  EXPECT_EQ(Pixels(), b.pixels);
  EXPECT_EQ(Grab(0), FXISOSCAN_NO_IMAGE);
  EXPECT_EQ(quality_, -1);  // outputs untouched
}

TEST_F(DriverContract, EmptySpoolEndsWithNoImageAfterTheTimeout) {
  const auto spool = scratch_ / "spool";
  std::filesystem::create_directories(spool);
  Set("SOURCE", "spool:" + spool.string());
  ASSERT_EQ(TheDriver().init(), FXISOSCAN_OK);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Grab(0), FXISOSCAN_NO_IMAGE);
  // The fixture sets the capture timeout to 150 ms; the lower bound of 100 leaves room for timer
  // differences.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));
  EXPECT_EQ(Status()["result"], "1");
}

TEST_F(DriverContract, SpoolGivesTheOldestImageAndConsumesIt) {
  const auto spool = scratch_ / "spool";
  std::filesystem::create_directories(spool);
  const auto older = synth::MakeImpression(4, 0), newer = synth::MakeImpression(4, 1);
  // The older picture gets the later name, so delivery in order of names would return the wrong
  // one.
  ASSERT_TRUE(synth::WriteImageFile((spool / "z.pgm").string(), {older.width, older.height, older.pixels}));
  ASSERT_TRUE(synth::WriteImageFile((spool / "a.pgm").string(), {newer.width, newer.height, newer.pixels}));
  // Files written one after the other may carry the same time, so the age difference is set
  // explicitly.
  std::filesystem::last_write_time(spool / "z.pgm",
                                   std::filesystem::last_write_time(spool / "a.pgm") - std::chrono::seconds(5));
  std::ofstream(spool / "notes.txt") << "not an image";
  std::ofstream(spool / "broken.pgm") << "P5 garbage";
  // At nine seconds older than a.pgm this is the oldest candidate. One grab must set it aside
  // under a new name and still deliver z.pgm.
  std::filesystem::last_write_time(spool / "broken.pgm",
                                   std::filesystem::last_write_time(spool / "a.pgm") - std::chrono::seconds(9));
  Set("SOURCE", "spool:" + spool.string());
  ASSERT_EQ(TheDriver().init(), FXISOSCAN_OK);
  ASSERT_EQ(Grab(0), FXISOSCAN_OK);
  EXPECT_EQ(Pixels(), older.pixels);
  EXPECT_FALSE(std::filesystem::exists(spool / "z.pgm"));
  EXPECT_TRUE(std::filesystem::exists(spool / "broken.pgm.rejected"));
  ASSERT_EQ(Grab(0), FXISOSCAN_OK);
  EXPECT_EQ(Pixels(), newer.pixels);
  // Only notes.txt and the rejected file remain, and neither counts as an image.
  EXPECT_EQ(Grab(0), FXISOSCAN_NO_IMAGE);
  EXPECT_TRUE(std::filesystem::exists(spool / "notes.txt"));
}

TEST_F(DriverContract, SpoolWaitsForAFileStillBeingWritten) {
  const auto spool = scratch_ / "spool";
  std::filesystem::create_directories(spool);
  const auto im = synth::MakeImpression(6, 0);
  auto bytes = synth::EncodePgm({im.width, im.height, im.pixels});
  const auto path = spool / "finger.pgm";
  {
    // The inner scope closes the stream, so the first half is on disk before the driver looks.
    std::ofstream half(path, std::ios::binary);
    half.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size() / 2));
  }
  Set("SOURCE", "spool:" + spool.string());
  ASSERT_EQ(TheDriver().init(), FXISOSCAN_OK);
  // The incomplete file makes this grab run into its timeout. Once the file is whole, the next
  // grab takes it under the same name.
  EXPECT_EQ(Grab(0), FXISOSCAN_NO_IMAGE);
  EXPECT_TRUE(std::filesystem::exists(path));  // not rejected while fresh
  {
    std::ofstream whole(path, std::ios::binary | std::ios::trunc);
    whole.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  ASSERT_EQ(Grab(0), FXISOSCAN_OK);
  EXPECT_EQ(Pixels(), im.pixels);
}

TEST_F(DriverContract, PoorImageAsksToGrabAgainAndStillDeliversIt) {
  // A uniform grey has no ridges, so its quality is 0 and falls below the minimum of 20.
  synth::GrayImage flat{300, 400, std::vector<uint8_t>(300 * 400, 200)};
  const auto path = (scratch_ / "flat.pgm").string();
  ASSERT_TRUE(synth::WriteImageFile(path, flat));
  Set("SOURCE", "files:" + path);
  ASSERT_EQ(TheDriver().init(), FXISOSCAN_OK);
  EXPECT_EQ(Grab(20), FXISOSCAN_GRAB_AGAIN);
  EXPECT_EQ(quality_, 0);
  EXPECT_EQ(size_.width, 300);
  std::vector<uint8_t> last(FXISOSCAN_IMAGE_BUFFER_SIZE);
  int32_t w = 0, h = 0;
  // The picture stays available after FXISOSCAN_GRAB_AGAIN, with its own size.
  ASSERT_EQ(TheDriver().lastImage(last.data(), &w, &h, FXISOSCAN_DPI), FXISOSCAN_OK);
  EXPECT_EQ(w, 300);
  EXPECT_EQ(h, 400);
  EXPECT_EQ(last[0], 200);
}

TEST_F(DriverContract, LargeImagesAreCutToTheSensorWindow) {
  synth::GrayImage big{FXISOSCAN_MAX_WIDTH + 100, 50, std::vector<uint8_t>((FXISOSCAN_MAX_WIDTH + 100) * 50)};
  // Only the first row carries the ramp. Cutting 100 columns evenly removes 50 on each side, so
  // the first pixel kept has the value 50; a cut from one side only would give 0 or 100.
  for (int x = 0; x < big.width; ++x) big.pixels[x] = static_cast<uint8_t>(x);
  const auto path = (scratch_ / "big.pgm").string();
  ASSERT_TRUE(synth::WriteImageFile(path, big));
  Set("SOURCE", "files:" + path);
  ASSERT_EQ(TheDriver().init(), FXISOSCAN_OK);
  Grab(0);
  EXPECT_EQ(size_.width, FXISOSCAN_MAX_WIDTH);
  EXPECT_EQ(size_.height, 50);
  EXPECT_EQ(image_[0], 50);  // centred cut
}

TEST_F(DriverContract, MisconfiguredSourceIsADeviceError) {
  for (const char* source : {"synthetic:x", "nowhere", "spool:", "files:"}) {
    Set("SOURCE", source);
    // A bad source does not stop the scanner from opening; the error appears at the grab. The
    // cases are a finger that is not a number, an unknown kind, and a spool and a file list
    // without a path.
    ASSERT_EQ(TheDriver().init(), FXISOSCAN_OK);
    EXPECT_EQ(Grab(0), FXISOSCAN_ERR_DEVICE) << source;
    TheDriver().release();
  }
}

TEST_F(DriverContract, BadGrabArgumentsAreRefused) {
  ASSERT_EQ(TheDriver().init(), FXISOSCAN_OK);
  int32_t q;
  FXISOSCAN_IMAGE_SIZE s;
  // Each call spoils one argument and keeps the others valid: the image, size and quality
  // pointers, then the mode, then a minimum above 100. Mode 8 is FXISOSCAN_MODE_VERIFY, as the
  // status file in the next test shows.
  EXPECT_EQ(TheDriver().grab(nullptr, 8, 0, &s, "", &q, 6), FXISOSCAN_ERR_ARGUMENT);
  EXPECT_EQ(TheDriver().grab(image_.data(), 8, 0, nullptr, "", &q, 6), FXISOSCAN_ERR_ARGUMENT);
  EXPECT_EQ(TheDriver().grab(image_.data(), 8, 0, &s, "", nullptr, 6), FXISOSCAN_ERR_ARGUMENT);
  EXPECT_EQ(TheDriver().grab(image_.data(), 5, 0, &s, "", &q, 6), FXISOSCAN_ERR_ARGUMENT);
  EXPECT_EQ(TheDriver().grab(image_.data(), 8, 101, &s, "", &q, 6), FXISOSCAN_ERR_ARGUMENT);
  int32_t w, h;
  EXPECT_EQ(TheDriver().lastImage(image_.data(), &w, &h, 250), FXISOSCAN_ERR_ARGUMENT);
}

TEST_F(DriverContract, PromptsAndLanguageAreRecorded) {
  Set("SOURCE", "synthetic:1/1");
  EXPECT_EQ(TheDriver().setLanguage(0), FXISOSCAN_OK);  // allowed while closed
  EXPECT_EQ(Status()["language"], "0");
  ASSERT_EQ(TheDriver().init(), FXISOSCAN_OK);
  TheDriver().setLanguage(1);
  Grab(0, "Server one");
  // The line break must be written as a backslash and an n, since both files hold one entry per
  // line.
  Grab(100, "Two\nlines");
  // The status describes the last grab only, while the prompt log keeps one line for each grab in
  // order.
  const auto status = Status();
  EXPECT_EQ(status.at("language"), "1");
  EXPECT_EQ(status.at("prompt"), "Two\\nlines");
  EXPECT_EQ(status.at("minimum_quality"), "100");
  EXPECT_EQ(status.at("mode"), "8");
  std::ifstream log(scratch_ / "fxISOscan-prompts.txt");
  std::string first, second;
  std::getline(log, first);
  std::getline(log, second);
  EXPECT_EQ(first, "Server one");
  EXPECT_EQ(second, "Two\\nlines");
}

TEST_F(DriverContract, SettingsFileBesideOrNamedIsReadAndEnvironmentWins) {
  const auto conf = scratch_ / "my.conf";
  std::ofstream(conf) << "# test\nserial = 0102030405060708090A0B0C0D0E0F10\nunplugged = 1\n";
  Set("CONFIG", conf.string());
  // SetUp() gave this variable the value 0, which would hide the 1 in the file. Set again below,
  // it wins over the file, while the serial still comes from there.
  Set("UNPLUGGED", nullptr);
  EXPECT_EQ(TheDriver().init(), FXISOSCAN_ERR_DEVICE);
  Set("UNPLUGGED", "0");
  ASSERT_EQ(TheDriver().init(), FXISOSCAN_OK);
  FXISOSCAN_DEVICE_INFO info;
  ASSERT_EQ(TheDriver().deviceInfo(&info), FXISOSCAN_OK);
  EXPECT_EQ(info.serialNumber[0], 0x01);
  EXPECT_EQ(info.serialNumber[15], 0x10);
}

}  // namespace
}  // namespace kova::testing

namespace kova::testing {
namespace {

// A copy of the driver in its own folder reads the settings file beside it.
TEST_F(DriverSettingsTest, SettingsFileBesideTheDriverIsRead) {
  std::string folder;
  ASSERT_TRUE(platform::HostExecutableFolder(&folder));
  const auto copy = scratch_ / platform::DriverFileName();
  std::filesystem::copy_file(platform::PathInFolder(folder, platform::DriverFileName()), copy);
  std::ofstream(scratch_ / "fxISOscan.conf") << "serial = A0000000000000000000000000000001\n";
  // The fixture points this variable at a file in the scratch folder; it has to be cleared before
  // the driver looks beside itself.
  Set("CONFIG", nullptr);
  // The copy is a library of its own with its own state, so its functions are looked up here and
  // not taken from TheDriver().
  platform::LibraryHandle library = platform::LoadLibraryByPath(copy.string());
  ASSERT_NE(library, nullptr);
  auto init = reinterpret_cast<FXISOSCAN_InitScanner_Fn>(platform::FindFunction(library, "FXISOSCAN_InitScanner"));
  auto info = reinterpret_cast<FXISOSCAN_GetActiveDeviceInfo_Fn>(
      platform::FindFunction(library, "FXISOSCAN_GetActiveDeviceInfo"));
  auto release =
      reinterpret_cast<FXISOSCAN_ReleaseScanner_Fn>(platform::FindFunction(library, "FXISOSCAN_ReleaseScanner"));
  ASSERT_EQ(init(), FXISOSCAN_OK);
  FXISOSCAN_DEVICE_INFO record{};
  ASSERT_EQ(info(&record), FXISOSCAN_OK);
  EXPECT_EQ(record.serialNumber[0], 0xA0);
  EXPECT_EQ(record.serialNumber[15], 0x01);
  release();
  // Closed before TearDown() deletes the scratch folder, because Windows does not delete a library
  // file that is still loaded.
  platform::CloseLibrary(library);
}

}  // namespace
}  // namespace kova::testing
