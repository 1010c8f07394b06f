// The authenticator-specific module: the description record, its buffer and
// the three operations.
#include "api/asm_module.h"

#include <algorithm>
#include <cstring>

#include "platform/platform.h"

namespace kova::api {
namespace {

void Show(const char* text, const char* caption) { platform::CurrentPlatform().ShowMessage(text, caption); }

// The listener is reached through its table as raw words, never through a
// C++ class with virtual functions: compilers disagree on where a class's
// entries sit (a virtual destructor takes one slot in one ABI and two in
// another), while the host's table is fixed.
void CallListener(void* listener, AsmJsonData* description) {
  AsmListenerOperation const* table = *static_cast<AsmListenerOperation const* const*>(listener);
  table[1](listener, 0, description);
}

}  // namespace

AsmResult AsmModule::Init(void* listener) {
  description_ = AsmJsonData{0, nullptr};
  std::memcpy(textBuffer_, kAuthenticatorDescription, sizeof kAuthenticatorDescription);
  description_.text = textBuffer_;
  description_.length = kAuthenticatorDescriptionLength;
  Show(textBuffer_, kAsmInitCaption);
  if (listener != nullptr) CallListener(listener, &description_);
  return AsmResult::kOk;
}

AsmResult AsmModule::Process(const AsmJsonData* input) {
  if (input == nullptr || input->length <= 0 || input->text == nullptr) {
    Show(kAsmEmptyInputText, kAsmProcessCaption);
    return AsmResult::kEmptyInput;
  }
  // Only the characters the record counts are read, never a byte past them.
  char shown[kAsmTextBufferSize + 1];
  size_t length = std::min(static_cast<size_t>(input->length), kAsmTextBufferSize);
  std::memcpy(shown, input->text, length);
  shown[length] = '\0';
  Show(shown, kAsmProcessCaption);
  return AsmResult::kOk;
}

AsmResult AsmModule::Uninit() {
  description_ = AsmJsonData{0, nullptr};
  Show(textBuffer_, kAsmUninitCaption);
  return AsmResult::kOk;
}

}  // namespace kova::api
