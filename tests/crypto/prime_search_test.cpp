/*
 * Checks the prime search from its parts up to the whole: the probable-prime test against known
 * values and trial division, the condition that ties a prime to a public exponent, then the search
 * over a range. Numbers are arrays of 32-bit digits, least significant first, passed with their
 * digit count. The searches draw from a RandomState filled from a fixed seed, so a failing seed
 * can be replayed.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "crypto/bn.h"
#include "crypto/rsa_keys.h"
#include "seeded_random.h"

namespace kova::crypto {
namespace {

// Feeds 256 bytes in one update, the amount a fresh state needs before it gives output. The same
// seed gives the same state, which the replay test depends on.
RandomState SeededState(uint64_t seed) {
  testing::SeededBytes source(seed);
  uint8_t bytes[256];
  for (auto& byte : bytes) byte = source();
  RandomState state;
  RandomInit(&state);
  RandomUpdate(&state, bytes, sizeof(bytes));
  return state;
}

bool IsPrimeByTrialDivision(uint32_t value) {
  if (value < 2) return false;
  // The square must fit 32 bits for the loop to end properly; the values tested here stay at or
  // below 900000.
  for (uint32_t d = 2; d * d <= value; ++d) {
    if (value % d == 0) return false;
  }
  return true;
}

TEST(ProbablePrime, SmallValues) {
  struct Case {
    BnDigit value;
    bool expected;
  };
  // 3, 5, 7 and 11 must count as prime although each divides itself, while 9, 15, 25, 49 and 121
  // are products of just these primes.
  const Case cases[] = {
      {3, true},     {5, true},     {7, true},      {11, true},  {13, true},   {9, false},
      {15, false},   {25, false},   {49, false},    {121, false}, {65537, true},
      {1387, true},  // 19 * 73: no factor up to 11 and a base-2 Fermat liar
      {2047, true},  // 23 * 89, another base-2 pseudoprime the test lets through
      {221, false},  // 13 * 17: caught by Fermat
      {4294967291u, true},
  };
  for (const auto& c : cases) {
    BnDigit candidate[1] = {c.value};
    EXPECT_EQ(ProbablePrime(candidate, 1), c.expected) << c.value;
  }
}

TEST(ProbablePrime, AgreesWithTrialDivisionApartFromFermatLiars) {
  // Base-2 pseudoprimes below 3000 without a factor up to 11.
  const std::vector<uint32_t> liars = {1387, 2047, 2701};
  // Liars with a small factor are not excused: 341 = 11 * 31 fools the base-2 Fermat test too, but
  // its factor 11 must get it refused.
  for (uint32_t value = 13; value < 3000; value += 2) {
    BnDigit candidate[1] = {value};
    const bool liar = std::find(liars.begin(), liars.end(), value) != liars.end();
    EXPECT_EQ(ProbablePrime(candidate, 1), IsPrimeByTrialDivision(value) || liar) << value;
  }
}

TEST(ProbablePrime, MultiDigitComposite) {
  // 4294967291 * 4294967279: no factor up to 11, fails Fermat.
  BnDigit value[2] = {0x00000055u, 0xFFFFFFEAu};
  EXPECT_FALSE(ProbablePrime(value, 2));
  // 2^61 - 1 is prime (and 2 digits).
  BnDigit mersenne[2] = {0xFFFFFFFFu, 0x1FFFFFFFu};
  EXPECT_TRUE(ProbablePrime(mersenne, 2));
  // 3 in two digits is no longer the small prime itself: it divides by 3.
  BnDigit three[2] = {3, 0};
  EXPECT_FALSE(ProbablePrime(three, 2));
}

// The exponent suits when it shares no factor with prime - 1, since only then does it have an
// inverse there. For exponent 3, 7 fails (6 = 2 * 3) and 11 passes (10 = 2 * 5). The first number
// is not itself tested for primality: 131075 is a multiple of 5.
TEST(PrimeSuitsExponent, GcdOfPrimeMinusOne) {
  struct Case {
    BnDigit prime;
    BnDigit exponent;
    bool expected;
  };
  const Case cases[] = {
      {7, 3, false},  {11, 3, true}, {13, 3, false}, {17, 3, true},
      {65539, 65537, true}, {131075, 65537, false},  // 131074 = 2 * 65537
  };
  for (const auto& c : cases) {
    BnDigit prime[2] = {c.prime, 0};
    EXPECT_EQ(PrimeSuitsExponent(prime, 2, c.exponent), c.expected) << c.prime << " / " << c.exponent;
  }
}

TEST(GeneratePrime, FindsPrimesInRangeAndReplays) {
  for (uint64_t seed = 1; seed <= 20; ++seed) {
    RandomState state = SeededState(seed);
    // Each search advances its state, so the replay needs a second one built from the same seed.
    RandomState again = SeededState(seed);
    BnDigit low[1] = {1000}, high[1] = {5000}, step[1] = {2};
    BnDigit prime[1] = {0}, replay[1] = {0};
    ASSERT_EQ(GeneratePrime(prime, low, high, step, 1, &state), RsaCode::kOk);
    ASSERT_EQ(GeneratePrime(replay, low, high, step, 1, &again), RsaCode::kOk);
    EXPECT_EQ(prime[0], replay[0]);
    EXPECT_GE(prime[0], 1000u);
    EXPECT_LE(prime[0], 5000u);
    EXPECT_EQ(prime[0] % 2, 1u);
    BnDigit candidate[1] = {prime[0]};
    EXPECT_TRUE(ProbablePrime(candidate, 1));
  }
}

TEST(GeneratePrime, HonoursTheStep) {
  RandomState state = SeededState(5);
  // Candidates are 1 modulo the step, so a step of 6 rules out multiples of 2 and 3; the first one
  // in this range is 100003 = 6 * 16667 + 1.
  BnDigit low[1] = {100000}, high[1] = {900000}, step[1] = {6};
  BnDigit prime[1] = {0};
  ASSERT_EQ(GeneratePrime(prime, low, high, step, 1, &state), RsaCode::kOk);
  EXPECT_EQ(prime[0] % 6, 1u);
  EXPECT_TRUE(IsPrimeByTrialDivision(prime[0]));
}

TEST(GeneratePrime, RunningPastTheRangeIsErrData) {
  // Only 25 and 27 lie in [24, 28]; neither is prime.
  for (uint64_t seed = 1; seed <= 8; ++seed) {
    RandomState state = SeededState(seed);
    BnDigit low[1] = {24}, high[1] = {28}, step[1] = {2};
    BnDigit prime[1] = {0xDEAD};
    EXPECT_EQ(GeneratePrime(prime, low, high, step, 1, &state), RsaCode::kErrData);
    EXPECT_EQ(prime[0], 0xDEADu) << "no result written";
  }
}

TEST(GeneratePrime, UnseededStateNeedsRandom) {
  RandomState state;
  // Init alone leaves all 256 seed bytes outstanding, so the search must report that instead of
  // drawing.
  RandomInit(&state);
  BnDigit low[1] = {1000}, high[1] = {5000}, step[1] = {2}, prime[1] = {0};
  EXPECT_EQ(GeneratePrime(prime, low, high, step, 1, &state), RsaCode::kErrNeedRandom);
}

}  // namespace
}  // namespace kova::crypto
