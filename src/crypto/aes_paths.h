// The two implementations behind the AES operations of crypto/aes.h; internal
// to aes_*.cpp and the tests that compare them.
//
// The portable table code is the reference. The instruction path (AES-NI)
// uses the same round keys: the encryption keys as they are, the decryption
// keys of the equivalent inverse cipher as AESDEC expects them, each word
// byte-swapped on loading. Call it only when ProcessorFeatures() reports AES
// and SSSE3. Lengths are in whole blocks; the entry checks are the callers'.
#pragma once

#include <cstdint>

#include "crypto/aes.h"

namespace kova::crypto::aes_internal {

void EncryptBlockPortable(const AesContext* context, const uint8_t input[16], uint8_t output[16]);
void DecryptBlockPortable(const AesContext* context, const uint8_t input[16], uint8_t output[16]);

// The chaining value is read, never written. CBC decryption keeps each
// ciphertext block before its output is written, so input == output works.
void EncryptEcbInstructions(const AesContext* context, const uint8_t* input, uint8_t* output, uint32_t blocks);
void DecryptEcbInstructions(const AesContext* context, const uint8_t* input, uint8_t* output, uint32_t blocks);
void EncryptCbcInstructions(const AesContext* context, const uint8_t chain[16], const uint8_t* input,
                            uint8_t* output, uint32_t blocks);
void DecryptCbcInstructions(const AesContext* context, const uint8_t chain[16], const uint8_t* input,
                            uint8_t* output, uint32_t blocks);

}  // namespace kova::crypto::aes_internal
