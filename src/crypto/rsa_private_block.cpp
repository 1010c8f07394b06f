// The private RSA operation through the Chinese remainder theorem (Garner):
//   mP = (x mod p)^dP mod p,  mQ = (x mod q)^dQ mod q,
//   y  = ((mP - mQ) * qInv mod p) * q + mQ.
// Not constant-time: exponentiation and division branch on secret digits.
#include "crypto/bn.h"
#include "crypto/rsa_primitives.h"
#include "crypto/secure_wipe.h"

namespace kova::crypto {

RsaCode RsaPrivateBlock(uint8_t* output, uint32_t* outputLength, const uint8_t* input, uint32_t inputLength,
                        const RsaPrivateKey& key) {
  const uint32_t blockLength = (key.bits + 7) / 8;
  if (blockLength > static_cast<uint32_t>(kRsaModulusBytes)) return RsaCode::kErrData;

  BnDigit x[kBnMaxDigits] = {};
  BnDigit n[kBnMaxDigits] = {};
  BnDigit p[kBnMaxDigits] = {};
  BnDigit q[kBnMaxDigits] = {};
  BnDigit dP[kBnMaxDigits] = {};
  BnDigit dQ[kBnMaxDigits] = {};
  BnDigit qInv[kBnMaxDigits] = {};
  BnDecode(x, kBnMaxDigits, input, static_cast<int>(inputLength));
  BnDecode(n, kBnMaxDigits, key.modulus, kRsaModulusBytes);
  BnDecode(p, kBnMaxDigits, key.prime[0], kRsaPrimeBytes);
  BnDecode(q, kBnMaxDigits, key.prime[1], kRsaPrimeBytes);
  BnDecode(dP, kBnMaxDigits, key.primeExponent[0], kRsaPrimeBytes);
  BnDecode(dQ, kBnMaxDigits, key.primeExponent[1], kRsaPrimeBytes);
  BnDecode(qInv, kBnMaxDigits, key.coefficient, kRsaPrimeBytes);
  const int nd = BnDigits(n, kBnMaxDigits);
  const int pd = BnDigits(p, kBnMaxDigits);

  RsaCode code = RsaCode::kOk;
  // A key without primes (damaged blob) cannot be used: the divisions below
  // need a non-zero p and q.
  if (nd == 0 || pd == 0 || BnIsZero(q, pd) || BnCmp(x, n, kBnMaxDigits) >= 0) {
    code = RsaCode::kErrData;
  } else {
    // x has at most nd digits, and nd >= pd for any consistent key; reducing
    // over max(xd, pd) digits gives the same remainders as over xd.
    int xd = BnDigits(x, kBnMaxDigits);
    if (xd < pd) xd = pd;

    BnDigit xP[kBnMaxDigits] = {};
    BnDigit xQ[kBnMaxDigits] = {};
    BnDigit mP[kBnMaxDigits] = {};
    BnDigit mQ[kBnMaxDigits] = {};
    BnDigit t[kBnMaxDoubleDigits] = {};
    BnDigit u[kBnMaxDoubleDigits] = {};
    BnMod(xP, x, xd, p, pd);
    BnMod(xQ, x, xd, q, pd);
    BnModExp(mP, xP, dP, pd, p, pd);
    BnAssignZero(mQ, nd);
    BnModExp(mQ, xQ, dQ, pd, q, pd);

    if (BnCmp(mP, mQ, pd) >= 0) {
      BnSub(t, mP, mQ, pd);
    } else {
      BnSub(t, mQ, mP, pd);
      BnSub(t, p, t, pd);
    }
    BnModMult(t, t, qInv, p, pd);
    BnMult(u, t, q, pd);  // fills 2 * pd digits, the rest stays 0
    BnAdd(u, u, mQ, nd);

    *outputLength = blockLength;
    BnEncode(output, static_cast<int>(blockLength), u, nd);

    SecureWipeObject(xP);
    SecureWipeObject(xQ);
    SecureWipeObject(mP);
    SecureWipeObject(mQ);
    SecureWipeObject(t);
    SecureWipeObject(u);
  }

  SecureWipeObject(x);
  SecureWipeObject(p);
  SecureWipeObject(q);
  SecureWipeObject(dP);
  SecureWipeObject(dQ);
  SecureWipeObject(qInv);
  return code;
}

}  // namespace kova::crypto
