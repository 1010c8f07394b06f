// fpeval: accuracy and speed of the fingerprint engine on the FVC protocol.
//
//   fpeval --folder DIR [--json FILE] [--svg FILE] [--scores FILE]
//          [--calibrate [--build-sets 1,2] [--tail-increments a,b,..]]
//   fpeval --synthetic FINGERS [--impressions N] [--json FILE] [--svg FILE]
//
// Images are named FINGER_IMPRESSION.pgm or .bmp. Genuine comparisons: all
// pairs of impressions of one finger; impostor comparisons: every impression
// of one finger against every impression of another. Several sets renumbered
// into one folder (set k's finger f as k * 100 + f - 100) are also reported
// set by set: the JSON's "sets" holds the figures of the pairs within each
// hundred. --scores writes one line per comparison (G or I, the two images,
// full raw value, compact raw value, pairs, the two minutiae counts) for
// scripts. --calibrate prints the raw values at FMR 10^-1 .. 10^-7 (the
// tables of engine/parameters.h); with --build-sets, the full matcher's are
// built from the impostor pairs within the named sets only and checked on
// the rest. --tail-increments a,b,.. continues the full matcher's line
// beyond its measured decades with, decade by decade, the larger of the
// fitted tail's increment and the one given (a synthetic set's line).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/compact_matcher.h"
#include "engine/extractor.h"
#include "engine/matcher.h"
#include "engine/reduction.h"
#include "synth/image_io.h"
#include "synth/synth.h"

