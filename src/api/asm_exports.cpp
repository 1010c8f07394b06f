// The authenticator-specific module entry points (cdecl): thin calls onto
// the one process-wide module.
#include "api/asm_module.h"
#include "api/export_guard.h"
#include "kova/kova.h"

using kova::api::AsmModule;
using kova::api::Guarded;

namespace {
// Constant-initialised: no constructor runs at load time.
constinit AsmModule asmModule;
}  // namespace

extern "C" {

KOVA_API int32_t KOVA_CDECL asmInit(void* listener) noexcept {
  return Guarded([&] { return asmModule.Init(listener); });
}

KOVA_API int32_t KOVA_CDECL asmProcess(const AsmJsonData* input) noexcept {
  return Guarded([&] { return AsmModule::Process(input); });
}

KOVA_API int32_t KOVA_CDECL asmUninit(void) noexcept {
  return Guarded([] { return asmModule.Uninit(); });
}

}  // extern "C"
