// The authenticator-specific module behind asmInit, asmProcess and
// asmUninit: diagnostic placeholders that publish a fixed authenticator
// description and show what they are given in message boxes. They touch
// neither the project state nor the scanner nor the store.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kova/kova.h"

namespace kova::api {

// Results of the entry points (not export statuses).
enum class [[nodiscard]] AsmResult : int32_t {
  kOk = 0,
  kEmptyInput = 1,  // asmProcess without input
};
constexpr int32_t ToInt(AsmResult r) { return static_cast<int32_t>(r); }

// The fixed authenticator description, 426 characters; its runs of blanks
// and the blank before "=" of tcDisplayContentType are part of it.
inline constexpr char kAuthenticatorDescription[] =
    "{authenticatorIndex=\"1\", asmVersion=\"1.2\", isUserEnrolled=\"false\", hasSettings=\"false\", "
    "aaid=\"0x0001&0x0002\", assertionScheme=\"UAFV1TLV\",          authenticationAlgorithm=8, "
    "attestationTypes={0x3E07}, userVerification=2, keyProtection=1, matcherProtection=1,  "
    "attachmentHint=2|4|0x80,         isSecondFactorOnly=\"false\", isRoamingAuthenticator=\"true\", "
    "supportedExtensionIDs={}, tcDisplay=2, tcDisplayContentType =\"text/plain\"}";
inline constexpr int32_t kAuthenticatorDescriptionLength = 426;
static_assert(sizeof kAuthenticatorDescription == kAuthenticatorDescriptionLength + 1);

// The text buffer that receives the description, and the most of an input
// text that asmProcess shows.
inline constexpr size_t kAsmTextBufferSize = 10 * 1024;

inline constexpr char kAsmInitCaption[] = "DEBUG asmInit";
inline constexpr char kAsmProcessCaption[] = "DEBUG asmProcess";
inline constexpr char kAsmUninitCaption[] = "DEBUG asmUninit";
inline constexpr char kAsmEmptyInputText[] = "EMPTY INPUT";

// The module data: the description record and its text buffer. The exports
// use one process-wide instance; tests make their own. Each operation shows
// its message box through the platform layer and returns once it is closed.
class AsmModule {
 public:
  constexpr AsmModule() = default;
  AsmModule(const AsmModule&) = delete;
  AsmModule& operator=(const AsmModule&) = delete;

  // Copies the description into the buffer, publishes it in the record,
  // shows it and, when listener is not null, calls the second operation of
  // its table with 0 and the record's address (AsmListenerOperation).
  AsmResult Init(void* listener);
  // Shows a terminated copy of the first input->length characters of
  // input->text, at most kAsmTextBufferSize of them: the text carries no
  // terminator and the message box reads up to one. "EMPTY INPUT" and
  // kEmptyInput when input is null, its length not positive or its text null.
  static AsmResult Process(const AsmJsonData* input);
  // Empties the record and shows the buffer: the description, or an empty
  // text before any Init. The buffer keeps the description.
  AsmResult Uninit();

  const AsmJsonData& description() const { return description_; }

 private:
  AsmJsonData description_{0, nullptr};
  char textBuffer_[kAsmTextBufferSize]{};
};

}  // namespace kova::api
