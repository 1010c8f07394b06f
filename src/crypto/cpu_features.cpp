// CPUID on both targets (the instructions exist in 32-bit mode too) and the
// setting that forces the portable code. XMM state is always enabled by the
// operating systems we run on; YMM state (AVX2) only where XGETBV says so.
#include "crypto/cpu_features.h"

#include <cpuid.h>

#include "common/settings.h"

namespace kova::crypto {
namespace {

// Whether the operating system saves the XMM and YMM registers (XCR0 bits 1
// and 2); XGETBV exists only where CPUID reports OSXSAVE.
bool OsSavesYmm(unsigned leaf1Ecx) {
  if ((leaf1Ecx & bit_OSXSAVE) == 0) return false;
  unsigned low = 0, high = 0;
  __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
  return (low & 6u) == 6u;
}

CpuFeatures Detect() {
  CpuFeatures features;
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) return features;
  features.sse2 = (edx & bit_SSE2) != 0;
  features.ssse3 = (ecx & bit_SSSE3) != 0;
  features.sse41 = (ecx & bit_SSE4_1) != 0;
  features.aes = (ecx & bit_AES) != 0;
  const bool ymm = OsSavesYmm(ecx);
  if (__get_cpuid_max(0, nullptr) >= 7) {
    __cpuid_count(7, 0, eax, ebx, ecx, edx);
    features.avx2 = ymm && (ebx & bit_AVX2) != 0;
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
