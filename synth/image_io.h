// 8-bit grey images in files: binary PGM (P5, maximum value up to 255) and
// uncompressed 8-bit BMP (palette of greys; bottom-up or top-down rows).
// Readers check every length against the bytes present and refuse what they
// cannot represent; they never read past the input.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kova::synth {

struct GrayImage {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> pixels;  // width * height, top row first
};

// Limits on what the readers accept.
inline constexpr int32_t kMaxImageSide = 4096;

bool DecodePgm(const uint8_t* data, size_t size, GrayImage* image);
bool DecodeBmp(const uint8_t* data, size_t size, GrayImage* image);
// Either format, told apart by its first bytes.
bool DecodeImage(const uint8_t* data, size_t size, GrayImage* image);

std::vector<uint8_t> EncodePgm(const GrayImage& image);
std::vector<uint8_t> EncodeBmp(const GrayImage& image);

bool ReadImageFile(const std::string& path, GrayImage* image);
// PGM unless the path ends in ".bmp" (any case).
bool WriteImageFile(const std::string& path, const GrayImage& image);

}  // namespace kova::synth
