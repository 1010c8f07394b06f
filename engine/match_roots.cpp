#include <algorithm>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/descriptor.h"
#include "engine/fixed_math.h"
#include "engine/match_parts.h"
#include "engine/parameters.h"

namespace kova::engine::matching {
namespace {

namespace p = parameters;

// A template's filed edges, field by field (MatchTemplate::bucketLength ...),
// in locals: the byte adds to the vote rows may alias any object, so members
// read through the template would be loaded again after every add.
struct FiledEdges {
  const int16_t* length;
  const uint16_t* angles;
  const uint16_t* owner;
};

// Adds one vote to row[owner] for each filed edge in [begin, end) that agrees
// with the probe edge (its lookup word, MatchTemplate::edgeLookup) within the
// edge tolerances; the filed edges are read kVoteLanes at a time. The
// kVoteLanes bytes after the row's nr take what the other lanes add (see
// CountVotes).
void Vote(const FiledEdges& filed, uint32_t begin, uint32_t end, uint32_t lookup, uint8_t* row, int nr) {
  static_assert(p::kEdgeAngleTolerance < 128 && p::kMaxEdgeLength + p::kEdgeLengthTolerance < 32768);
  // Each test as one unsigned comparison against the probe's value less the
  // tolerance: unsigned(filed - (l - t)) <= 2t is |filed - l| <= t, and
  // uint8_t(filed - (a - t)) <= 2t the same modulo 256.
  auto scalar = [&](uint32_t k) {
    const int length = static_cast<int16_t>(lookup & 0xffff), towards = static_cast<int>(lookup >> 16 & 255),
              neighbourAngle = static_cast<int>(lookup >> 24);
    for (; k < end; ++k) {
      const int filedAngles = filed.angles[k];
      row[filed.owner[k]] += (static_cast<unsigned>(filed.length[k] - length) <= 2u * p::kEdgeLengthTolerance) &
                             (static_cast<uint8_t>((filedAngles & 255) - towards) <= 2 * p::kEdgeAngleTolerance) &
                             (static_cast<uint8_t>((filedAngles >> 8) - neighbourAngle) <= 2 * p::kEdgeAngleTolerance);
    }
  };
#if defined(__SSE2__)
  // A range longer than a 16-bit lane offset reaches (never in templates of
  // a sane size) is read one edge at a time.
  if (end - begin > 32767 - kVoteLanes) return scalar(begin);
  // Per 16-bit lane: the length test as an unsigned saturating subtraction,
  // each angle test as one in its byte; a lane agrees when all three leave
  // zero.
  const __m128i word = _mm_cvtsi32_si128(static_cast<int>(lookup));
  const __m128i lengthLow = _mm_shuffle_epi32(_mm_shufflelo_epi16(word, 0x00), 0x00);
  const __m128i angles = _mm_shuffle_epi32(_mm_shufflelo_epi16(word, 0x55), 0x00);
  const __m128i lengthSpan = _mm_set1_epi16(2 * p::kEdgeLengthTolerance);
  const __m128i angleSpan = _mm_set1_epi8(2 * p::kEdgeAngleTolerance);
  const __m128i zero = _mm_setzero_si128();
  // Lane j of a read at k is in range when k + j < end: its offset from
  // begin against the range's length, both in a signed 16-bit lane.
  const __m128i rangeLength = _mm_set1_epi16(static_cast<int16_t>(end - begin));
  __m128i laneOffset = _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7);
  const __m128i spare = _mm_add_epi16(_mm_set1_epi16(static_cast<int16_t>(nr)), _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7));
  for (uint32_t k = begin; k < end; k += kVoteLanes) {
    const __m128i filedLength = _mm_loadu_si128(reinterpret_cast<const __m128i*>(filed.length + k));
    const __m128i filedAngles = _mm_loadu_si128(reinterpret_cast<const __m128i*>(filed.angles + k));
    // The filed values minus the probe's (the loaded register, not a copy of
    // the probe's, takes each result).
    const __m128i lengthMiss = _mm_subs_epu16(_mm_sub_epi16(filedLength, lengthLow), lengthSpan);
    const __m128i angleMiss = _mm_subs_epu8(_mm_sub_epi8(filedAngles, angles), angleSpan);
    const __m128i agree = _mm_cmpeq_epi16(_mm_or_si128(lengthMiss, angleMiss), zero);
    // Lanes past the range: the next bucket's edges, or padding.
    const __m128i inRange = _mm_cmpgt_epi16(rangeLength, laneOffset);
    laneOffset = _mm_add_epi16(laneOffset, _mm_set1_epi16(kVoteLanes));
    // Each lane adds one without a branch: an agreeing edge in range to its
    // owner's count, any other lane to a spare byte of its own past the row.
    // spare ^ (kept & (owner ^ spare)): owner where kept, spare elsewhere.
    const __m128i kept = _mm_and_si128(agree, inRange);
    const __m128i filedOwner = _mm_loadu_si128(reinterpret_cast<const __m128i*>(filed.owner + k));
    alignas(16) uint16_t slots[kVoteLanes];
    _mm_store_si128(reinterpret_cast<__m128i*>(slots), _mm_xor_si128(spare, _mm_and_si128(kept, _mm_xor_si128(filedOwner, spare))));
    for (int j = 0; j < kVoteLanes; ++j) ++row[slots[j]];
  }
#else
  scalar(begin);
#endif
}

