/*
 * Checks the fingerprint minutiae record codec in both directions, from bytes to Features and
 * back. Decoding is tried on kHandBuilt, whose 42 bytes are spelled out, and encoding on the
 * features Sample() and WithRidgeCounts() make up. Most refusal tests copy a good record,
 * overwrite bytes at fixed offsets and, where the size changes, mend the lengths, so that the
 * intended fault is the only one. Those offsets depend on the fixtures: adding a minutia to
 * kHandBuilt or Sample(), or changing the last ridge counts, means working them out again.
 */
#include "engine/iso_record.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "engine/parameters.h"

namespace kova::engine {
namespace {

// One view, two minutiae, no extended data: every field by hand.
const std::vector<uint8_t> kHandBuilt = {
    0x46, 0x4D, 0x52, 0x00, 0x20, 0x32, 0x30, 0x00,  // "FMR\0" " 20\0"
    0x00, 0x00, 0x00, 0x2A,                          // total length 42
    0x00, 0x00, 0x01, 0x84, 0x01, 0x76,              // equipment, width 388, height 374
    0x00, 0xC5, 0x00, 0xC5, 0x01, 0x00,              // 197 px/cm twice, one view, reserved
    0x07, 0x00, 0x5A, 0x02,                          // left index, view 0 plain, quality 90, 2 minutiae
    0x40, 0x64, 0x00, 0x0E, 0x50, 0x5A,              // ending x 100 y 14 angle 80 q 90
    0x81, 0x00, 0x00, 0xC8, 0xFF, 0x10,              // bifurcation x 256 y 200 angle 255 q 16
    0x00, 0x00};                                     // no extended data

TEST(IsoRecord, HandBuiltRecordDecodesFieldByField) {
  Features f;
  ASSERT_EQ(DecodeRecord(kHandBuilt.data(), kHandBuilt.size(), f), DecodeStatus::kOk);
  EXPECT_EQ(f.width, 388);
  EXPECT_EQ(f.height, 374);
  EXPECT_EQ(f.quality, 90);
  ASSERT_EQ(f.minutiae.size(), 2u);
  EXPECT_EQ(f.minutiae[0].type, MinutiaType::kEnding);
  // The first two bytes of a minutia share the type and x, type in the top two bits: 0x4064 is
  // type 01 and x 100, while 0x8100 in the second is type 10 and x 256.
  EXPECT_EQ(f.minutiae[0].x, 100);
  EXPECT_EQ(f.minutiae[0].y, 14);
  EXPECT_EQ(f.minutiae[0].angle, 80);
  EXPECT_EQ(f.minutiae[0].quality, 90);
  EXPECT_EQ(f.minutiae[1].type, MinutiaType::kBifurcation);
  EXPECT_EQ(f.minutiae[1].x, 256);
  EXPECT_EQ(f.minutiae[1].y, 200);
  EXPECT_EQ(f.minutiae[1].angle, 255);
  EXPECT_EQ(f.minutiae[1].quality, 16);
  EXPECT_TRUE(f.foreground.cells.empty());
}

// Every value must be encodable, as the tests expect a record from it: x runs from 10 to 271 in a
// width of 300, y from 399 down to 22 in a height of 400, quality from 0 to 87.
Features Sample() {
  Features f;
  f.width = 300;
  f.height = 400;
  f.quality = 77;
  f.ridgePeriod = 97;
  for (int i = 0; i < 30; ++i) {
    Minutia m;
    m.x = static_cast<int16_t>(10 + i * 9);
    m.y = static_cast<int16_t>(399 - i * 13);
    // Wraps past 255 on purpose, so directions cover the whole byte: i = 7 gives 259, stored as 3.
    m.angle = static_cast<uint8_t>(i * 37);
    m.type = i % 3 ? MinutiaType::kEnding : MinutiaType::kBifurcation;
    m.quality = static_cast<uint8_t>(i * 3);
    // Weights 1 to 8, mostly not 1, since 1 is what a record without extended data reads back as.
    m.weight = static_cast<uint8_t>(1 + i % 8);
    f.minutiae.push_back(m);
  }
  f.foreground.cellSize = 16;
  // 300 pixels need 19 cells of 16 (304, the last one partly outside), 400 need exactly 25.
  f.foreground.width = 19;
  f.foreground.height = 25;
  for (int i = 0; i < 19 * 25; ++i) f.foreground.cells.push_back(static_cast<uint8_t>((i * 7) % 3 == 0));
  return f;
}

TEST(IsoRecord, RoundTripKeepsEverything) {
  const Features f = Sample();
  for (bool extended : {false, true}) {
    const std::vector<uint8_t> bytes = EncodeRecord(f, extended);
    ASSERT_FALSE(bytes.empty());
    // Bytes 18 and 19 are the horizontal resolution, high byte first.
    EXPECT_EQ(bytes[18], 0);
    EXPECT_EQ(bytes[19], 197);
    Features back;
    ASSERT_EQ(DecodeRecord(bytes.data(), bytes.size(), back), DecodeStatus::kOk);
    ASSERT_EQ(back.minutiae.size(), f.minutiae.size());
    for (size_t i = 0; i < f.minutiae.size(); ++i) {
      EXPECT_EQ(back.minutiae[i].x, f.minutiae[i].x);
      EXPECT_EQ(back.minutiae[i].y, f.minutiae[i].y);
      EXPECT_EQ(back.minutiae[i].angle, f.minutiae[i].angle);
      EXPECT_EQ(back.minutiae[i].type, f.minutiae[i].type);
      EXPECT_EQ(back.minutiae[i].quality, f.minutiae[i].quality);
      EXPECT_EQ(back.minutiae[i].weight, extended ? f.minutiae[i].weight : 1);
    }
    EXPECT_EQ(back.ridgePeriod, extended ? 97 : 0);
    EXPECT_EQ(back.foreground.cells, extended ? f.foreground.cells : std::vector<uint8_t>{});
    // Encoding again must give the same bytes, which also covers what is not compared above, such
    // as the size and the overall quality.
    EXPECT_EQ(EncodeRecord(back, extended), bytes);
  }
}

Features WithRidgeCounts() {
  Features f = Sample();
  // Each pair has its lower index first and the pairs ascend, as the reader demands. The values
  // sit on edges: a count of 0 is a real count, and 29 is the last of the 30 minutiae.
  f.ridgeCounts = {{0, 1, 3}, {0, 5, 0}, {2, 29, 12}};
  return f;
}

TEST(IsoRecord, RidgeCountsTravelInFullTemplatesOnly) {
  const Features f = WithRidgeCounts();
  const std::vector<uint8_t> full = EncodeRecord(f, true);
  Features back;
  ASSERT_EQ(DecodeRecord(full.data(), full.size(), back), DecodeStatus::kOk);
  ASSERT_EQ(back.ridgeCounts.size(), 3u);
  for (size_t k = 0; k < 3; ++k) {
    EXPECT_EQ(back.ridgeCounts[k].a, f.ridgeCounts[k].a);
    EXPECT_EQ(back.ridgeCounts[k].b, f.ridgeCounts[k].b);
    EXPECT_EQ(back.ridgeCounts[k].count, f.ridgeCounts[k].count);
  }
  EXPECT_EQ(EncodeRecord(back, true), full);
  // The standard area, after ours: method 0 and three entries.
  const std::vector<uint8_t> tail(full.end() - 14, full.end());
  // Type 0x0001, then length 10, which leaves out the 4 header bytes: one method byte and three
  // entries of 3, so 14 bytes in all.
  EXPECT_EQ(tail, (std::vector<uint8_t>{0x00, 0x01, 0x00, 0x0A, 0x00, 0, 1, 3, 0, 5, 0, 2, 29, 12}));
  const std::vector<uint8_t> reduced = EncodeRecord(f, false);
  // back still holds the three counts from the full template, so this also shows that decoding
  // clears what was there.
  ASSERT_EQ(DecodeRecord(reduced.data(), reduced.size(), back), DecodeStatus::kOk);
  EXPECT_TRUE(back.ridgeCounts.empty());
}

TEST(IsoRecord, RidgeCountsOfOtherEnginesAreSkipped) {
  // Another engine's area (no vendor area of ours), even one whose indices
  // we would refuse: read as before, without counts.
  std::vector<uint8_t> r = kHandBuilt;
  // The second entry names minutia 7 in a record of two; method 1 means the entries are not looked
  // at.
  const std::vector<uint8_t> area = {0x00, 0x01, 0x00, 0x07, 0x01, 0x00, 0x01, 0x04, 0x01, 0x07, 0x02};
  // The low byte of the extended length, the last byte of kHandBuilt, becomes 11; the record's own
  // length becomes 42 + 11 = 53, which still fits in byte 11 alone.
  r[r.size() - 1] = static_cast<uint8_t>(area.size());
  r.insert(r.end(), area.begin(), area.end());
  r[11] = static_cast<uint8_t>(r.size());
  Features f;
  ASSERT_EQ(DecodeRecord(r.data(), r.size(), f), DecodeStatus::kOk);
  EXPECT_TRUE(f.ridgeCounts.empty());
}

TEST(IsoRecord, MalformedRidgeCountsOfOursAreRefused) {
  const std::vector<uint8_t> good = EncodeRecord(WithRidgeCounts(), true);
  // The record ends in the entries (0, 1, 3), (0, 5, 0), (2, 29, 12). Counting from the end, 1 is
  // the last count, 2 and 3 are the indices 29 and 2, and 5 is the index 5, which set to 1 repeats
  // the pair (0, 1).
  const struct {
    const char* what;
    size_t fromEnd;
    uint8_t value;
  } cases[] = {{"index beyond the minutiae", 2, 30}, {"indices out of order", 3, 29},
               {"a pair given twice", 5, 1}, {"unknown count", 1, 255}};
  for (const auto& c : cases) {
    std::vector<uint8_t> r = good;
    r[r.size() - c.fromEnd] = c.value;
    Features f;
    EXPECT_EQ(DecodeRecord(r.data(), r.size(), f), DecodeStatus::kBadExtendedData) << c.what;
  }
}

// Appends a ridge-count area to a record of WithRidgeCounts() and sets the
// extended block's length and the record's to fit.
void AppendRidgeCountArea(std::vector<uint8_t>& r, const std::vector<uint8_t>& data) {
  // The length goes into one byte with a zero above it, so data must stay below 256 bytes.
  r.insert(r.end(), {0x00, 0x01, 0x00, static_cast<uint8_t>(data.size())});
  r.insert(r.end(), data.begin(), data.end());
  // Offset of the extended length: 24 header bytes, 4 for the view and 6 for each of Sample()'s 30
  // minutiae, 208 in all. The 2 length bytes do not count themselves, hence the - 2 below.
  const size_t block = 24 + 4 + 6 * 30;
  const size_t extended = r.size() - block - 2;
  r[block] = static_cast<uint8_t>(extended >> 8), r[block + 1] = static_cast<uint8_t>(extended);
  r[10] = static_cast<uint8_t>(r.size() >> 8), r[11] = static_cast<uint8_t>(r.size());
}

// Our full template with its ridge-count area's data replaced.
std::vector<uint8_t> WithRidgeCountArea(const std::vector<uint8_t>& data) {
  std::vector<uint8_t> r = EncodeRecord(WithRidgeCounts(), true);
  r.resize(r.size() - 14);  // the area EncodeRecord wrote: header and 10 bytes
  // Until this call the shortened record's lengths are wrong; it sets both.
  AppendRidgeCountArea(r, data);
  return r;
}

TEST(IsoRecord, RidgeCountsAreReadOnlyInOurMethod) {
  // The method byte decides first: under 0 the rest must be whole entries of 3 bytes, under 1 or 2
  // it is passed over whatever it holds. An area without even that byte is refused.
  const struct {
    const char* what;
    std::vector<uint8_t> data;
    DecodeStatus status;
    size_t counts;
  } cases[] = {
      {"ours", {0, 0, 1, 3, 2, 29, 12}, DecodeStatus::kOk, 2},
      {"ours, no entries", {0}, DecodeStatus::kOk, 0},
      {"method 1", {1, 0, 1, 3, 2, 29, 12}, DecodeStatus::kOk, 0},
      {"method 2", {2, 0, 1, 3}, DecodeStatus::kOk, 0},
      {"method 1, entries we would refuse", {1, 5, 1, 255, 5, 1, 255}, DecodeStatus::kOk, 0},
      {"method 2, length not a multiple of 3", {2, 0, 1, 3, 7}, DecodeStatus::kOk, 0},
      {"ours, length not a multiple of 3", {0, 0, 1, 3, 7}, DecodeStatus::kBadExtendedData, 0},
      {"ours, one byte short", {0, 0, 1}, DecodeStatus::kBadExtendedData, 0},
      {"empty area, no method", {}, DecodeStatus::kBadExtendedData, 0},
  };
  for (const auto& c : cases) {
    const std::vector<uint8_t> r = WithRidgeCountArea(c.data);
    Features f;
    ASSERT_EQ(DecodeRecord(r.data(), r.size(), f), c.status) << c.what;
    if (c.status != DecodeStatus::kOk) continue;
    EXPECT_EQ(f.ridgeCounts.size(), c.counts) << c.what;
    EXPECT_EQ(f.minutiae.size(), 30u) << c.what;
    EXPECT_EQ(f.ridgePeriod, 97) << c.what << ": our vendor area is still read";
  }
  // A skipped area leaves room for ours after it.
  std::vector<uint8_t> r = WithRidgeCountArea({2, 0, 1, 3});
  AppendRidgeCountArea(r, {0, 0, 5, 9});
  Features f;
  ASSERT_EQ(DecodeRecord(r.data(), r.size(), f), DecodeStatus::kOk);
  ASSERT_EQ(f.ridgeCounts.size(), 1u);
  EXPECT_EQ(f.ridgeCounts[0].b, 5);
  EXPECT_EQ(f.ridgeCounts[0].count, 9);
}

TEST(IsoRecord, RidgeCountsStayWithinTheirBudget) {
  // The largest template of a 640 x 480 image: every minutia, the whole
  // foreground, a count for every pair of minutiae up to the area's room.
  Features f;
  f.width = 640, f.height = 480;
  f.foreground.width = 40, f.foreground.height = 30;
  f.foreground.cells.assign(40 * 30, 1);
  for (int i = 0; i < parameters::kMaxMinutiae; ++i) {
    Minutia m;
    // Steps of 5 and 4 keep all 120 minutiae inside the image: the last lies at (595, 476).
    m.x = static_cast<int16_t>(5 * i), m.y = static_cast<int16_t>(4 * i);
    f.minutiae.push_back(m);
  }
  // Pairs each minutia with up to 8 that follow it, 924 pairs or 2772 bytes of entries, more than
  // the room left, so the encoder has to drop some.
  for (int a = 0; a < parameters::kMaxMinutiae; ++a)
    for (int b = a + 1; b < std::min(a + 9, parameters::kMaxMinutiae); ++b)
      f.ridgeCounts.push_back({static_cast<uint8_t>(a), static_cast<uint8_t>(b), static_cast<uint8_t>(b - a)});
  const std::vector<uint8_t> full = EncodeRecord(f, true);
  EXPECT_LE(full.size(), kMaxRidgeCountRecord);
  // An entry takes 3 bytes, so being less than 3 short of the limit means that not one more would
  // have fitted.
  EXPECT_GT(full.size(), kMaxRidgeCountRecord - 3);
  Features back;
  ASSERT_EQ(DecodeRecord(full.data(), full.size(), back), DecodeStatus::kOk);
  ASSERT_LT(back.ridgeCounts.size(), f.ridgeCounts.size());
  // The entries kept are the first ones, in order; the surplus is cut from the end.
  for (size_t k = 0; k < back.ridgeCounts.size(); ++k) EXPECT_EQ(back.ridgeCounts[k].b, f.ridgeCounts[k].b);
  // Without counts the record is as large as it always was.
  f.ridgeCounts.clear();
  // In order: header, view, minutiae, extended length, area header, then the vendor data, with one
  // byte per minutia and one bit per foreground cell (1200 / 8 = 150).
  EXPECT_EQ(EncodeRecord(f, true).size(), 24u + 4 + 6 * 120 + 2 + 4 + 3 + 120 + 3 + 150);
}

TEST(IsoRecord, AreaLengthIncludingItsHeaderIsAccepted) {
  std::vector<uint8_t> r = kHandBuilt;
  r[r.size() - 1] = 6;  // block length 6: one area of 2 data bytes
  // Read as data alone, 6 would run past the block, which has only 2 bytes after this header.
  r.insert(r.end(), {0x00, 0x01, 0x00, 0x06, 0x00, 0x00});  // ridge counts, length counts the header
  r[11] = static_cast<uint8_t>(r.size());
  Features f;
  EXPECT_EQ(DecodeRecord(r.data(), r.size(), f), DecodeStatus::kOk);
}

TEST(IsoRecord, MalformedRecordsAreRefused) {
  struct Case {
    const char* what;
    size_t offset;
    uint8_t value;
  };
  // Each case changes one field of kHandBuilt. For example 0x7F at 28 keeps type 01 but makes x
  // 0x3F64, or 16228, against a width of 388.
  const Case cases[] = {
      {"magic", 0, 'X'},           {"version", 5, '1'},         {"length too big", 11, 0x2B},
      {"length too small", 11, 0x29}, {"reserved compliance bits", 12, 0x10}, {"zero width", 14, 0},
      {"resolution below 99", 19, 50}, {"two views", 22, 2},     {"reserved byte", 23, 1},
      {"finger position 11", 24, 11}, {"view number 1", 25, 0x10}, {"impression type 5", 25, 0x05},
      {"view quality 101", 26, 101}, {"count beyond data", 27, 3}, {"type 11", 28, 0xC0},
      {"x beyond width", 28, 0x7F}, {"reserved y bits", 30, 0x40}, {"y beyond height", 30, 0x3F},
      {"minutia quality 101", 33, 101}, {"extended length beyond data", 41, 4},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> r = kHandBuilt;
    // The width takes two bytes, 0x01 0x84, so both have to be cleared to make it zero.
    if (c.offset == 14) r[15] = 0;
    r[c.offset] = c.value;
    if (c.offset == 14) r[14] = 0;
    Features f;
    // A marker: a refused record must leave the caller's features as they were.
    f.width = 1;
    EXPECT_NE(DecodeRecord(r.data(), r.size(), f), DecodeStatus::kOk) << c.what;
    EXPECT_EQ(f.width, 1) << c.what << ": output touched";
  }
  Features f;
  // Every proper prefix, the empty one included, while the header still claims 42 bytes.
  for (size_t n = 0; n < kHandBuilt.size(); ++n)
    EXPECT_NE(DecodeRecord(kHandBuilt.data(), n, f), DecodeStatus::kOk) << "truncated to " << n;
  EXPECT_NE(DecodeRecord(nullptr, 42, f), DecodeStatus::kOk);

  // Extended data: a reserved area type, an area running past the block, a
  // vendor area whose count disagrees with the minutiae.
  const std::vector<std::vector<uint8_t>> areas = {
      {0x00, 0x00, 0x00, 0x00}, {0x12, 0x00, 0x00, 0x00}, {0x00, 0x01, 0x00, 0x09, 0x00},
      {0x4B, 0x01, 0x00, 0x08, 0x01, 0x00, 0x03, 0x01, 0x01, 0x00, 0x00, 0x00},
      {0x4B, 0x01, 0x00, 0x08, 0x01, 0x00, 0x02, 0x01, 0x09, 0x00, 0x00, 0x00}};
  // Both lengths are set to fit, so only the area's content can cause the refusal. The last one
  // gives the right count, 2, but holds a 9 where Sample() goes no higher than 8.
  for (const auto& area : areas) {
    std::vector<uint8_t> r = kHandBuilt;
    r[r.size() - 1] = static_cast<uint8_t>(area.size());
    r.insert(r.end(), area.begin(), area.end());
    r[11] = static_cast<uint8_t>(r.size());
    EXPECT_NE(DecodeRecord(r.data(), r.size(), f), DecodeStatus::kOk) << area.size();
  }
}

TEST(IsoRecord, FuzzedRecordsNeverBreakTheReader) {
  const std::vector<uint8_t> base = EncodeRecord(Sample(), true);
  uint32_t state = 2463534242u;
  // A xorshift generator with a fixed seed, so a failing round comes back on each run. The state
  // must not start at 0, where it would stay.
  auto next = [&] { return state ^= state << 13, state ^= state >> 17, state ^= state << 5; };
  int accepted = 0;
  for (int round = 0; round < 3000; ++round) {
    std::vector<uint8_t> r = base;
    const int flips = 1 + next() % 4;
    for (int k = 0; k < flips; ++k) r[next() % r.size()] = static_cast<uint8_t>(next());
    // About one record in four is also cut short, to anything from nothing to one byte less.
    if (next() % 4 == 0) r.resize(next() % r.size());
    Features f;
    if (DecodeRecord(r.data(), r.size(), f) == DecodeStatus::kOk) {
      ++accepted;
      // Damage may still leave a valid record, so acceptance is no failure, but what is accepted
      // must keep to the ranges.
      for (const Minutia& m : f.minutiae) {
        ASSERT_LT(m.x, f.width);
        ASSERT_LT(m.y, f.height);
        ASSERT_LE(m.quality, 100);
      }
    }
  }
  // At least one damaged record must have been refused.
  EXPECT_LT(accepted, 3000);
}

TEST(IsoRecord, UnencodableFeaturesGiveNoRecord) {
  Features f = Sample();
  // Valid columns are 0 to 299, so 300 is the first one outside.
  f.minutiae[3].x = 300;  // outside the image
  EXPECT_TRUE(EncodeRecord(f, false).empty());
  // Starts afresh so that the zero width is the only fault. The encoder reports failure by an
  // empty vector, not by a status.
  f = Sample();
  f.width = 0;
  EXPECT_TRUE(EncodeRecord(f, true).empty());
}

}  // namespace
}  // namespace kova::engine
