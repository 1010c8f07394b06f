// The largest entry of the template database: a full template with ridge
// counts, a reduced template and a 1024-bit RSA user key fit its 4000 bytes.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "crypto/key_pair.h"
#include "engine/iso_record.h"
#include "engine/parameters.h"
#include "fingerprint/engine_adapter/compact_minutiae.h"
#include "fingerprint/template_db/template_database.h"

namespace kova::fingerprint {
namespace {

// A reduced template: the record of at most kCompactMaxMinutiae minutiae
// without extended data.
constexpr uint32_t kMaxReducedRecord = 24 + 4 + 6 * kCompactMaxMinutiae + 2;
static_assert(engine::kMaxRidgeCountRecord + kMaxReducedRecord + crypto::kMaxLoadableSerialLength <= kMaxEntryBytes,
              "a full template with ridge counts, a reduced one and a user key fit an entry");

engine::Features Largest(int minutiae) {
  engine::Features f;
  f.width = 640, f.height = 480;
  f.foreground.width = 40, f.foreground.height = 30;
  f.foreground.cells.assign(40 * 30, 1);
  for (int i = 0; i < minutiae; ++i) {
    engine::Minutia m;
    m.x = static_cast<int16_t>(5 * i), m.y = static_cast<int16_t>(4 * i);
    m.weight = engine::kMaxWeight;
    f.minutiae.push_back(m);
  }
  // Every pair the matcher's edges can join (and more): the encoder keeps
  // what fits.
  for (int a = 0; a < minutiae; ++a)
    for (int b = a + 1; b <= a + engine::parameters::kNeighbours && b < minutiae; ++b)
      f.ridgeCounts.push_back({static_cast<uint8_t>(a), static_cast<uint8_t>(b), 40});
  return f;
}

TEST(EntrySize, TheLargestEntryFits) {
  const std::vector<uint8_t> full = engine::EncodeRecord(Largest(engine::parameters::kMaxMinutiae), true);
  const std::vector<uint8_t> reduced = engine::EncodeRecord(Largest(kCompactMaxMinutiae), false);
  ASSERT_FALSE(full.empty());
  EXPECT_LE(reduced.size(), kMaxReducedRecord);
  EXPECT_LE(full.size() + reduced.size() + crypto::kMaxLoadableSerialLength, kMaxEntryBytes);
}

}  // namespace
}  // namespace kova::fingerprint
