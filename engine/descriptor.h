// Local minutia descriptors. Around each minutia, in its own frame (turned
// with its direction), a disc of cells records where its neighbours lie and
// how their directions differ from its own: one bit per cell and direction
// class. A neighbour marks every cell within a tolerance of where it lies
// and every class within a tolerance of its direction, so that skin
// stretched by a few pixels or a direction read a little off meets the same
// bits. Cells outside the finger are invalid and compared by neither side
// (a minutia near the edge is not judged by what the other print shows
// beyond it). Built once per template, compared with bit operations only,
// so that every target gives the same similarity.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/features.h"

namespace kova::engine {

inline constexpr int kDescriptorClasses = 8;  // direction classes of 32 ISO units

struct MinutiaDescriptor {
  uint64_t valid = 0;                      // cells inside the finger, a bit per cell
  uint64_t bits[kDescriptorClasses] = {};  // per direction class, a bit per (valid) cell
};
static_assert(sizeof(MinutiaDescriptor) == 8 * (kDescriptorClasses + 1));

// One descriptor per minutia, in the order of features.minutiae.
std::vector<MinutiaDescriptor> Describe(const Features& features);

// How alike two descriptors are over the cells valid on both sides, in
// 1/256 (256: the same bits; Dice's coefficient), or -1 when those cells are
// too few to judge.
int DescriptorSimilarity(const MinutiaDescriptor& a, const MinutiaDescriptor& b);
// The same without the processor's population count instruction (which
// DescriptorSimilarity uses where there is one): for tests.
int PortableDescriptorSimilarity(const MinutiaDescriptor& a, const MinutiaDescriptor& b);

}  // namespace kova::engine