// The `capacity` smallest root keys ((255 - votes) << 32 | vote table index)
// of the counts of at least kMinRootVotes, in order: what sorting every such
// key would put first. The table is read in index order, so once `capacity`
// keys are held a count enters only when it beats the last one kept (an
// equal count has the larger index); most counts stay below that bar and
// are passed over sixteen at a time. Keys gather in a pool of twice the
// capacity that is cut back to the best `capacity` whenever it fills, so a
// wide capacity costs no insertion sort.
size_t BestRoots(const std::vector<uint8_t>& votes, size_t count, uint64_t* roots, size_t capacity) {
  static_assert(p::kNeighbours * p::kNeighbours < 128, "counts compare as signed bytes");
  const uint8_t* const data = votes.data();
  static thread_local std::vector<uint64_t> pool;
  pool.resize(2 * capacity);
  size_t kept = 0;
  int bar = p::kMinRootVotes;  // the least count that may still enter
  auto cut = [&] {
    std::nth_element(pool.begin(), pool.begin() + static_cast<std::ptrdiff_t>(capacity - 1), pool.begin() + static_cast<std::ptrdiff_t>(kept));
    kept = capacity;
    bar = 255 - static_cast<int>(pool[capacity - 1] >> 32) + 1;
  };
  auto offer = [&](size_t k) {
    const int v = data[k];
    if (v < bar) return;
    pool[kept++] = static_cast<uint64_t>(255 - v) << 32 | k;
    if (kept == pool.size()) cut();
  };
  size_t k = 0;
#if defined(__SSE2__)
  // The bar less one in every byte, made again only after counts were
  // offered (only they can raise the bar).
  __m128i below = _mm_set1_epi8(static_cast<char>(bar - 1));
  for (; k + 16 <= count; k += 16) {
    const __m128i counts = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + k));
    unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpgt_epi8(counts, below)));
    if (mask == 0) continue;
    for (; mask != 0; mask &= mask - 1) offer(k + static_cast<size_t>(__builtin_ctz(mask)));
    below = _mm_set1_epi8(static_cast<char>(bar - 1));
  }
#endif
  for (; k < count; ++k) offer(k);
  if (kept > capacity) cut();
  std::sort(pool.begin(), pool.begin() + static_cast<std::ptrdiff_t>(kept));
  std::copy(pool.begin(), pool.begin() + static_cast<std::ptrdiff_t>(kept), roots);
  return kept;
}

}  // namespace

