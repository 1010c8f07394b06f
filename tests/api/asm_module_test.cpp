// The authenticator-specific module: the fixed description, the messages it
// shows, and how much of an input text it reads.
#include "api/asm_module.h"

#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "crypto/crypto_test_util.h"
#include "crypto/sha256.h"
#include "kova/kova.h"
#include "platform/platform.h"
#include "support/guard_page.h"

namespace kova::api {
namespace {

// Written out here on its own: the blanks after "UAFV1TLV"," (10), after
// "matcherProtection=1," (2), after "attachmentHint=2|4|0x80," (9) and
// before "=" of tcDisplayContentType belong to the text.
const std::string kExpectedDescription = std::string("{authenticatorIndex=\"1\", asmVersion=\"1.2\", ") +
    "isUserEnrolled=\"false\", hasSettings=\"false\", aaid=\"0x0001&0x0002\", assertionScheme=\"UAFV1TLV\"," +
    std::string(10, ' ') + "authenticationAlgorithm=8, attestationTypes={0x3E07}, userVerification=2, " +
    "keyProtection=1, matcherProtection=1," + std::string(2, ' ') + "attachmentHint=2|4|0x80," +
    std::string(9, ' ') + "isSecondFactorOnly=\"false\", isRoamingAuthenticator=\"true\", " +
    "supportedExtensionIDs={}, tcDisplay=2, tcDisplayContentType =\"text/plain\"}";
const char kExpectedDescriptionSha256[] = "0c235a6b37a460eaf74d8fb54d7eec950e1372f345d94eb7c4103ebe9cf79d76";

using Message = std::pair<std::string, std::string>;  // text, caption

// Records every message box instead of showing it.
class RecordingPlatform : public platform::PlatformWrapper {
 public:
  // The base class is built first and wraps the platform in use at that moment; only then does the
  // recorder install itself. So calls it doesn't override have the earlier platform to go to, not
  // the recorder itself.
  RecordingPlatform() : PlatformWrapper(&platform::CurrentPlatform()) {
    previous_ = platform::SetPlatformForTesting(this);
  }
  // Puts back what the constructor replaced, so two recorders alive at once must be destroyed in
  // reverse order of creation.
  ~RecordingPlatform() override { platform::SetPlatformForTesting(previous_); }
  // Both strings are copied up to their NUL, so a recorded message stays as shown even if the
  // module later changes its buffer.
  void ShowMessage(const char* text, const char* caption) override { messages.emplace_back(text, caption); }

  std::vector<Message> messages;