namespace {

using namespace kova;
using Clock = std::chrono::steady_clock;

struct Sample {
  int finger, impression;
  engine::Features features;
  engine::MatchTemplate prepared;
  engine::CompactBlock compact;
  std::vector<synth::Minutia> truth;
  bool hasTruth = false;
};

struct Scores {
  std::vector<double> genuine, impostor;            // calibrated x 100
  std::vector<double> genuineRaw, impostorRaw;
};

double FractionAtOrAbove(const std::vector<double>& v, double t) {
  return v.empty() ? 0 : static_cast<double>(std::count_if(v.begin(), v.end(), [&](double s) { return s >= t; })) / v.size();
}

// FNMR(t) = genuine below t; FMR(t) = impostor at or above t.
struct Rates {
  double eer = 0, fnmrAt1 = 0, fnmrAt01 = 0;
};

Rates ComputeRates(const std::vector<double>& genuine, const std::vector<double>& impostor) {
  std::vector<double> thresholds(genuine);
  thresholds.insert(thresholds.end(), impostor.begin(), impostor.end());
  thresholds.push_back(1e9);
  std::sort(thresholds.begin(), thresholds.end());
  thresholds.erase(std::unique(thresholds.begin(), thresholds.end()), thresholds.end());
  Rates r;
  r.fnmrAt1 = r.fnmrAt01 = 1;
  double bestGap = 2;
  for (double t : thresholds) {
    const double fmr = FractionAtOrAbove(impostor, t), fnmr = 1 - FractionAtOrAbove(genuine, t);
    if (fmr <= 0.01) r.fnmrAt1 = std::min(r.fnmrAt1, fnmr);
    if (fmr <= 0.001) r.fnmrAt01 = std::min(r.fnmrAt01, fnmr);
    if (std::fabs(fmr - fnmr) < bestGap) bestGap = std::fabs(fmr - fnmr), r.eer = (fmr + fnmr) / 2;
  }
  return r;
}

void WriteSvg(const std::string& path, const Scores& s) {
  std::FILE* f = std::fopen(path.c_str(), "w");
  if (!f) return;
  // DET: log10 FMR (x, -5..0) against log10 FNMR (y, -3..0).
  std::fprintf(f, "<svg xmlns='http://www.w3.org/2000/svg' width='520' height='420'>\n"
                  "<rect width='520' height='420' fill='white'/>\n<text x='180' y='410'>FMR (log, 1e-5 .. 1)</text>\n"
                  "<text x='5' y='15'>FNMR (log, 1e-3 .. 1)</text>\n<polyline fill='none' stroke='blue' points='");
  for (int t = 0; t <= 100; ++t) {
    const double fmr = std::max(1e-5, FractionAtOrAbove(s.impostor, t));
    const double fnmr = std::max(1e-3, 1 - FractionAtOrAbove(s.genuine, t));
    const double x = 20 + (std::log10(fmr) + 5) / 5 * 480, y = 20 + (-std::log10(fnmr)) / 3 * 360;
    std::fprintf(f, "%.1f,%.1f ", x, y);
  }
  std::fprintf(f, "'/>\n</svg>\n");
  std::fclose(f);
}

bool ReadSample(const std::filesystem::path& path, Sample& out) {
  synth::GrayImage image;
  if (!synth::ReadImageFile(path.string(), &image)) return false;
  engine::GrayImage g;
  g.width = image.width;
  g.height = image.height;
  g.pixels = image.pixels;
  out.features = engine::Extract(g);
  return true;
}

// "a,b,c" as numbers.
std::vector<double> NumberList(const std::string& list) {
  std::vector<double> out;
  for (size_t k = 0; k < list.size();) {
    out.push_back(std::atof(list.c_str() + k));
    k = list.find(',', k);
    k = k == std::string::npos ? list.size() : k + 1;
  }
  return out;
}

// Raw values at impostor survival 10^-L, L = 0..7. Where at least
// kEmpiricalTail impostors lie beyond, the measured value (the k-th highest;
// where ties there put more than k at or above it, as quantised compact
// values do, half way to the next higher value). Beyond, a fitted tail: the
// log of the survival is taken as linear in the raw value over the highest
// 1 % of the impostors (at least 20), fitted by least squares, and solved
// for 10^-L; the larger of fit and measurement where both exist, so that a
// decade measured on few impostors does not undercut the tail.
constexpr double kEmpiricalTail = 10;

// The decades with at least kEmpiricalTail impostors beyond them.
int MeasuredDecades(size_t impostors) {
  int L = 0;
  while (L < 7 && impostors * std::pow(10.0, -(L + 1)) >= kEmpiricalTail) ++L;
  return L;
}

std::vector<double> CalibrationLine(std::vector<double> v) {
  std::sort(v.begin(), v.end(), std::greater<>());
  const size_t n = v.size();
  const size_t top = std::min(n, std::max<size_t>(20, n / 100));
  double sx = 0, sy = 0, sxx = 0, sxy = 0;
  for (size_t k = 0; k < top; ++k) {
    const double x = v[k], y = std::log10((k + 1.0) / n);
    sx += x, sy += y, sxx += x * x, sxy += x * y;
  }
  const double slope = (top * sxy - sx * sy) / std::max(1e-12, top * sxx - sx * sx);
  const double intercept = (sy - slope * sx) / std::max<size_t>(top, 1);
  std::vector<double> at{0.0};
  for (int L = 1; L <= 7; ++L) {
    const double k = n * std::pow(10.0, -L);
    double point = slope < 0 ? (-L - intercept) / slope : at.back();
    if (k >= kEmpiricalTail) {
      const size_t index = static_cast<size_t>(k) - 1;
      double measured = v[index];
      const size_t atOrAbove = std::upper_bound(v.begin(), v.end(), measured, std::greater<>()) - v.begin();
      if (atOrAbove > k) {
        const auto higher = std::lower_bound(v.begin(), v.end(), measured, std::greater<>());
        measured = higher == v.begin() ? measured + 0.001 : (measured + *(higher - 1)) / 2;
      }
      point = k >= 10 * kEmpiricalTail ? measured : std::max(point, measured);
    }
    // Strictly rising from decade to decade.
    at.push_back(std::max(point, at.back() + 0.001));
  }
  return at;
}

}  // namespace

