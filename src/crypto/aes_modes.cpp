// The block operations, ECB loops and CBC with their entry checks; each runs
// on the AES instructions where the processor has them (crypto/cpu_features.h)
// and on the portable table code otherwise.
#include <cstring>

#include "crypto/aes.h"
#include "crypto/aes_paths.h"
#include "crypto/cpu_features.h"

namespace kova::crypto {
namespace {

using namespace aes_internal;

// Length a multiple of 16, then input and output given. A length of 0 passes.
bool EntryChecks(const uint8_t* input, const uint8_t* output, uint32_t length) {
  return length % 16 == 0 && input != nullptr && output != nullptr;
}

void Xor16(uint8_t* out, const uint8_t* a, const uint8_t* b) {
  for (int i = 0; i < 16; ++i) out[i] = a[i] ^ b[i];
}

}  // namespace

void AesEncryptBlock(const AesContext* context, const uint8_t input[16], uint8_t output[16]) {
  if (UseAesInstructions())
    EncryptEcbInstructions(context, input, output, 1);
  else
    EncryptBlockPortable(context, input, output);
}

void AesDecryptBlock(const AesContext* context, const uint8_t input[16], uint8_t output[16]) {
  if (UseAesInstructions())
    DecryptEcbInstructions(context, input, output, 1);
  else
    DecryptBlockPortable(context, input, output);
}

int AesEncryptEcb(const AesContext* context, const uint8_t* input, uint8_t* output, uint32_t length) {
  if (!EntryChecks(input, output, length)) return 0;
  if (UseAesInstructions()) {
    EncryptEcbInstructions(context, input, output, length / 16);
    return 1;
  }
  for (uint32_t offset = 0; offset < length; offset += 16)
    EncryptBlockPortable(context, input + offset, output + offset);
  return 1;
}

int AesDecryptEcb(const AesContext* context, const uint8_t* input, uint8_t* output, uint32_t length) {
  if (!EntryChecks(input, output, length)) return 0;
  if (UseAesInstructions()) {
    DecryptEcbInstructions(context, input, output, length / 16);
    return 1;
  }
  for (uint32_t offset = 0; offset < length; offset += 16)
    DecryptBlockPortable(context, input + offset, output + offset);
  return 1;
}

int AesEncryptCbc(const AesContext* context, const uint8_t chain[16], const uint8_t* input, uint8_t* output,
                  uint32_t length) {
  if (!EntryChecks(input, output, length) || chain == nullptr) return 0;
  if (UseAesInstructions()) {
    EncryptCbcInstructions(context, chain, input, output, length / 16);
    return 1;
  }
  uint8_t block[16];
  std::memcpy(block, chain, 16);
  for (uint32_t offset = 0; offset < length; offset += 16) {
    Xor16(block, block, input + offset);
    EncryptBlockPortable(context, block, block);
    std::memcpy(output + offset, block, 16);
  }
  return 1;
}

int AesDecryptCbc(const AesContext* context, const uint8_t chain[16], const uint8_t* input, uint8_t* output,
                  uint32_t length) {
  if (!EntryChecks(input, output, length) || chain == nullptr) return 0;
  if (UseAesInstructions()) {
    DecryptCbcInstructions(context, chain, input, output, length / 16);
    return 1;
  }
  // The previous ciphertext block is kept aside, so the chain survives even
  // when a caller passes the same area for input and output.
  uint8_t previous[16], cipher[16], plain[16];
  std::memcpy(previous, chain, 16);
  for (uint32_t offset = 0; offset < length; offset += 16) {
    std::memcpy(cipher, input + offset, 16);
    DecryptBlockPortable(context, cipher, plain);
    Xor16(output + offset, plain, previous);
    std::memcpy(previous, cipher, 16);
  }
  return 1;
}

}  // namespace kova::crypto
