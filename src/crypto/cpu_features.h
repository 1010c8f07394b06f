// Which instruction paths of the cryptography may run on this processor.
//
// The portable code is the reference and the fallback everywhere; the AES and
// SHA instruction paths run only where CPUID reports the instructions, and
// never when the installation setting `portable_crypto` is 1 (environment:
// KOVA_PORTABLE_CRYPTO=1), so both paths can be tested on one machine. Both
// are decided once per process.
#pragma once

namespace kova::crypto {

// What CPUID reports, whatever the setting says. The big-number arithmetic
// asks for SSE2 and AVX2 itself (crypto/bn_internal.h), with the setting.
struct CpuFeatures {
  bool sse2 = false;
  bool ssse3 = false;
  bool sse41 = false;
  bool aes = false;   // AESENC, AESDEC and their last-round forms
  bool sha = false;   // SHA256RNDS2, SHA256MSG1, SHA256MSG2
  bool avx2 = false;  // and the operating system saves the YMM registers
  bool bmi2 = false;  // MULX
  bool adx = false;   // ADCX, ADOX
};
const CpuFeatures& ProcessorFeatures();

// True when the setting `portable_crypto` asks for the portable code only.
bool PortableCryptoForced();

// The decisions the cryptography follows (processor and setting together).
bool UseAesInstructions();  // AES and SSSE3
bool UseShaInstructions();  // SHA, SSSE3 and SSE4.1

}  // namespace kova::crypto
