// Schoolbook multiplication and squaring.
//
// Both run column by column (product scanning): every digit product a[i]*b[j]
// of the schoolbook method is formed once and added into a three-digit
// accumulator for its column i + j, so the carry travels once per column
// instead of once per product.
#include <algorithm>

#include "crypto/bn.h"
#include "crypto/bn_internal.h"
#include "crypto/bn_montgomery_kernels.h"

namespace kova::crypto {
namespace bn_internal {
namespace {

// The column accumulator of the Montgomery product: low holds two digits,
// high counts the overflows of low (a column has at most 2 * kBnMaxDigits
// products, so it stays small).
using Accumulator = ColumnSum<BnDigit>;

}  // namespace

void MultDigits(BnDigit* result, const BnDigit* a, int an, const BnDigit* b, int bn) {
  if (an == 0 || bn == 0) return;
  Accumulator column;
  const int last = an + bn - 2;
  for (int k = 0; k <= last; ++k) {
    const int first = std::max(0, k - bn + 1);
    const int stop = std::min(k, an - 1);
#pragma GCC unroll 4
    for (int i = first; i <= stop; ++i) column.Add(static_cast<BnDouble>(a[i]) * b[k - i]);
    result[k] = column.Shift();
  }
  result[last + 1] = static_cast<BnDigit>(column.low);
}

void SquareDigits(BnDigit* result, const BnDigit* a, int n) {
  if (n == 0) return;
  BnDouble carry = 0;  // what the previous columns carry into this one
  for (int k = 0; k <= 2 * n - 2; ++k) {
    // Cross products a[i]*a[k-i] with i < k - i, summed once, then doubled.
    Accumulator cross;
    const int first = std::max(0, k - n + 1);
#pragma GCC unroll 4
    for (int i = first, j = k - first; i < j; ++i, --j) cross.Add(static_cast<BnDouble>(a[i]) * a[j]);
    BnDigit high = cross.high << 1 | static_cast<BnDigit>(cross.low >> 63);
    BnDouble low = cross.low << 1;
    if ((k & 1) == 0) {
      BnDouble square = static_cast<BnDouble>(a[k / 2]) * a[k / 2];
      low += square;
      high += low < square;
    }
    low += carry;
    high += low < carry;
    result[k] = static_cast<BnDigit>(low);
    carry = (low >> 32) | static_cast<BnDouble>(high) << 32;
  }
  result[2 * n - 1] = static_cast<BnDigit>(carry);
}

}  // namespace bn_internal

void BnMult(BnDigit* result, const BnDigit* a, const BnDigit* b, int digits) {
  if (digits <= 0 || digits > kBnMaxDigits) return;
  // Formed in a working array, so the result may be one of the inputs.
  BnDigit product[kBnMaxDoubleDigits] = {};
  const int an = BnDigits(a, digits);
  const int bn = BnDigits(b, digits);
  bn_internal::MultDigits(product, a, an, b, bn);
  BnAssign(result, product, 2 * digits);
}

}  // namespace kova::crypto