int main(int argc, char** argv) {
  std::string folder, json, svg, scoresPath;
  int fingers = 0, impressions = 8;
  bool calibrate = false;
  std::set<int> buildSets;  // --build-sets 1,2: calibrate from the impostors within these hundreds
  std::vector<double> tailIncrements;  // --tail-increments: per decade beyond the measured ones
  double rawThreshold = -1;  // also report both rates at this raw full-matcher value
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto next = [&]() { return i + 1 < argc ? std::string(argv[++i]) : std::string(); };
    if (a == "--folder") folder = next();
    else if (a == "--synthetic") fingers = std::atoi(next().c_str());
    else if (a == "--impressions") impressions = std::atoi(next().c_str());
    else if (a == "--json") json = next();
    else if (a == "--svg") svg = next();
    else if (a == "--scores") scoresPath = next();
    else if (a == "--calibrate") calibrate = true;
    else if (a == "--tail-increments") tailIncrements = NumberList(next());
    else if (a == "--build-sets") {
      for (double set : NumberList(next())) buildSets.insert(static_cast<int>(set));
    }
    else if (a == "--raw-threshold") rawThreshold = std::atof(next().c_str());
    else {
      std::fprintf(stderr, "usage: fpeval --folder DIR | --synthetic FINGERS [--impressions N] [--json F] [--svg F] [--scores F] [--calibrate [--build-sets 1,2] [--tail-increments a,b,..]]\n");
      return 2;
    }
  }
  std::vector<Sample> samples;
  double extractSeconds = 0;
  if (!folder.empty()) {
    std::vector<std::filesystem::path> files;
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
      const std::string ext = e.path().extension().string();
      if (ext == ".pgm" || ext == ".bmp") files.push_back(e.path());
    }
    std::sort(files.begin(), files.end());
    for (const auto& path : files) {
      Sample s;
      if (std::sscanf(path.stem().string().c_str(), "%d_%d", &s.finger, &s.impression) != 2) continue;
      const auto t0 = Clock::now();
      if (!ReadSample(path, s)) continue;
      extractSeconds += std::chrono::duration<double>(Clock::now() - t0).count();
      samples.push_back(std::move(s));
    }
  } else if (fingers > 0) {
    for (int f = 1; f <= fingers; ++f)
      for (int k = 1; k <= impressions; ++k) {
        synth::Impression imp = synth::MakeImpression(static_cast<uint32_t>(f), static_cast<uint32_t>(k));
        Sample s;
        s.finger = f;
        s.impression = k;
        engine::GrayImage g;
        g.width = imp.width;
        g.height = imp.height;
        g.pixels = imp.pixels;
        const auto t0 = Clock::now();
        s.features = engine::Extract(g);
        extractSeconds += std::chrono::duration<double>(Clock::now() - t0).count();
        s.truth = imp.minutiae;
        s.hasTruth = true;
        samples.push_back(std::move(s));
      }
  } else {
    std::fprintf(stderr, "fpeval: give --folder or --synthetic\n");
    return 2;
  }
  if (samples.empty()) {
    std::fprintf(stderr, "fpeval: no images\n");
    return 1;
  }
  int failures = 0;
  double minutiaeTotal = 0;
  int truthTotal = 0, foundTotal = 0, matchedTruth = 0, matchedFound = 0;
  for (Sample& s : samples) {
    if (s.features.minutiae.size() < 5) ++failures;
    minutiaeTotal += s.features.minutiae.size();
    s.prepared = engine::Prepare(s.features);
    engine::Features reduced = s.features;
    engine::ReduceMinutiae(reduced.minutiae, 20);
    s.compact = engine::MakeCompactBlock(reduced);
    if (s.hasTruth) {
      // Within 8 px and 20 degrees.
      truthTotal += static_cast<int>(s.truth.size());
      foundTotal += static_cast<int>(s.features.minutiae.size());
      auto near = [](const engine::Minutia& m, const synth::Minutia& t) {
        const double dx = m.x - t.x, dy = m.y - t.y;
        double da = std::fabs(engine::DegreesOf(m.angle) - t.angle);
        da = std::min(da, 360 - da);
        return dx * dx + dy * dy <= 64 && da <= 20;
      };
      for (const auto& t : s.truth)
        matchedTruth += std::any_of(s.features.minutiae.begin(), s.features.minutiae.end(), [&](const auto& m) { return near(m, t); });
      for (const auto& m : s.features.minutiae)
        matchedFound += std::any_of(s.truth.begin(), s.truth.end(), [&](const auto& t) { return near(m, t); });
    }
  }
  Scores full, compact;
  std::map<int, std::pair<Scores, Scores>> perSet;
  std::vector<std::pair<int, int>> pairSets;  // per impostor comparison, the hundreds of its two fingers  // finger / 100 -> (full, compact), pairs within the set
  std::FILE* scoresFile = scoresPath.empty() ? nullptr : std::fopen(scoresPath.c_str(), "w");
  double fullSeconds = 0, compactSeconds = 0;
  long fullCount = 0, compactCount = 0;
  for (size_t a = 0; a < samples.size(); ++a)
    for (size_t b = a + 1; b < samples.size(); ++b) {
      const bool genuine = samples[a].finger == samples[b].finger;
      auto t0 = Clock::now();
      const engine::MatchResult r = engine::Match(samples[a].prepared, samples[b].prepared);
      auto t1 = Clock::now();
      const int raw = engine::CompactMatchRaw(samples[a].compact, samples[b].compact, 20);
      const int cs = engine::CompactMatch(samples[a].compact, samples[b].compact, 20);
      auto t2 = Clock::now();
      fullSeconds += std::chrono::duration<double>(t1 - t0).count();
      compactSeconds += std::chrono::duration<double>(t2 - t1).count() / 2;
      ++fullCount;
      ++compactCount;
      const double score = std::floor(r.score * 100 + 1e-9);
      (genuine ? full.genuine : full.impostor).push_back(score);
      if (std::getenv("FPEVAL_TRACE") && ((genuine && r.raw < 0.3) || (!genuine && r.raw > 0.2)))
        std::printf("%s %d_%d %d_%d raw %.3f pairs %zu n %zu %zu\n", genuine ? "G" : "I", samples[a].finger, samples[a].impression,
                    samples[b].finger, samples[b].impression, r.raw, r.pairs.size(), samples[a].features.minutiae.size(),
                    samples[b].features.minutiae.size());
      (genuine ? full.genuineRaw : full.impostorRaw).push_back(r.raw);
      (genuine ? compact.genuine : compact.impostor).push_back(cs);
      (genuine ? compact.genuineRaw : compact.impostorRaw).push_back(raw / 1000.0);
      if (!genuine) pairSets.push_back({samples[a].finger / 100, samples[b].finger / 100});
      if (samples[a].finger / 100 == samples[b].finger / 100) {
        auto& [setFull, setCompact] = perSet[samples[a].finger / 100];
        (genuine ? setFull.genuine : setFull.impostor).push_back(score);
        (genuine ? setFull.genuineRaw : setFull.impostorRaw).push_back(r.raw);
        (genuine ? setCompact.genuine : setCompact.impostor).push_back(cs);
        (genuine ? setCompact.genuineRaw : setCompact.impostorRaw).push_back(raw / 1000.0);
      }
      if (scoresFile)
        std::fprintf(scoresFile, "%c %d_%d %d_%d %.6f %.3f %zu %zu %zu\n", genuine ? 'G' : 'I', samples[a].finger, samples[a].impression,
                     samples[b].finger, samples[b].impression, r.raw, raw / 1000.0, r.pairs.size(), samples[a].features.minutiae.size(),
                     samples[b].features.minutiae.size());
    }
  if (scoresFile) std::fclose(scoresFile);
  // Threshold-free rates on the raw values: calibrated scores saturate and tie.
  const Rates fr = ComputeRates(full.genuineRaw, full.impostorRaw), cr = ComputeRates(compact.genuineRaw, compact.impostorRaw);
  const double perImage = 1000 * extractSeconds / samples.size();
  std::printf("images %zu, fingers %s, genuine %zu, impostor %zu\n", samples.size(), folder.empty() ? "synthetic" : folder.c_str(),
              full.genuine.size(), full.impostor.size());
  std::printf("failures to extract (< 5 minutiae): %d; minutiae per image %.1f; extraction %.1f ms per image\n", failures,
              minutiaeTotal / samples.size(), perImage);
  if (truthTotal) std::printf("minutiae recall %.1f%%, precision %.1f%% (8 px, 20 deg)\n", 100.0 * matchedTruth / truthTotal,
                              100.0 * matchedFound / std::max(1, foundTotal));
  auto report = [&](const char* name, const Scores& s, const Rates& r, double seconds, long count) {
    std::printf("%s matcher: EER %.2f%%, FNMR at FMR 1%% %.2f%%, at FMR 0.1%% %.2f%%; %.0f comparisons/s\n", name, 100 * r.eer,
                100 * r.fnmrAt1, 100 * r.fnmrAt01, count / std::max(seconds, 1e-9));
    for (int t : {25, 44, 75})
      std::printf("  score %d: FMR %.5f%% FNMR %.2f%%\n", t, 100 * FractionAtOrAbove(s.impostor, t),
                  100 * (1 - FractionAtOrAbove(s.genuine, t)));
    std::printf("  genuine histogram (0,10,..100):");
    for (int k = 0; k <= 10; ++k)
      std::printf(" %ld", static_cast<long>(std::count_if(s.genuine.begin(), s.genuine.end(), [&](double v) { return static_cast<int>(v / 10) == k || (k == 10 && v >= 100); })));
    std::printf("\n  impostor histogram (0,10,..100):");
    for (int k = 0; k <= 10; ++k)
      std::printf(" %ld", static_cast<long>(std::count_if(s.impostor.begin(), s.impostor.end(), [&](double v) { return static_cast<int>(v / 10) == k || (k == 10 && v >= 100); })));
    std::printf("\n");
  };
  report("full", full, fr, fullSeconds, fullCount);
  if (rawThreshold >= 0)
    std::printf("  raw %.4f: FMR %.5f%% FNMR %.2f%%\n", rawThreshold, 100 * FractionAtOrAbove(full.impostorRaw, rawThreshold),
                100 * (1 - FractionAtOrAbove(full.genuineRaw, rawThreshold)));
  report("compact", compact, cr, compactSeconds, compactCount);
  if (calibrate) {
    // Full matcher: from the impostor pairs of the build sets (all of them
    // unless --build-sets names some), the raw values at FMR 10^-L; the pairs
    // left out are the check.
    std::vector<double> built, heldOut;
    for (size_t k = 0; k < pairSets.size(); ++k) {
      const bool inBuild = buildSets.empty() || (buildSets.count(pairSets[k].first) && buildSets.count(pairSets[k].second));
      (inBuild ? built : heldOut).push_back(full.impostorRaw[k]);
    }
    std::vector<double> fullLine = CalibrationLine(built);
    if (!tailIncrements.empty()) {
      // Beyond the measured decades, the larger of the fit's increment and the given one, decade by decade.
      const std::vector<double> fitted = fullLine;
      const int measured = MeasuredDecades(built.size());
      for (int L = measured + 1; L <= 7; ++L) {
        const size_t k = static_cast<size_t>(L - measured - 1);
        const double given = k < tailIncrements.size() ? tailIncrements[k] : tailIncrements.back();
        fullLine[L] = fullLine[L - 1] + std::max(fitted[L] - fitted[L - 1], given);
      }
    }
    std::printf("calibration FULL (%zu impostors):", built.size());
    for (double v : fullLine) std::printf(" %.4f", v);
    std::printf("\n");
    if (!heldOut.empty()) {
      std::printf("  held out (%zu impostors):", heldOut.size());
      for (int L : {3, 4, 5}) {
        const long beyond = std::count_if(heldOut.begin(), heldOut.end(), [&](double v) { return v >= fullLine[L]; });
        std::printf(" at 1e-%d %ld (%.1e)", L, beyond, static_cast<double>(beyond) / heldOut.size());
      }
      std::printf("\n");
    }
    const std::vector<double> compactLine = CalibrationLine(compact.impostorRaw);
    std::printf("calibration COMPACT:");
    for (double v : compactLine) std::printf(" %.4f", v);
    std::printf("\n");
  }
  if (!json.empty()) {
    if (std::FILE* f = std::fopen(json.c_str(), "w")) {
      std::fprintf(f, "{\"images\": %zu, \"genuine\": %zu, \"impostor\": %zu, \"failures\": %d, \"extractionMs\": %.2f,\n",
                   samples.size(), full.genuine.size(), full.impostor.size(), failures, perImage);
      if (truthTotal) std::fprintf(f, " \"recall\": %.4f, \"precision\": %.4f,\n", 1.0 * matchedTruth / truthTotal, 1.0 * matchedFound / std::max(1, foundTotal));
      auto block = [&](const char* indent, const char* name, const Scores& s, const Rates& r, double seconds, long count, bool last) {
        std::fprintf(f, "%s\"%s\": {\"eer\": %.5f, \"fnmrAtFmr1\": %.5f, \"fnmrAtFmr01\": %.5f", indent, name, r.eer, r.fnmrAt1,
                     r.fnmrAt01);
        if (seconds > 0) std::fprintf(f, ", \"comparisonsPerSecond\": %.0f", count / seconds);
        for (int t : {25, 44, 75})
          std::fprintf(f, ", \"fmrAt%d\": %.7f, \"fnmrAt%d\": %.5f", t, FractionAtOrAbove(s.impostor, t), t, 1 - FractionAtOrAbove(s.genuine, t));
        std::fprintf(f, "}%s\n", last ? "" : ",");
      };
      block(" ", "full", full, fr, fullSeconds, fullCount, false);
      block(" ", "compact", compact, cr, compactSeconds, compactCount, perSet.size() < 2);
      if (perSet.size() >= 2) {
        // Set by set: the pairs within each hundred of finger numbers.
        std::fprintf(f, " \"sets\": {\n");
        size_t k = 0;
        for (const auto& [set, scores] : perSet) {
          const auto& [setFull, setCompact] = scores;
          std::fprintf(f, "  \"%d\": {\"genuine\": %zu, \"impostor\": %zu,\n", set, setFull.genuine.size(), setFull.impostor.size());
          block("   ", "full", setFull, ComputeRates(setFull.genuineRaw, setFull.impostorRaw), 0, 0, false);
          block("   ", "compact", setCompact, ComputeRates(setCompact.genuineRaw, setCompact.impostorRaw), 0, 0, true);
          std::fprintf(f, "  }%s\n", ++k < perSet.size() ? "," : "");
        }
        std::fprintf(f, " }\n");
      }
      std::fprintf(f, "}\n");
      std::fclose(f);
    }
  }
  if (!svg.empty()) WriteSvg(svg, full);
  return 0;
}
