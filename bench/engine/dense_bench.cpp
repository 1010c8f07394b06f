// The engine on real dense templates: full comparisons between the
// development images that yield 85 to 120 minutiae (the templates of large
// sensors, where a comparison costs most), and extraction of those images
// placed on a 640 x 480 canvas (the largest image size read). The images are
// looked for at run time (KOVA_BENCH_DATA, or the development data folder of
// the build); without them these benchmarks are skipped.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/extractor.h"
#include "engine/matcher.h"
#include "synth/image_io.h"

namespace {

using namespace kova::engine;

constexpr size_t kMinMinutiae = 85, kMaxMinutiae = 120;

struct DenseSet {
  std::vector<GrayImage> images;  // each as read
  std::vector<MatchTemplate> templates;
  double meanMinutiae = 0;
  DenseSet() {
    const char* env = std::getenv("KOVA_BENCH_DATA");
    const std::filesystem::path root = env != nullptr ? env : KOVA_SHARED_DATA_DIR;
    std::error_code error;
    if (!std::filesystem::is_directory(root, error)) return;
    std::vector<std::filesystem::path> files;
    for (const auto& e : std::filesystem::recursive_directory_iterator(root, error)) {
      const std::string ext = e.path().extension().string();
      if (e.is_regular_file() && (ext == ".pgm" || ext == ".bmp")) files.push_back(e.path());
    }
    std::sort(files.begin(), files.end());
    for (const auto& file : files) {
      kova::synth::GrayImage read;
      if (!kova::synth::ReadImageFile(file.string(), &read) || read.width > 640 || read.height > 480) continue;
      GrayImage image;
      image.width = read.width;
      image.height = read.height;
      image.pixels = std::move(read.pixels);
      const Features features = Extract(image);
      const size_t n = features.minutiae.size();
      if (n < kMinMinutiae || n > kMaxMinutiae) continue;
      meanMinutiae += static_cast<double>(n);
      images.push_back(std::move(image));
      templates.push_back(Prepare(features));
    }
    if (!templates.empty()) meanMinutiae /= static_cast<double>(templates.size());
  }
};

const DenseSet& TheDenseSet() {
  static const DenseSet set;
  return set;
}

// Every ordered pair of the dense templates in turn (a few genuine pairs,
// mostly impostors: the mix of a search).
void BM_FullMatchDense(benchmark::State& state) {
  const DenseSet& set = TheDenseSet();
  const size_t n = set.templates.size();
  if (n < 2) {
    state.SkipWithError("no dense development templates found");
    return;
  }
  size_t a = 0, b = 1;
  for (auto _ : state) {
    benchmark::DoNotOptimize(Match(set.templates[a], set.templates[b]));
    if (++b == a) ++b;
    if (b >= n) a = (a + 1) % n, b = a == 0 ? 1 : 0;
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["templates"] = static_cast<double>(n);
  state.counters["minutiae"] = set.meanMinutiae;
}
BENCHMARK(BM_FullMatchDense);

// The dense images centred on a white 640 x 480 canvas, one after another.
void BM_ExtractDense640x480(benchmark::State& state) {
  const DenseSet& set = TheDenseSet();
  if (set.images.empty()) {
    state.SkipWithError("no dense development images found");
    return;
  }
  std::vector<GrayImage> canvases;
  for (const GrayImage& image : set.images) {
    GrayImage canvas;
    canvas.width = 640;
    canvas.height = 480;
    canvas.pixels.assign(static_cast<size_t>(canvas.width) * canvas.height, 255);
    const int ox = (canvas.width - image.width) / 2, oy = (canvas.height - image.height) / 2;
    for (int y = 0; y < image.height; ++y)
      std::copy_n(image.pixels.begin() + static_cast<size_t>(y) * image.width, image.width,
                  canvas.pixels.begin() + static_cast<size_t>(y + oy) * canvas.width + ox);
    canvases.push_back(std::move(canvas));
  }
  size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(Extract(canvases[i++ % canvases.size()]));
  state.counters["images"] = static_cast<double>(canvases.size());
}
BENCHMARK(BM_ExtractDense640x480)->Unit(benchmark::kMillisecond);

}  // namespace
