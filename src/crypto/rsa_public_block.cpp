#include "crypto/bn.h"
#include "crypto/rsa_primitives.h"

namespace kova::crypto {

RsaCode RsaPublicBlock(uint8_t* output, uint32_t* outputLength, const uint8_t* input, uint32_t inputLength,
                       const RsaPublicKey& key) {
  const uint32_t blockLength = (key.bits + 7) / 8;
  if (blockLength > static_cast<uint32_t>(kRsaModulusBytes)) return RsaCode::kErrData;

  BnDigit x[kBnMaxDigits] = {};
  BnDigit n[kBnMaxDigits] = {};
  BnDigit e[kBnMaxDigits] = {};
  BnDigit y[kBnMaxDigits] = {};
  BnDecode(x, kBnMaxDigits, input, static_cast<int>(inputLength));
  BnDecode(n, kBnMaxDigits, key.modulus, kRsaModulusBytes);
  BnDecode(e, kBnMaxDigits, key.exponent, kRsaModulusBytes);
  const int nd = BnDigits(n, kBnMaxDigits);
  const int ed = BnDigits(e, kBnMaxDigits);

  // Over all digits, so that an input longer than the modulus is refused too;
  // a zero modulus refuses everything.
  if (nd == 0 || BnCmp(x, n, kBnMaxDigits) >= 0) return RsaCode::kErrData;

  BnModExp(y, x, e, ed, n, nd);
  *outputLength = blockLength;
  BnEncode(output, static_cast<int>(blockLength), y, nd);
  return RsaCode::kOk;
}

}  // namespace kova::crypto