void CountVotes(const MatchTemplate& probe, const MatchTemplate& reference, std::vector<uint8_t>& votes) {
  const int np = static_cast<int>(probe.features.minutiae.size()), nr = static_cast<int>(reference.features.minutiae.size());
  // Local votes: agreeing edges per (probe, reference) minutia pair. An edge
  // is filed at most once per bucket, so a pair gathers at most one vote per
  // pair of their edges: the byte counts cannot overflow.
  static_assert(p::kNeighbours * p::kNeighbours <= 255);
  // The lanes that add no vote add to the kVoteLanes spare bytes after the
  // row: the first bytes of the rows after it (more than one row where nr is
  // below kVoteLanes), zeroed again once the row is done, and after the last
  // row kVoteLanes bytes past the table's np * nr.
  votes.assign(static_cast<size_t>(np) * nr + kVoteLanes, 0);
  const uint32_t* const bucketStart = reference.bucketStart.data();
  const uint32_t* const lookup = probe.edgeLookup.data();
  const FiledEdges filed{reference.bucketLength.data(), reference.bucketAngles.data(), reference.bucketOwner.data()};
  // The bucket bounds first, in a pass of independent loads (the bucket
  // table is larger than the first-level cache), then the edges they hold.
  const size_t probeEdgeCount = probe.edges.size();
  static thread_local std::vector<std::pair<uint32_t, uint32_t>> ranges;
  ranges.resize(probeEdgeCount);
  for (size_t e = 0; e < probeEdgeCount; ++e) {
    const int bucket = probe.edgeBucket[e];
    ranges[e] = {bucketStart[bucket], bucketStart[bucket + 1]};
  }
  const auto* const edgeStart = probe.edgeStart.data();
  const std::pair<uint32_t, uint32_t>* const range = ranges.data();
  for (int i = 0; i < np; ++i) {
    uint8_t* const row = votes.data() + static_cast<size_t>(i) * nr;
    const int edgeEnd = edgeStart[i + 1];
    // Without a branch on the tests: whether an edge agrees is close to a coin toss.
    for (int e = edgeStart[i]; e < edgeEnd; ++e) Vote(filed, range[e].first, range[e].second, lookup[e], row, nr);
    std::memset(row + nr, 0, kVoteLanes);
  }
}

size_t RankRoots(const MatchTemplate& probe, const MatchTemplate& reference, const std::vector<uint8_t>& votes, uint64_t* roots) {
  const int nr = static_cast<int>(reference.features.minutiae.size());
  // Roots as sortable keys: fewest votes missing, then the vote table index
  // (probe * nr + reference), the order of (votes, probe, reference).
  // Of the candidates with the most votes, those whose descriptors agree
  // best too: a distorted genuine pair has many roots with as many votes,
  // and the wider neighbourhood tells the one that lies among true pairs.
  const size_t np = probe.features.minutiae.size();
  const size_t candidateCount = BestRoots(votes, np * static_cast<size_t>(nr), roots, p::kRootCandidates);
  for (size_t r = 0; r < candidateCount; ++r) {
    const uint32_t index = static_cast<uint32_t>(roots[r]);
    const int v = 255 - static_cast<int>(roots[r] >> 32);
    const int similarity = DescriptorSimilarity(probe.descriptors[index / nr], reference.descriptors[index % nr]);
    const int rank = v * p::kRootSimilarityPerVote + std::max(0, similarity);
    roots[r] = static_cast<uint64_t>(65535 - rank) << 32 | index;
  }
  const size_t rankedCount = std::min<size_t>(candidateCount, p::kMaxRoots);
  std::partial_sort(roots, roots + rankedCount, roots + candidateCount);
  // The ranked roots beyond a placement's turn dropped, the order kept.
  const auto& pm = probe.features.minutiae;
  const auto& rm = reference.features.minutiae;
  size_t rootCount = 0;
  for (size_t r = 0; r < rankedCount; ++r) {
    const uint32_t index = static_cast<uint32_t>(roots[r]);
    if (AbsIsoDifference(rm[index % nr].angle, pm[index / nr].angle) <= p::kMaxRootTurn) roots[rootCount++] = roots[r];
  }
  return rootCount;
}

}  // namespace kova::engine::matching
