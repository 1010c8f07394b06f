// fpeval: accuracy and speed of the fingerprint engine on the FVC protocol.
//
//   fpeval --folder DIR [--json FILE] [--svg FILE] [--calibrate]
//   fpeval --synthetic FINGERS [--impressions N] [--json FILE] [--svg FILE]
//
// Images are named FINGER_IMPRESSION.pgm or .bmp. Genuine comparisons: all
// pairs of impressions of one finger; impostor comparisons: every impression
// of one finger against every impression of another.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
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

}  // namespace

int main(int argc, char** argv) {
  std::string folder, json, svg;
  int fingers = 0, impressions = 8;
  bool calibrate = false;
  double rawThreshold = -1;  // also report both rates at this raw full-matcher value
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto next = [&]() { return i + 1 < argc ? std::string(argv[++i]) : std::string(); };
    if (a == "--folder") folder = next();
    else if (a == "--synthetic") fingers = std::atoi(next().c_str());
    else if (a == "--impressions") impressions = std::atoi(next().c_str());
    else if (a == "--json") json = next();
    else if (a == "--svg") svg = next();
    else if (a == "--calibrate") calibrate = true;
    else if (a == "--raw-threshold") rawThreshold = std::atof(next().c_str());
    else {
      std::fprintf(stderr, "usage: fpeval --folder DIR | --synthetic FINGERS [--impressions N] [--json F] [--svg F] [--calibrate]\n");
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
      (genuine ? full.genuine : full.impostor).push_back(std::floor(r.score * 100 + 1e-9));
      if (std::getenv("FPEVAL_TRACE") && ((genuine && r.raw < 0.3) || (!genuine && r.raw > 0.2)))
        std::printf("%s %d_%d %d_%d raw %.3f pairs %zu n %zu %zu\n", genuine ? "G" : "I", samples[a].finger, samples[a].impression,
                    samples[b].finger, samples[b].impression, r.raw, r.pairs.size(), samples[a].features.minutiae.size(),
                    samples[b].features.minutiae.size());
      (genuine ? full.genuineRaw : full.impostorRaw).push_back(r.raw);
      (genuine ? compact.genuine : compact.impostor).push_back(cs);
      (genuine ? compact.genuineRaw : compact.impostorRaw).push_back(raw / 1000.0);
    }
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
    // Raw values at impostor survival 10^-L (L = 0..7); beyond what the set resolves, extrapolated log-linearly
    // from the last two resolved decades.
    for (const auto& [name, raws] : {std::pair{"FULL", full.impostorRaw}, std::pair{"COMPACT", compact.impostorRaw}}) {
      std::vector<double> v = raws;
      std::sort(v.begin(), v.end(), std::greater<>());
      std::printf("calibration %s:", name);
      std::vector<double> at;
      int resolved = 0;
      for (int L = 0; L <= 7; ++L) {
        const double k = v.size() * std::pow(10.0, -L);
        if (L == 0) {
          at.push_back(0.0);
        } else if (k >= 3) {
          // The k-th highest impostor value, unless ties there put more than k
          // impostors at or above it (quantised compact values): then half way
          // to the next higher value, so the rate at the point stays within k.
          const size_t index = static_cast<size_t>(k) - 1;
          double point = v[index];
          const size_t atOrAbove = std::upper_bound(v.begin(), v.end(), point, std::greater<>()) - v.begin();
          if (atOrAbove > k) {
            const auto higher = std::lower_bound(v.begin(), v.end(), point, std::greater<>());
            point = higher == v.begin() ? point + 0.001 : (point + *(higher - 1)) / 2;
          }
          // Strictly rising from decade to decade.
          at.push_back(std::max(point, at.back() + 0.001));
          resolved = L;
        } else {
          // Beyond the set's resolution: the mean slope per decade of the resolved ones.
          const double slope = resolved >= 2 ? (at[resolved] - at[1]) / (resolved - 1) : 0.05;
          at.push_back(at.back() + slope);
        }
        std::printf(" %.4f", at.back());
      }
      std::printf("\n");
    }
  }
  if (!json.empty()) {
    if (std::FILE* f = std::fopen(json.c_str(), "w")) {
      std::fprintf(f, "{\"images\": %zu, \"genuine\": %zu, \"impostor\": %zu, \"failures\": %d, \"extractionMs\": %.2f,\n",
                   samples.size(), full.genuine.size(), full.impostor.size(), failures, perImage);
      if (truthTotal) std::fprintf(f, " \"recall\": %.4f, \"precision\": %.4f,\n", 1.0 * matchedTruth / truthTotal, 1.0 * matchedFound / std::max(1, foundTotal));
      auto block = [&](const char* name, const Scores& s, const Rates& r, double seconds, long count, bool last) {
        std::fprintf(f, " \"%s\": {\"eer\": %.5f, \"fnmrAtFmr1\": %.5f, \"fnmrAtFmr01\": %.5f, \"comparisonsPerSecond\": %.0f", name,
                     r.eer, r.fnmrAt1, r.fnmrAt01, count / std::max(seconds, 1e-9));
        for (int t : {25, 44, 75})
          std::fprintf(f, ", \"fmrAt%d\": %.7f, \"fnmrAt%d\": %.5f", t, FractionAtOrAbove(s.impostor, t), t, 1 - FractionAtOrAbove(s.genuine, t));
        std::fprintf(f, "}%s\n", last ? "" : ",");
      };
      block("full", full, fr, fullSeconds, fullCount, false);
      block("compact", compact, cr, compactSeconds, compactCount, true);
      std::fprintf(f, "}\n");
      std::fclose(f);
    }
  }
  if (!svg.empty()) WriteSvg(svg, full);
  return 0;
}
