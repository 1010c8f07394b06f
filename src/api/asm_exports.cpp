// The authenticator-specific module entry points. Not yet built.
#include "kova/kova.h"

extern "C" {

KOVA_API int32_t KOVA_CDECL asmInit(void*) noexcept { return 0; }
KOVA_API int32_t KOVA_CDECL asmProcess(const AsmJsonData*) noexcept { return 1; }
KOVA_API int32_t KOVA_CDECL asmUninit(void) noexcept { return 0; }

}  // extern "C"
