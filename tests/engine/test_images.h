// Images for the engine tests: synthetic impressions, and development images
// found through KOVA_SHARED_DATA_DIR (tests skip when they are absent).
#pragma once

#include <cstdio>
#include <string>

#include "engine/image.h"
#include "synth/synth.h"

namespace kova::engine::testing {

// Impression `impression` of synthetic finger `finger` as an engine image.
inline GrayImage SyntheticImage(uint32_t finger, uint32_t impression) {
  const synth::Impression imp = synth::MakeImpression(finger, impression);
  GrayImage image;
  image.width = imp.width;
  image.height = imp.height;
  image.pixels = imp.pixels;
  return image;
}

// Reads a binary PGM (P5, 8-bit); false when the file is absent or not one.
inline bool ReadPgm(const std::string& path, GrayImage& image) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return false;
  int width = 0, height = 0, maximum = 0;
  const bool ok = std::fscanf(file, "P5 %d %d %d", &width, &height, &maximum) == 3 && maximum == 255 &&
                  width > 0 && height > 0 && width <= 4096 && height <= 4096 && std::fgetc(file) != EOF;
  if (ok) {
    image.width = width;
    image.height = height;
    image.pixels.resize(static_cast<size_t>(width) * height);
    const bool read = std::fread(image.pixels.data(), 1, image.pixels.size(), file) == image.pixels.size();
    std::fclose(file);
    return read;
  }
  std::fclose(file);
  return false;
}

inline std::string RealImagePath(int finger, int impression) {
  return std::string(KOVA_SHARED_DATA_DIR) + "/fvc2002_db1_b/" + std::to_string(finger) + "_" +
         std::to_string(impression) + ".pgm";
}

}  // namespace kova::engine::testing
