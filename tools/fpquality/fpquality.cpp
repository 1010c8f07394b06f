// fpquality: the distribution of the capture quality over a set of images.
//
//   fpquality --synthetic FINGERS [--impressions N] [--list]
//   fpquality --folder DIR [--list]
//
// Synthetic sets are fingers 1..FINGERS, impressions 0..N-1 (default 8).
// Folders hold images named FINGER_IMPRESSION (PGM or BMP). The counts are
// given in the steps the capture policy raises qualities to (1..10 counts as
// 10, 91..100 as 100), with exactly 100 apart; --list adds one line per image
// with the factors of the measure.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/blocks.h"
#include "engine/quality.h"
#include "synth/image_io.h"
#include "synth/synth.h"

namespace {

using namespace kova;

struct Row {
  std::string name;
  engine::QualityFactors factors;
};

// Folder images and synthetic impressions both come through here, so their figures are computed
// the same way. The pixels are copied into the engine's own image type, since the engine and synth
// types are separate.
Row Measure(std::string name, int width, int height, const std::vector<uint8_t>& pixels) {
  engine::GrayImage image;
  image.width = width;
  image.height = height;
  image.pixels = pixels;
  return {std::move(name), engine::QualityFactorsFromBlocks(engine::AnalyseBlocks(image))};
}

void Print(const std::vector<Row>& rows, bool list) {
  if (list) {
    std::printf("image quality area flow periods\n");
    for (const Row& r : rows)
      std::printf("%s %d %.3f %.3f %.3f\n", r.name.c_str(), r.factors.quality, r.factors.area, r.factors.flow,
                  r.factors.periods);
  }
  // Slot 0 holds quality 0 alone; slots 1 to 10 hold the steps of ten.
  int steps[11] = {}, exact = 0;
  for (const Row& r : rows) {
    const int q = r.factors.quality;
    // Adding 9 before the integer division rounds up: 1 gives 10 / 10 = 1, 10 gives 19 / 10 = 1,
    // 11 gives 20 / 10 = 2 and 100 gives 109 / 10 = 10. This relies on qualities from 0 to 100, as
    // 101 would give slot 11, past the end of the array.
    ++steps[q == 0 ? 0 : (q + 9) / 10];
    // An image of quality 100 is also counted in slot 10, so the last column is a part of 91..100
    // and the columns add up to more than the image count when it is not zero.
    exact += q == 100;
  }
  std::printf("| images | 0 |");
  for (int s = 1; s <= 10; ++s) std::printf(" %d..%d |", s * 10 - 9, s * 10);
  std::printf(" exactly 100 |\n|---|");
  // Twelve more cells after the first make 13, matching the header: images, 0, the ten steps and
  // exactly 100. A new column has to be added in the header, here and in the row below.
  for (int s = 0; s <= 11; ++s) std::printf("---|");
  std::printf("\n| %zu |", rows.size());
  for (int s = 0; s <= 10; ++s) std::printf(" %d |", steps[s]);
  std::printf(" %d |\n", exact);
}

int Usage() {
  std::fprintf(stderr, "usage: fpquality --synthetic FINGERS [--impressions N] [--list] | --folder DIR [--list]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string folder;
  int fingers = 0, impressions = 8;
  bool list = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Advances the loop's own index, so the value is not read again as an option. A missing value
    // becomes an empty string, which atoi turns into 0, and the check after the loop then refuses
    // it.
    auto next = [&]() { return i + 1 < argc ? std::string(argv[++i]) : std::string(); };
    if (a == "--folder") folder = next();
    else if (a == "--synthetic") fingers = std::atoi(next().c_str());
    else if (a == "--impressions") impressions = std::atoi(next().c_str());
    else if (a == "--list") list = true;
    else return Usage();
  }
  // A folder takes precedence if both sources are given. The impression count must be positive
  // even for a folder, where it is otherwise unused.
  if ((folder.empty() && fingers <= 0) || impressions <= 0) return Usage();

  std::vector<Row> rows;
  if (!folder.empty()) {
    std::vector<std::filesystem::path> paths;
    std::error_code error;
    // If the folder can't be opened, the iterator equals the end iterator, so the body never runs
    // and the error is reported after the loop.
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
      const std::string extension = entry.path().extension().string();
      // The comparison is case-sensitive, so a file ending in .PGM is passed over without a
      // message.
      if (extension == ".pgm" || extension == ".bmp") paths.push_back(entry.path());
    }
    if (error) {
      std::fprintf(stderr, "fpquality: cannot read %s\n", folder.c_str());
      return 1;
    }
    // Directory order is unspecified; sorting keeps the listing stable between runs. Names compare
    // as text, so 10_0 comes before 2_0.
    std::sort(paths.begin(), paths.end());
    for (const auto& path : paths) {
      synth::GrayImage image;
      // An unreadable image costs only its own row; the rest are still measured.
      if (!synth::ReadImageFile(path.string(), &image)) {
        std::fprintf(stderr, "fpquality: skipped %s\n", path.string().c_str());
        continue;
      }
      rows.push_back(Measure(path.stem().string(), image.width, image.height, image.pixels));
    }
  } else {
    for (int f = 1; f <= fingers; ++f)
      for (int i = 0; i < impressions; ++i) {
        const synth::Impression imp = synth::MakeImpression(static_cast<uint32_t>(f), static_cast<uint32_t>(i));
        rows.push_back(Measure(std::to_string(f) + "_" + std::to_string(i), imp.width, imp.height, imp.pixels));
      }
  }
  // Only the folder branch can end up here, with no matching files or none readable, since both
  // synthetic counts are positive by now.
  if (rows.empty()) {
    std::fprintf(stderr, "fpquality: no images\n");
    return 1;
  }
  Print(rows, list);
  return 0;
}
