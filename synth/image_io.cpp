/*
 * Converts 8-bit grey images between memory and PGM or BMP bytes, and moves those bytes to and
 * from files. Reading loads the file into memory, picks a decoder by the first byte and fills a
 * GrayImage only after the header and lengths have passed. Writing picks the encoder from the
 * path's ending instead. Both decoders deliver full-range grey with the top row first, whatever
 * the stored scale or row order.
 */
#include "synth/image_io.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "common/byte_order.h"

namespace kova::synth {
namespace {

// PGM header tokens: whitespace and '#' comments between decimal numbers.
bool PgmNumber(const uint8_t* data, size_t size, size_t* pos, uint32_t* value) {
  // A comment stops at its newline, which the next pass skips as whitespace.
  while (*pos < size) {
    if (data[*pos] == '#') {
      while (*pos < size && data[*pos] != '\n') ++*pos;
    } else if (std::isspace(data[*pos])) {
      ++*pos;
    } else {
      break;
    }
  }
  if (*pos >= size || !std::isdigit(data[*pos])) return false;
  uint64_t v = 0;
  while (*pos < size && std::isdigit(data[*pos])) {
    v = v * 10 + (data[*pos] - '0');
    // Checking after each digit keeps v small, so a long run of digits cannot overflow it.
    if (v > 1000000) return false;
    ++*pos;
  }
  *value = static_cast<uint32_t>(v);
  return true;
}

bool SideOk(int64_t side) { return side >= 1 && side <= kMaxImageSide; }

}  // namespace

/*
 * PGM: "P5" <ws> width <ws> height <ws> maxval <one ws> width*height bytes.
 */
bool DecodePgm(const uint8_t* data, size_t size, GrayImage* image) {
  if (size < 2 || data[0] != 'P' || data[1] != '5') return false;
  size_t pos = 2;
  uint32_t width, height, maxval;
  if (!PgmNumber(data, size, &pos, &width) || !PgmNumber(data, size, &pos, &height) ||
      !PgmNumber(data, size, &pos, &maxval))
    return false;
  if (!SideOk(width) || !SideOk(height) || maxval < 1 || maxval > 255) return false;
  // Exactly one whitespace byte is consumed: a first pixel of value 10 looks like a newline but is
  // already data.
  if (pos >= size || !std::isspace(data[pos])) return false;
  ++pos;
  const size_t count = static_cast<size_t>(width) * height;
  // Bytes after the last pixel are ignored.
  if (size - pos < count) return false;
  image->width = static_cast<int32_t>(width);
  image->height = static_cast<int32_t>(height);
  image->pixels.assign(data + pos, data + pos + count);
  // Stretches to 0..255: with maxval 15, a 7 becomes 7 * 255 / 15 = 119. Clamping first matters,
  // as 16 would give 272 and wrap to 16 in a byte.
  if (maxval != 255)
    for (auto& p : image->pixels) p = static_cast<uint8_t>(std::min<uint32_t>(p, maxval) * 255 / maxval);
  return true;
}

/*
 * BMP, 8 bits per pixel, no compression:
 *   0  "BM"          10 u32 offset of the pixels
 *   14 u32 header size (>= 40)   18 i32 width   22 i32 height (< 0: top-down)
 *   26 u16 planes = 1            28 u16 bits = 8  30 u32 compression = 0
 *   46 u32 colours used (0: 256); palette of 4-byte B,G,R,0 entries after the header
 *   rows padded to 4 bytes.
 */
bool DecodeBmp(const uint8_t* data, size_t size, GrayImage* image) {
  // 54 bytes cover every fixed header field read below and keep size - 14 from wrapping.
  if (size < 54 || data[0] != 'B' || data[1] != 'M') return false;
  const uint32_t offset = LoadLe32(data + 10), header = LoadLe32(data + 14);
  const int32_t width = static_cast<int32_t>(LoadLe32(data + 18));
  const int32_t rawHeight = static_cast<int32_t>(LoadLe32(data + 22));
  if (header < 40 || header > size - 14 || LoadLe16(data + 26) != 1 || LoadLe16(data + 28) != 8 || LoadLe32(data + 30) != 0)
    return false;
  // Widened before negation, because the lowest 32-bit value has no positive counterpart in 32
  // bits.
  const int64_t height = rawHeight < 0 ? -static_cast<int64_t>(rawHeight) : rawHeight;
  if (!SideOk(width) || !SideOk(height)) return false;
  uint32_t colours = LoadLe32(data + 46);
  if (colours == 0) colours = 256;
  if (colours > 256) return false;
  const size_t paletteAt = 14 + static_cast<size_t>(header);
  if (paletteAt + 4ull * colours > size) return false;
  // All 256 entries exist, so any pixel byte is a valid index; those beyond a shorter palette come
  // out black.
  uint8_t grey[256] = {};
  for (uint32_t c = 0; c < colours; ++c) {
    const uint8_t* e = data + paletteAt + 4 * c;
    // The weights for blue, green and red sum to 256, so a palette entry with three equal parts
    // keeps its value: 255 stays 255.
    grey[c] = static_cast<uint8_t>((e[0] * 29 + e[1] * 150 + e[2] * 77) >> 8);
  }
  // Rounds up to a multiple of 4: width 5 gives stride 8.
  const size_t stride = (static_cast<size_t>(width) + 3) & ~static_cast<size_t>(3);
  // Dividing the remaining bytes avoids a product that could overflow. The last row must have its
  // padding present too.
  if (offset > size || (size - offset) / stride < static_cast<size_t>(height)) return false;
  image->width = width;
  image->height = static_cast<int32_t>(height);
  image->pixels.resize(static_cast<size_t>(width) * height);
  for (int64_t row = 0; row < height; ++row) {
    // Bottom-up files store the last row first: with height 3, output row 0 comes from stored row
    // 2.
    const int64_t source = rawHeight < 0 ? row : height - 1 - row;
    const uint8_t* in = data + offset + source * stride;
    uint8_t* out = &image->pixels[static_cast<size_t>(row) * width];
    for (int32_t x = 0; x < width; ++x) out[x] = grey[in[x]];
  }
  return true;
}

bool DecodeImage(const uint8_t* data, size_t size, GrayImage* image) {
  if (size >= 2 && data[0] == 'P') return DecodePgm(data, size, image);
  if (size >= 2 && data[0] == 'B') return DecodeBmp(data, size, image);
  return false;
}

std::vector<uint8_t> EncodePgm(const GrayImage& image) {
  char header[64];
  const int n = std::snprintf(header, sizeof header, "P5\n%d %d\n255\n", image.width, image.height);
  std::vector<uint8_t> out(header, header + n);
  out.insert(out.end(), image.pixels.begin(), image.pixels.end());
  return out;
}

// Expects pixels to hold width * height bytes, which WriteImageFile checks before calling.
std::vector<uint8_t> EncodeBmp(const GrayImage& image) {
  const uint32_t stride = (static_cast<uint32_t>(image.width) + 3) & ~3u;
  // File header, info header and a full 256-entry palette: the pixels start at byte 1078.
  const uint32_t offset = 14 + 40 + 256 * 4;
  std::vector<uint8_t> out;
  out.push_back('B'), out.push_back('M');
  AppendLe32(&out, offset + stride * image.height);
  AppendLe32(&out, 0);
  AppendLe32(&out, offset);
  AppendLe32(&out, 40);
  AppendLe32(&out, static_cast<uint32_t>(image.width));
  AppendLe32(&out, static_cast<uint32_t>(image.height));  // bottom-up
  AppendLe16(&out, 1), AppendLe16(&out, 8);
  AppendLe32(&out, 0), AppendLe32(&out, stride * image.height);
  AppendLe32(&out, 19685), AppendLe32(&out, 19685);  // 500 dpi in pixels per metre
  AppendLe32(&out, 256), AppendLe32(&out, 0);
  // Entry c is the grey c, so pixel bytes are stored unchanged and DecodeBmp returns the same
  // values.
  for (int c = 0; c < 256; ++c) {
    for (int k = 0; k < 3; ++k) out.push_back(static_cast<uint8_t>(c));
    out.push_back(0);
  }
  // The positive height written above promises bottom-up rows, so the last row goes out first.
  for (int32_t row = image.height - 1; row >= 0; --row) {
    const uint8_t* in = &image.pixels[static_cast<size_t>(row) * image.width];
    out.insert(out.end(), in, in + image.width);
    for (uint32_t pad = image.width; pad < stride; ++pad) out.push_back(0);
  }
  return out;
}

bool ReadImageFile(const std::string& path, GrayImage* image) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  std::vector<uint8_t> data;
  uint8_t chunk[65536];
  size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
    data.insert(data.end(), chunk, chunk + got);
    // The largest accepted image has 4096 * 4096 pixels, 16 MiB. Stopping here is not an error:
    // the bytes read so far still go to the decoder.
    if (data.size() > 64u * 1024 * 1024) break;  // no sane grey image is this large
  }
  // fread returns 0 at the end and on failure alike; only ferror tells them apart.
  const bool ok = !std::ferror(file);
  std::fclose(file);
  return ok && DecodeImage(data.data(), data.size(), image);
}

bool WriteImageFile(const std::string& path, const GrayImage& image) {
  if (image.width < 1 || image.height < 1 || image.pixels.size() != static_cast<size_t>(image.width) * image.height)
    return false;
  // A path shorter than four characters must not reach substr, where size() - 4 would wrap.
  bool bmp = path.size() >= 4;
  if (bmp) {
    std::string ext = path.substr(path.size() - 4);
    // tolower needs a value in unsigned char range, and a plain char may be negative.
    for (auto& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    bmp = ext == ".bmp";
  }
  const std::vector<uint8_t> bytes = bmp ? EncodeBmp(image) : EncodePgm(image);
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  return std::fclose(file) == 0 && ok;
}

}  // namespace kova::synth
