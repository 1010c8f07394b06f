// DecodeRecord on arbitrary bytes: it must never read past its input, a
// refusal must leave the features untouched, and whatever it accepts must
// hold only in-range minutiae and encode back to the very same features
// (apart from areas of other types, which the reader skips, and ridge counts
// past the full template's budget, which the writer leaves out).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/iso_record.h"

namespace {

using kova::engine::DecodeRecord;
using kova::engine::DecodeStatus;
using kova::engine::EncodeRecord;
using kova::engine::Features;
using kova::engine::kMaxRidgeCountRecord;

bool SameFeatures(const Features& a, const Features& b) {
  if (a.width != b.width || a.height != b.height || a.quality != b.quality || a.ridgePeriod != b.ridgePeriod ||
      a.minutiae.size() != b.minutiae.size() || a.foreground.cells != b.foreground.cells)
    return false;
  for (size_t i = 0; i < a.minutiae.size(); ++i) {
    const auto &m = a.minutiae[i], &n = b.minutiae[i];
    if (m.x != n.x || m.y != n.y || m.angle != n.angle || m.type != n.type || m.quality != n.quality ||
        m.weight != n.weight)
      return false;
  }
  return true;
}

// The re-read counts are the decoded ones, or a leading run of them when the
// re-encoded record has no room for one more entry.
bool SameRidgeCounts(const Features& decoded, const Features& reread, size_t reencodedSize) {
  const auto &x = decoded.ridgeCounts, &y = reread.ridgeCounts;
  if (y.size() > x.size() || !std::equal(y.begin(), y.end(), x.begin())) return false;
  if (y.size() == x.size()) return true;
  const size_t areaHeader = y.empty() ? 4 + 1 : 0;  // type, length and method, when no area was written
  return reencodedSize + areaHeader + 3 > kMaxRidgeCountRecord;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 8192) return 0;
  Features features;
  features.width = 77;  // a marker a refusal must keep
  if (DecodeRecord(data, size, features) != DecodeStatus::kOk) {
    if (features.width != 77 || !features.minutiae.empty()) std::abort();
    return 0;
  }
  for (const auto& m : features.minutiae)
    if (m.x < 0 || m.y < 0 || m.x >= features.width || m.y >= features.height || m.quality > 100) std::abort();
  // What was read must survive its own encoding unchanged.
  // Our vendor area carries the ridge period and the weights even when it
  // holds no foreground cells: encode it whenever any of them is set.
  bool vendorArea = !features.foreground.cells.empty() || features.ridgePeriod != 0;
  // Counts are only read from records with our area, and written with it.
  for (const auto& m : features.minutiae) vendorArea = vendorArea || m.weight != 1;
  vendorArea = vendorArea || !features.ridgeCounts.empty();
  const std::vector<uint8_t> again = EncodeRecord(features, vendorArea);
  Features reread;
  if (again.empty() || DecodeRecord(again.data(), again.size(), reread) != DecodeStatus::kOk ||
      !SameFeatures(features, reread) || !SameRidgeCounts(features, reread, again.size()))
    std::abort();
  return 0;
}
