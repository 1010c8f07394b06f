// CPUID on both targets (the instructions exist in 32-bit mode too) and the
// setting that forces the portable code. XMM state is always enabled by the
// operating systems we run on, and none of these paths uses AVX state, so no
// XGETBV check is needed.
#include "crypto/cpu_features.h"

#include <cpuid.h>

#include "common/settings.h"

namespace kova::crypto {
namespace {

CpuFeatures Detect() {
  CpuFeatures features;
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) return features;
  features.sse2 = (edx & bit_SSE2) != 0;
  features.ssse3 = (ecx & bit_SSSE3) != 0;
  features.sse41 = (ecx & bit_SSE4_1) != 0;
  features.aes = (ecx & bit_AES) != 0;
  if (__get_cpuid_max(0, nullptr) >= 7) {
    __cpuid_count(7, 0, eax, ebx, ecx, edx);
    features.sha = (ebx & bit_SHA) != 0;
    features.bmi2 = (ebx & bit_BMI2) != 0;
    features.adx = (ebx & bit_ADX) != 0;
  }
  return features;
}

}  // namespace

const CpuFeatures& ProcessorFeatures() {
  static const CpuFeatures features = Detect();
  return features;
}

bool PortableCryptoForced() {
  static const bool forced = GetSetting("portable_crypto", "0") == "1";
  return forced;
}

bool UseAesInstructions() {
  static const bool use = !PortableCryptoForced() && ProcessorFeatures().aes && ProcessorFeatures().ssse3;
  return use;
}

bool UseShaInstructions() {
  static const bool use = !PortableCryptoForced() && ProcessorFeatures().sha && ProcessorFeatures().ssse3 &&
                          ProcessorFeatures().sse41;
  return use;
}

}  // namespace kova::crypto
