/*
 * Writes the minutiae of a synthetic impression as a small text file and reads them back.
 * Formatting is separate from file output, so the text can be had without a file. The reader takes
 * lines by their form and finally checks the minutiae found against the announced count, which
 * catches a file cut off between lines.
 */
#include "synth/ground_truth.h"

#include <cstdio>
#include <cstring>

namespace kova::synth {

std::string FormatGroundTruth(const Impression& im) {
  std::string out = "# kova synthetic ground truth\n";
  char line[128];
  out += std::string("pattern ") + PatternClassName(im.pattern) + "\n";
  std::snprintf(line, sizeof line, "size %d %d\nminutiae %zu\n", im.width, im.height, im.minutiae.size());
  out += line;
  for (const Minutia& m : im.minutiae) {
    // Angles keep two decimals, so a value read back can differ slightly from the one written.
    std::snprintf(line, sizeof line, "%d %d %.2f %c\n", m.x, m.y, m.angle,
                  m.type == MinutiaType::kEnding ? 'E' : 'B');
    out += line;
  }
  return out;
}

bool WriteGroundTruthFile(const std::string& path, const Impression& impression) {
  std::FILE* file = std::fopen(path.c_str(), "wb");  // the same bytes on every system
  if (file == nullptr) return false;
  const std::string text = FormatGroundTruth(impression);
  const bool ok = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  // The close comes first so that it happens even after a short write, and its result counts
  // because buffered bytes may fail only then.
  return std::fclose(file) == 0 && ok;
}

// The pattern is skipped, not restored. On false the impression may already be partly overwritten.
bool ReadGroundTruthFile(const std::string& path, Impression* impression) {
  std::FILE* file = std::fopen(path.c_str(), "r");
  if (file == nullptr) return false;
  char line[256];
  bool ok = true, sawCount = false;
  size_t expected = 0;
  impression->minutiae.clear();
  while (ok && std::fgets(line, sizeof line, file)) {
    if (line[0] == '#' || line[0] == '\n' || std::strncmp(line, "pattern ", 8) == 0) continue;
    int a, b;
    double angle;
    char type;
    unsigned long count;
    if (std::sscanf(line, "size %d %d", &a, &b) == 2) {
      impression->width = a, impression->height = b;
    } else if (std::sscanf(line, "minutiae %lu", &count) == 1) {
      expected = count, sawCount = true;
    } else if (std::sscanf(line, "%d %d %lf %c", &a, &b, &angle, &type) == 4 && (type == 'E' || type == 'B')) {
      impression->minutiae.push_back({a, b, angle, type == 'E' ? MinutiaType::kEnding : MinutiaType::kBifurcation});
    } else {
      ok = false;
    }
  }
  std::fclose(file);
  // sawCount separates a file announcing zero minutiae, which is valid, from one with no count
  // line.
  return ok && sawCount && impression->minutiae.size() == expected;
}

}  // namespace kova::synth
