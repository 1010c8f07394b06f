// PGM and BMP readers and writers: round trips, and refusal of anything
// short, oversized or of another kind, without reading past the input.
#include "synth/image_io.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace kova::synth {
namespace {

GrayImage Gradient(int32_t w, int32_t h) {
  GrayImage image{w, h, std::vector<uint8_t>(static_cast<size_t>(w) * h)};
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) image.pixels[static_cast<size_t>(y) * w + x] = static_cast<uint8_t>(x * 7 + y * 3);
  return image;
}

std::vector<uint8_t> Bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

TEST(ImageIo, PgmAndBmpRoundTrip) {
  for (int32_t w : {1, 3, 4, 5, 301}) {  // BMP rows are padded to four bytes
    const GrayImage image = Gradient(w, 7);
    GrayImage back;
    const auto pgm = EncodePgm(image);
    ASSERT_TRUE(DecodeImage(pgm.data(), pgm.size(), &back));
    EXPECT_EQ(back.width, w);
    EXPECT_EQ(back.pixels, image.pixels);
    const auto bmp = EncodeBmp(image);
    ASSERT_TRUE(DecodeImage(bmp.data(), bmp.size(), &back)) << w;
    EXPECT_EQ(back.height, 7);
    EXPECT_EQ(back.pixels, image.pixels) << w;
  }
}

TEST(ImageIo, PgmHeaderVariants) {
  GrayImage image;
  auto data = Bytes("P5 # made by hand\n2 # width\n1\n15\n\x0F\x05");
  ASSERT_TRUE(DecodePgm(data.data(), data.size(), &image));
  EXPECT_EQ(image.pixels, (std::vector<uint8_t>{255, 85}));  // maxval 15 scaled to 255
}

TEST(ImageIo, MalformedPgmIsRefused) {
  const char* cases[] = {
      "P5\n2 2\n255\n\x01\x02\x03",  // one pixel short
      "P2\n1 1\n255\n1",              // text PGM
      "P5\n0 1\n255\n",               // no width
      "P5\n99999 1\n255\n",           // too wide
      "P5\n1 1\n256\n\x01\x01",       // 16-bit samples
      "P5\n1 1\n255",                 // no separator before the pixels
      "P5\n-1 1\n255\n\x01",
  };
  for (const char* text : cases) {
    GrayImage image;
    const std::string s(text, std::strlen(text));
    EXPECT_FALSE(DecodePgm(reinterpret_cast<const uint8_t*>(s.data()), s.size(), &image)) << text;
  }
}

TEST(ImageIo, TopDownBmpAndPaletteAreHonoured) {
  const GrayImage image = Gradient(5, 3);
  auto bmp = EncodeBmp(image);
  // Flip to top-down: negative height and the rows reversed.
  const int32_t negative = -3;
  std::memcpy(&bmp[22], &negative, 4);
  const size_t offset = 14 + 40 + 1024, stride = 8;
  std::vector<uint8_t> rows(bmp.begin() + offset, bmp.end());
  for (size_t r = 0; r < 3; ++r) std::memcpy(&bmp[offset + r * stride], &rows[(2 - r) * stride], stride);
  GrayImage back;
  ASSERT_TRUE(DecodeBmp(bmp.data(), bmp.size(), &back));
  EXPECT_EQ(back.pixels, image.pixels);
  // An inverted palette inverts the image.
  for (int c = 0; c < 256; ++c) std::memset(&bmp[54 + 4 * c], 255 - c, 3);
  ASSERT_TRUE(DecodeBmp(bmp.data(), bmp.size(), &back));
  EXPECT_EQ(back.pixels[1], 255 - image.pixels[1]);
}

TEST(ImageIo, MalformedBmpIsRefused) {
  const GrayImage image = Gradient(6, 4);
  const auto good = EncodeBmp(image);
  auto refused = [](std::vector<uint8_t> data) {
    GrayImage out;
    return !DecodeBmp(data.data(), data.size(), &out);
  };
  EXPECT_TRUE(refused(std::vector<uint8_t>(good.begin(), good.end() - 1)));  // last row short
  EXPECT_TRUE(refused(std::vector<uint8_t>(good.begin(), good.begin() + 60)));
  auto bits24 = good;
  bits24[28] = 24;
  EXPECT_TRUE(refused(bits24));
  auto compressed = good;
  compressed[30] = 1;
  EXPECT_TRUE(refused(compressed));
  auto farOffset = good;
  farOffset[10] = 0xFF, farOffset[11] = 0xFF, farOffset[12] = 0xFF, farOffset[13] = 0x7F;
  EXPECT_TRUE(refused(farOffset));
  auto hugeHeader = good;
  hugeHeader[14] = 0xFF, hugeHeader[15] = 0xFF, hugeHeader[16] = 0xFF, hugeHeader[17] = 0xFF;
  EXPECT_TRUE(refused(hugeHeader));
  auto colours = good;
  colours[47] = 2;  // 512 palette entries
  EXPECT_TRUE(refused(colours));
}

// Every prefix and many single-byte changes of valid files: decoding either
// succeeds with consistent dimensions or refuses, and never reads past the
// input (the sanitizer build checks that).
TEST(ImageIo, TruncatedAndMutatedInputIsHandled) {
  const GrayImage image = Gradient(13, 5);
  uint32_t state = 12345;  // fixed seed: failures replay
  for (const auto& encoded : {EncodePgm(image), EncodeBmp(image)}) {
    for (size_t n = 0; n < encoded.size(); ++n) {
      std::vector<uint8_t> prefix(encoded.begin(), encoded.begin() + n);
      GrayImage out;
      EXPECT_FALSE(DecodeImage(prefix.data(), prefix.size(), &out)) << n;
    }
    for (int round = 0; round < 3000; ++round) {
      std::vector<uint8_t> mutated = encoded;
      state = state * 1103515245u + 12345u;
      const size_t at = (state >> 8) % std::min<size_t>(mutated.size(), 80);  // the headers
      state = state * 1103515245u + 12345u;
      mutated[at] = static_cast<uint8_t>(state >> 16);
      GrayImage out;
      if (DecodeImage(mutated.data(), mutated.size(), &out)) {
        EXPECT_EQ(out.pixels.size(), static_cast<size_t>(out.width) * out.height);
      }
    }
  }
}

TEST(ImageIo, FilesByExtension) {
  const GrayImage image = Gradient(9, 9);
  const std::string dir = ::testing::TempDir();
  GrayImage back;
  ASSERT_TRUE(WriteImageFile(dir + "kova_io_test.BMP", image));
  ASSERT_TRUE(ReadImageFile(dir + "kova_io_test.BMP", &back));
  EXPECT_EQ(back.pixels, image.pixels);
  ASSERT_TRUE(WriteImageFile(dir + "kova_io_test.pgm", image));
  ASSERT_TRUE(ReadImageFile(dir + "kova_io_test.pgm", &back));
  EXPECT_EQ(back.pixels, image.pixels);
  EXPECT_FALSE(ReadImageFile(dir + "kova_io_test_missing.pgm", &back));
  EXPECT_FALSE(WriteImageFile(dir + "kova_io_bad.pgm", GrayImage{2, 2, {1, 2, 3}}));
  std::remove((dir + "kova_io_test.BMP").c_str());
  std::remove((dir + "kova_io_test.pgm").c_str());
}

}  // namespace
}  // namespace kova::synth
