// fpgen: writes a set of synthetic fingerprints as FINGER_IMPRESSION.pgm
// (or .bmp) with the ground truth beside each image (FINGER_IMPRESSION.txt).
//
//   fpgen OUTPUT_FOLDER [FINGERS [IMPRESSIONS [FIRST_FINGER [pgm|bmp]]]]
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "synth/ground_truth.h"
#include "synth/image_io.h"
#include "synth/synth.h"

namespace {

// Succeeds only if strtoul consumed the whole text, so "12" passes while "12x" and an empty
// argument fail. The value is written even on failure, so callers must not use it after a false
// result.
bool ParseCount(const char* text, unsigned long* value) {
  char* end = nullptr;
  *value = std::strtoul(text, &end, 10);
  return end != text && *end == '\0';
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 6) {
    std::fprintf(stderr, "usage: fpgen OUTPUT_FOLDER [FINGERS [IMPRESSIONS [FIRST_FINGER [pgm|bmp]]]]\n");
    return 2;
  }
  const std::string folder = argv[1];
  unsigned long fingers = 10, impressions = 8, first = 0;
  // Each argc test guards its argv access, and an absent argument keeps the default set above.
  if ((argc > 2 && !ParseCount(argv[2], &fingers)) || (argc > 3 && !ParseCount(argv[3], &impressions)) ||
      (argc > 4 && !ParseCount(argv[4], &first))) {
    std::fprintf(stderr, "fpgen: counts must be decimal numbers\n");
    return 2;
  }
  const std::string format = argc > 5 ? argv[5] : "pgm";
  if (format != "pgm" && format != "bmp") {
    std::fprintf(stderr, "fpgen: format must be pgm or bmp\n");
    return 2;
  }
  std::error_code ec;
  // With the error_code overload a folder that already exists is no error, so a run can add to or
  // overwrite an earlier set.
  std::filesystem::create_directories(folder, ec);
  if (ec) {
    std::fprintf(stderr, "fpgen: cannot create %s\n", folder.c_str());
    return 1;
  }
  // The first finger shifts the range: first 5 with 3 fingers writes 5, 6 and 7.
  for (unsigned long f = first; f < first + fingers; ++f) {
    for (unsigned long k = 0; k < impressions; ++k) {
      const auto im = kova::synth::MakeImpression(static_cast<uint32_t>(f), static_cast<uint32_t>(k));
      const std::string stem = folder + "/" + std::to_string(f) + "_" + std::to_string(k);
      kova::synth::GrayImage image{im.width, im.height, im.pixels};
      // The image goes first, and its text file is tried only if that worked. A failure ends the
      // run and leaves the files already written in place.
      if (!kova::synth::WriteImageFile(stem + "." + format, image) ||
          !kova::synth::WriteGroundTruthFile(stem + ".txt", im)) {
        std::fprintf(stderr, "fpgen: cannot write %s\n", stem.c_str());
        return 1;
      }
    }
    std::printf("finger %lu: %s\n", f, kova::synth::PatternClassName(kova::synth::FingerPattern(static_cast<uint32_t>(f))));
  }
  return 0;
}
