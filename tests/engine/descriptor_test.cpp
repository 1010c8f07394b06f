#include "engine/descriptor.h"

#include <gtest/gtest.h>

#include "engine/parameters.h"
#include "scattered_features.h"

namespace kova::engine {
namespace {

using testing::Scattered;

// Whether minutia i lies far enough inside the contact for its whole disc.
bool Central(const Features& f, size_t i) {
  const int margin = parameters::kDescriptorRadius + 8;
  const Minutia& m = f.minutiae[i];
  return m.x >= margin && m.y >= margin && m.x < f.width - margin && m.y < f.height - margin;
}

TEST(Descriptor, TurnedAndMovedPrintKeepsItsDescriptors) {
  // The same print turned by a quarter (x, y) -> (y, size - 1 - x), whose
  // directions gain a quarter (64 units counter-clockwise), and moved: each
  // minutia's neighbourhood reads the same in its own frame. With a third of
  // the directions read 6 units off and positions 3 px off, it still reads
  // nearly the same.
  const int size = 320;
  const Features a = Scattered(3, 50, size);
  Features turned = a, jittered = a;
  for (size_t i = 0; i < a.minutiae.size(); ++i) {
    turned.minutiae[i].x = a.minutiae[i].y;
    turned.minutiae[i].y = static_cast<int16_t>(size - 1 - a.minutiae[i].x);
    turned.minutiae[i].angle = static_cast<uint8_t>(a.minutiae[i].angle + 64);
    jittered.minutiae[i].x = static_cast<int16_t>(a.minutiae[i].x + (i % 3 == 0 ? 3 : -2));
    jittered.minutiae[i].y = static_cast<int16_t>(a.minutiae[i].y + (i % 2 == 0 ? 2 : -3));
    if (i % 3 == 1) jittered.minutiae[i].angle = static_cast<uint8_t>(a.minutiae[i].angle + 6);
  }
  const auto da = Describe(a), dt = Describe(turned), dj = Describe(jittered);
  ASSERT_EQ(da.size(), a.minutiae.size());
  int central = 0, jitterSum = 0;
  for (size_t i = 0; i < a.minutiae.size(); ++i) {
    if (!Central(a, i)) continue;
    ++central;
    EXPECT_EQ(DescriptorSimilarity(da[i], da[i]), 256);
    EXPECT_GE(DescriptorSimilarity(da[i], dt[i]), 240) << i;
    jitterSum += DescriptorSimilarity(da[i], dj[i]);
  }
  ASSERT_GE(central, 10);
  EXPECT_GE(jitterSum / central, 160);
}

TEST(Descriptor, UnrelatedNeighbourhoodsDisagree) {
  const Features a = Scattered(5, 50, 320), b = Scattered(6, 50, 320);
  const auto da = Describe(a), db = Describe(b);
  int compared = 0, sum = 0;
  for (size_t i = 0; i < a.minutiae.size(); ++i)
    for (size_t j = 0; j < b.minutiae.size(); ++j) {
      const int s = DescriptorSimilarity(da[i], db[j]);
      if (s < 0) continue;
      ++compared, sum += s;
    }
  ASSERT_GT(compared, 1000);
  // The descriptor support threshold lies well above what chance gives.
  EXPECT_LT(sum / compared, parameters::kDescriptorSupport / 2);
}

TEST(Descriptor, CellsOutsideTheFingerAreNotCompared) {
  // A minutia at the corner of its foreground: most of its disc lies
  // outside, its bits only in valid cells, and against anything it is not
  // judged.
  Features f = Scattered(8, 40, 320);
  f.minutiae[0].x = 4, f.minutiae[0].y = 4;
  const auto d = Describe(f);
  for (uint64_t word : d[0].bits) EXPECT_EQ(word & ~d[0].valid, 0u);
  EXPECT_EQ(DescriptorSimilarity(d[0], d[0]), -1);
  EXPECT_EQ(DescriptorSimilarity(d[0], d[5]), -1);
  // Without a stored foreground the minutiae's bounding box stands in: a
  // lone pair of minutiae describes one another with few valid cells.
  Features bare;
  bare.width = bare.height = 320;
  bare.minutiae = {f.minutiae[1], f.minutiae[2]};
  bare.minutiae[1].x = static_cast<int16_t>(bare.minutiae[0].x + 5);
  bare.minutiae[1].y = bare.minutiae[0].y;
  const auto lone = Describe(bare);
  EXPECT_EQ(DescriptorSimilarity(lone[0], lone[0]), -1);
}

TEST(Descriptor, CountingByInstructionAndByArithmeticAgree) {
  // The processor's population count (where there is one) and the portable
  // one give the same similarity: scores do not depend on the processor.
  uint64_t state = 88172645463325252ull;
  auto next = [&] {
    state ^= state << 13, state ^= state >> 7, state ^= state << 17;
    return state;
  };
  for (int round = 0; round < 2000; ++round) {
    MinutiaDescriptor a, b;
    // Valid cells from none to all, bits from sparse to dense.
    const int sparsity = round % 4;
    a.valid = round % 50 == 0 ? 0 : next() | next(), b.valid = next() | next() | (round % 3 ? next() : 0);
    for (int k = 0; k < kDescriptorClasses; ++k) {
      a.bits[k] = next() & a.valid, b.bits[k] = next() & b.valid;
      for (int s = 0; s < sparsity; ++s) a.bits[k] &= next(), b.bits[k] &= next();
    }
    ASSERT_EQ(DescriptorSimilarity(a, b), PortableDescriptorSimilarity(a, b)) << round;
  }
}

}  // namespace
}  // namespace kova::engine