 private:
  platform::Platform* previous_;
};

// The digest covers exactly length bytes, without the terminator, and comes back as hex to compare
// with the constant above.
std::string Sha256Hex(const char* text, size_t length) {
  uint8_t digest[32];
  crypto::Sha256(reinterpret_cast<const uint8_t*>(text), static_cast<uint32_t>(length), digest);
  return crypto::test::ToHex(digest, sizeof digest);
}

class AsmModuleTest : public ::testing::Test {
 protected:
  // Declared before module_, so the recorder is installed before the module is built and removed
  // only after the module is gone.
  RecordingPlatform platform_;
  std::unique_ptr<AsmModule> module_ = std::make_unique<AsmModule>();
};

TEST_F(AsmModuleTest, InitPublishesAndShowsTheFixedDescription) {
  // Checks the expected text itself first: a miscounted run of blanks fails here and not as a
  // puzzling mismatch below.
  ASSERT_EQ(kExpectedDescription.size(), 426u);
  EXPECT_EQ(ToInt(module_->Init(nullptr)), 0);

  const AsmJsonData& record = module_->description();
  // Fatal checks, because the lines below read 427 bytes through the pointer.
  ASSERT_EQ(record.length, 426);
  ASSERT_NE(record.text, nullptr);
  EXPECT_EQ(std::string(record.text, 426), kExpectedDescription);
  // The terminator is present but not counted in length.
  EXPECT_EQ(record.text[426], '\0');
  // A second check that doesn't rest on the literal above: the same slip made in both copies of
  // the text would still change the digest.
  EXPECT_EQ(Sha256Hex(record.text, 426), kExpectedDescriptionSha256);
  EXPECT_EQ(platform_.messages, (std::vector<Message>{{kExpectedDescription, "DEBUG asmInit"}}));
}

TEST_F(AsmModuleTest, UninitBeforeInitShowsAnEmptyText) {
  EXPECT_EQ(ToInt(module_->Uninit()), 0);
  EXPECT_EQ(module_->description().length, 0);
  EXPECT_EQ(module_->description().text, nullptr);
  EXPECT_EQ(platform_.messages, (std::vector<Message>{{"", "DEBUG asmUninit"}}));
}

// The second Uninit finds text already null and still shows the full description, so the message
// is taken from the module's buffer and not from the record.
TEST_F(AsmModuleTest, UninitEmptiesTheRecordAndTheBufferKeepsTheText) {
  EXPECT_EQ(ToInt(module_->Init(nullptr)), 0);
  EXPECT_EQ(ToInt(module_->Uninit()), 0);
  EXPECT_EQ(module_->description().length, 0);
  EXPECT_EQ(module_->description().text, nullptr);
  EXPECT_EQ(ToInt(module_->Uninit()), 0);
  ASSERT_EQ(platform_.messages.size(), 3u);
  EXPECT_EQ(platform_.messages[1], Message(kExpectedDescription, "DEBUG asmUninit"));
  EXPECT_EQ(platform_.messages[2], Message(kExpectedDescription, "DEBUG asmUninit"));
}

TEST_F(AsmModuleTest, ProcessWithoutInputShowsEmptyInput) {
  char text[] = "abc";
  // Zero, negative and most negative lengths with a valid text, then a positive length with no
  // text: each counts as no input.
  const AsmJsonData none[] = {{0, text}, {-1, text}, {INT_MIN, text}, {5, nullptr}};
  EXPECT_EQ(ToInt(AsmModule::Process(nullptr)), 1);
  for (const AsmJsonData& input : none) {
    EXPECT_EQ(ToInt(AsmModule::Process(&input)), 1) << "length " << input.length;
  }
  // Five messages: one for the null pointer and one for each of the four records.
  EXPECT_EQ(platform_.messages, std::vector<Message>(5, {"EMPTY INPUT", "DEBUG asmProcess"}));
}

// The text carries no terminator: only the counted characters are read and
// shown, whether the next byte is unreadable or simply not NUL.
TEST_F(AsmModuleTest, ProcessShowsTheCountedCharactersOnly) {
  testing::GuardPageBytes atPageEnd(5);
  ASSERT_NE(atPageEnd.data(), nullptr);
  atPageEnd.Fill("hello");
  char followed[] = "hello world";
  // The third case counts fewer characters than the text holds: 1 of "hello world" gives "h".
  const AsmJsonData inputs[] = {{5, atPageEnd.data()}, {5, followed}, {1, followed}};
  const char* expected[] = {"hello", "hello", "h"};
  for (size_t i = 0; i < 3; ++i) {
    platform_.messages.clear();
    EXPECT_EQ(ToInt(AsmModule::Process(&inputs[i])), 0);
    EXPECT_EQ(platform_.messages, (std::vector<Message>{{expected[i], "DEBUG asmProcess"}})) << "case " << i;
  }
}

TEST_F(AsmModuleTest, ProcessShowsAtMostTenKibibytes) {
  constexpr size_t kCap = 10 * 1024;
  // The buffer holds exactly 10240 bytes, so reading one byte past the cap touches the guard page.
  testing::GuardPageBytes atPageEnd(kCap);
  ASSERT_NE(atPageEnd.data(), nullptr);
  std::string pattern(kCap, '\0');
  // A repeating alphabet rather than one letter, so a shifted or partly copied text shows; the
  // last byte, index 10239, is 'v' (10239 % 26 = 21).
  for (size_t i = 0; i < kCap; ++i) pattern[i] = static_cast<char>('a' + i % 26);
  atPageEnd.Fill(pattern.c_str());
  // At the cap, one past it, and a length where adding 1 for a terminator would overflow. Too long
  // an input is cut, not refused: the result stays 0.
  for (int32_t length : {int32_t{kCap}, int32_t{kCap + 1}, INT_MAX}) {
    platform_.messages.clear();
    AsmJsonData input{length, atPageEnd.data()};
    EXPECT_EQ(ToInt(AsmModule::Process(&input)), 0);
    ASSERT_EQ(platform_.messages.size(), 1u);
    EXPECT_EQ(platform_.messages[0].first, pattern) << "length " << length;
  }
}

// The exports run on the one module of the process.
TEST_F(AsmModuleTest, ExportsAnswerWithTheirResults) {
  char text[] = "{}";
  AsmJsonData input{2, text};
  // These calls bypass module_, yet the recorder sees their messages because the installed
  // platform is shared by the whole process.
  EXPECT_EQ(asmInit(nullptr), 0);
  EXPECT_EQ(asmProcess(&input), 0);
  EXPECT_EQ(asmProcess(nullptr), 1);
  EXPECT_EQ(asmUninit(), 0);
  EXPECT_EQ(platform_.messages, (std::vector<Message>{{kExpectedDescription, "DEBUG asmInit"},
                                                       {"{}", "DEBUG asmProcess"},
                                                       {"EMPTY INPUT", "DEBUG asmProcess"},
                                                       {kExpectedDescription, "DEBUG asmUninit"}}));
}

}  // namespace
}  // namespace kova::api
