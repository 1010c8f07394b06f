// Helpers of the crypto tests: hex strings, byte comparisons that print both
// sides, digests run through every way of splitting the input.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "crypto/bn.h"

namespace kova::crypto::test {

using Bytes = std::vector<uint8_t>;

inline Bytes FromHex(std::string hex) {
  if (hex.size() % 2 != 0) hex.insert(hex.begin(), '0');
  Bytes out(hex.size() / 2);
  for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<uint8_t>(std::stoul(hex.substr(2 * i, 2), nullptr, 16));
  return out;
}

inline std::string ToHex(const uint8_t* data, size_t length) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < length; ++i) {
    out += kDigits[data[i] >> 4];
    out += kDigits[data[i] & 15];
  }
  return out;
}
inline std::string ToHex(const Bytes& data) { return ToHex(data.data(), data.size()); }

inline Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

// A number of up to 66 digits from a big-endian hex string.
struct Number {
  BnDigit d[kBnMaxDoubleDigits] = {};
  explicit Number(const std::string& hex = "0") {
    Bytes bytes = FromHex(hex);
    BnDecode(d, kBnMaxDoubleDigits, bytes.data(), static_cast<int>(bytes.size()));
  }
  // The low `digits` digits as minimal hex, for comparisons that print.
  std::string Hex(int digits) const {
    Bytes bytes(4 * digits);
    BnEncode(bytes.data(), static_cast<int>(bytes.size()), d, digits);
    std::string hex = ToHex(bytes);
    size_t first = hex.find_first_not_of('0');
    return first == std::string::npos ? "0" : hex.substr(first);
  }
};

inline std::string Trim(std::string hex) {
  size_t first = hex.find_first_not_of('0');
  return first == std::string::npos ? "0" : hex.substr(first);
}

// Runs a digest over `message` one-shot, byte by byte, split in two at
// 0, 1, 55, 56, 63, 64 and 65, and in chunks cycling through those lengths;
// each run must give `expectedHex`.
template <typename Context, size_t kDigestSize, typename Init, typename Update, typename Final>
void ExpectDigestAllSplits(Init init, Update update, Final final, const Bytes& message,
                           const std::string& expectedHex) {
  auto run = [&](const std::vector<size_t>& chunks) {
    Context context;
    init(&context);
    size_t offset = 0;
    for (size_t chunk : chunks) {
      update(&context, message.data() + offset, static_cast<uint32_t>(chunk));
      offset += chunk;
    }
    update(&context, message.data() + offset, static_cast<uint32_t>(message.size() - offset));
    uint8_t digest[kDigestSize];
    final(&context, digest);
    return ToHex(digest, kDigestSize);
  };
  EXPECT_EQ(run({}), expectedHex) << "one-shot";
  EXPECT_EQ(run(std::vector<size_t>(message.size(), 1)), expectedHex) << "byte by byte";
  const size_t kSplits[] = {0, 1, 55, 56, 63, 64, 65};
  for (size_t split : kSplits) {
    if (split <= message.size()) {
      EXPECT_EQ(run({split}), expectedHex) << "split at " << split;
    }
  }
  std::vector<size_t> cycle;
  for (size_t offset = 0, k = 0; offset + kSplits[k % 7] <= message.size(); offset += kSplits[k % 7], ++k)
    cycle.push_back(kSplits[k % 7]);
  EXPECT_EQ(run(cycle), expectedHex) << "chunks of 0, 1, 55, 56, 63, 64, 65";
}

}  // namespace kova::crypto::test
