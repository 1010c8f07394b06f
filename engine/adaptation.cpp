#include "engine/adaptation.h"

#include <algorithm>

#include "engine/fixed_math.h"
#include "engine/iso_record.h"
#include "engine/matcher.h"
#include "engine/parameters.h"
#include "engine/ridge_count.h"

namespace kova::engine {

namespace p = parameters;

AdaptStatus AdaptReference(const Features& reference, const Features& probe, double minimumScore, int budget,
                           Features& updated, double& score) {
  const MatchTemplate ref = Prepare(reference);
  const MatchTemplate prb = Prepare(probe);
  const MatchResult result = Match(prb, ref);
  score = result.score;
  if (result.score < std::max(minimumScore, p::kMinAdaptScore) || result.pairs.empty()) return AdaptStatus::kBelowLimit;
  budget = std::clamp(budget, 0, p::kMaxAdaptBudget);

  // Mapped by the alignment the pairs were made under (stretched too, where
  // the matcher let the scale follow a sweep's speed).
  const MatchResult& t = result;
  const uint8_t rotation = static_cast<uint8_t>(result.rotation);
  auto round = [](double v) { return static_cast<int>(v + 100000.5) - 100000; };
  auto toReference = [&](const Minutia& m) {
    Minutia out = m;
    out.x = static_cast<int16_t>(round(m.x * t.xx + m.y * t.xy + t.dx));
    out.y = static_cast<int16_t>(round(m.x * t.yx + m.y * t.yy + t.dy));
    out.angle = static_cast<uint8_t>(m.angle + rotation);
    return out;
  };
  auto toProbe = [&](const Minutia& m, int& px, int& py) {
    const double x = m.x - t.dx, y = m.y - t.dy;
    px = round(x * t.ixx + y * t.ixy);
    py = round(x * t.iyx + y * t.iyy);
  };

  updated = reference;
  std::vector<Minutia>& out = updated.minutiae;
  std::vector<uint8_t> pairedReference(out.size(), 0), pairedProbe(probe.minutiae.size(), 0);
  for (const auto& [pi, ri] : result.pairs) {
    pairedReference[ri] = pairedProbe[pi] = 1;
    Minutia& r = out[ri];
    const Minutia m = toReference(probe.minutiae[pi]);
    const int w = r.weight < 1 ? 1 : r.weight;
    r.x = static_cast<int16_t>((r.x * w + m.x) / (w + 1));
    r.y = static_cast<int16_t>((r.y * w + m.y) / (w + 1));
    r.angle = static_cast<uint8_t>(r.angle + IsoDifference(m.angle, r.angle) / (w + 1));
    r.weight = static_cast<uint8_t>(std::min<int>(w + 1, kMaxWeight));
    r.quality = std::max(r.quality, m.quality);
  }
  // Weaken unpaired reference minutiae that the probe saw the area of.
  std::vector<size_t> weaken;
  for (size_t i = 0; i < out.size(); ++i) {
    if (pairedReference[i]) continue;
    int px, py;
    toProbe(out[i], px, py);
    if (px >= 0 && py >= 0 && px < probe.width && py < probe.height && probe.foreground.Inside(px, py)) weaken.push_back(i);
  }
  std::stable_sort(weaken.begin(), weaken.end(), [&](size_t a, size_t b) { return out[a].quality < out[b].quality; });
  std::vector<uint8_t> remove(out.size(), 0);
  for (size_t k = 0; k < weaken.size() && budget > 0; ++k, --budget) {
    Minutia& r = out[weaken[k]];
    if (r.weight <= 1) remove[weaken[k]] = 1;
    else --r.weight;
  }
  // Add unpaired probe minutiae that fall inside the reference's area.
  std::vector<size_t> add;
  for (size_t i = 0; i < probe.minutiae.size(); ++i) {
    if (pairedProbe[i]) continue;
    const Minutia m = toReference(probe.minutiae[i]);
    if (m.x >= 0 && m.y >= 0 && m.x < reference.width && m.y < reference.height && reference.foreground.Inside(m.x, m.y))
      add.push_back(i);
  }
  std::stable_sort(add.begin(), add.end(),
                   [&](size_t a, size_t b) { return probe.minutiae[a].quality > probe.minutiae[b].quality; });
  std::vector<Minutia> kept;
  std::vector<int> keptIndex(out.size(), -1);
  for (size_t i = 0; i < out.size(); ++i)
    if (!remove[i]) keptIndex[i] = static_cast<int>(kept.size()), kept.push_back(out[i]);
  // The ridges between two kept minutiae stay as counted (a paired minutia
  // moves by a fraction of the pairing tolerance).
  updated.ridgeCounts = RemapRidgeCounts(reference.ridgeCounts, keptIndex);
  const size_t firstAdded = kept.size();
  std::vector<int> probeIndex(probe.minutiae.size(), -1);  // a probe minutia's index in the update
  for (const auto& [pi, ri] : result.pairs) probeIndex[pi] = keptIndex[ri];
  for (size_t k = 0; k < add.size() && budget > 0 && kept.size() < static_cast<size_t>(p::kMaxMinutiae); ++k, --budget) {
    Minutia m = toReference(probe.minutiae[add[k]]);
    m.weight = 1;
    probeIndex[add[k]] = static_cast<int>(kept.size());
    kept.push_back(m);
  }
  out = std::move(kept);
  // An added minutia's ridges to the others came with the probe: the count
  // between two of the probe's minutiae is the same in the reference, where
  // both now are. Without them the reference's counts would thin with every
  // adaptation while it is still scored as a template that carries counts.
  // A reference that carried none stays without.
  if (!updated.ridgeCounts.empty()) {
    for (const RidgeCount& rc : RemapRidgeCounts(probe.ridgeCounts, probeIndex))
      if (rc.b >= firstAdded) updated.ridgeCounts.push_back(rc);
    std::sort(updated.ridgeCounts.begin(), updated.ridgeCounts.end(), PairBefore);
  }
  return AdaptStatus::kAdapted;
}

}  // namespace kova::engine
