#include "engine/iso_record.h"

#include <cstring>

#include "common/byte_order.h"

namespace kova::engine {
namespace {

constexpr uint8_t kMagic[8] = {'F', 'M', 'R', 0, ' ', '2', '0', 0};
constexpr size_t kHeaderSize = 24;
constexpr size_t kViewHeaderSize = 4;
constexpr size_t kMinutiaSize = 6;
constexpr uint16_t kMinimumPixelsPerCm = 99;
// The method byte of our ridge-count areas; the standard's own methods are 1
// and 2, and any other than ours counts ridges its own way.
constexpr uint8_t kOurRidgeCountMethod = 0;

std::vector<uint8_t> VendorArea(const Features& f) {
  std::vector<uint8_t> data;
  data.push_back(kVendorAreaVersion);
  data.push_back(f.ridgePeriod);
  data.push_back(static_cast<uint8_t>(f.minutiae.size()));
  for (const Minutia& m : f.minutiae) data.push_back(m.weight < 1 ? 1 : (m.weight > kMaxWeight ? kMaxWeight : m.weight));
  const ForegroundCells& cells = f.foreground;
  const bool haveCells = !cells.cells.empty() && cells.width <= 255 && cells.height <= 255 && cells.cellSize <= 255 &&
                         cells.cells.size() == static_cast<size_t>(cells.width) * cells.height;
  data.push_back(haveCells ? static_cast<uint8_t>(cells.cellSize) : 0);
  data.push_back(haveCells ? static_cast<uint8_t>(cells.width) : 0);
  data.push_back(haveCells ? static_cast<uint8_t>(cells.height) : 0);
  if (haveCells) {
    uint8_t byte = 0;
    size_t i = 0;
    for (; i < cells.cells.size(); ++i) {
      byte = static_cast<uint8_t>(byte << 1 | (cells.cells[i] ? 1 : 0));
      if (i % 8 == 7) data.push_back(byte), byte = 0;
    }
    if (i % 8) data.push_back(static_cast<uint8_t>(byte << (8 - i % 8)));
  }
  return data;
}

// The standard ridge-count area of our full templates: kOurRidgeCountMethod,
// then (index A, index B, count) per pair, as
// many as keep the whole record within kMaxRidgeCountRecord bytes.
std::vector<uint8_t> RidgeCountArea(const Features& f, size_t recordWithoutArea) {
  std::vector<uint8_t> data;
  if (f.ridgeCounts.empty() || recordWithoutArea + 4 + 1 + 3 > kMaxRidgeCountRecord) return data;
  const size_t room = (kMaxRidgeCountRecord - recordWithoutArea - 4 - 1) / 3;
  data.push_back(kOurRidgeCountMethod);
  for (size_t i = 0; i < f.ridgeCounts.size() && i < room; ++i) {
    const RidgeCount& rc = f.ridgeCounts[i];
    data.push_back(rc.a), data.push_back(rc.b), data.push_back(rc.count);
  }
  return data;
}

// Reads a ridge-count area; false when it is malformed (an index past the
// minutiae, a pair out of order or given twice, a count we never write).
bool ReadRidgeCountArea(const uint8_t* p, size_t n, size_t minutiae, std::vector<RidgeCount>& out) {
  if (n < 1 || (n - 1) % 3 != 0) return false;
  out.clear();
  for (size_t at = 1; at < n; at += 3) {
    RidgeCount rc;
    rc.a = p[at], rc.b = p[at + 1], rc.count = p[at + 2];
    if (rc.a >= rc.b || rc.b >= minutiae || rc.count == kUnknownRidgeCount) return false;
    if (!out.empty() && !PairBefore(out.back(), rc)) return false;
    out.push_back(rc);
  }
  return true;
}

// Reads our vendor area into features; false when it is malformed.
bool ReadVendorArea(const uint8_t* p, size_t n, Features& f) {
  if (n < 3 || p[0] != kVendorAreaVersion) return false;
  const size_t count = p[2];
  if (count != f.minutiae.size() || n < 3 + count + 3) return false;
  f.ridgePeriod = p[1];
  for (size_t i = 0; i < count; ++i) {
    if (p[3 + i] < 1 || p[3 + i] > kMaxWeight) return false;
    f.minutiae[i].weight = p[3 + i];
  }
  const uint8_t* c = p + 3 + count;
  const int cellSize = c[0], width = c[1], height = c[2];
  const size_t bits = static_cast<size_t>(width) * height;
  if (n != 3 + count + 3 + (bits + 7) / 8) return false;
  if (bits == 0) return cellSize == 0 && width == 0 && height == 0;
  if (cellSize < 4 || (f.width + cellSize - 1) / cellSize != width || (f.height + cellSize - 1) / cellSize != height)
    return false;
  f.foreground.cellSize = cellSize;
  f.foreground.width = width;
  f.foreground.height = height;
  f.foreground.cells.resize(bits);
  for (size_t i = 0; i < bits; ++i) f.foreground.cells[i] = (c[3 + i / 8] >> (7 - i % 8)) & 1;
  return true;
}

// Walks the areas with the given length rule; false when they do not tile
// the block exactly or one is malformed.
bool ReadAreas(const uint8_t* p, size_t n, bool lengthIncludesHeader, Features& f) {
  size_t at = 0;
  bool sawVendor = false;
  const uint8_t* ridgeArea = nullptr;
  size_t ridgeAreaLength = 0;
  while (at < n) {
    if (n - at < 4) return false;
    const uint16_t type = LoadBe16(p + at);
    const uint16_t length = LoadBe16(p + at + 2);
    if ((type & 0xFF) == 0 || ((type >> 8) == 0 && type > 3)) return false;  // reserved types
    size_t data = length;
    if (lengthIncludesHeader) {
      if (length < 4) return false;
      data = length - 4u;
    }
    if (data > n - at - 4) return false;
    if (type == kVendorAreaType) {
      if (sawVendor || !ReadVendorArea(p + at + 4, data, f)) return false;
      sawVendor = true;
    }
    // An area without even its method byte is kept, to be refused as ours.
    const bool ourMethod = data == 0 || p[at + 4] == kOurRidgeCountMethod;
    if (type == kRidgeCountAreaType && ourMethod && ridgeArea == nullptr) ridgeArea = p + at + 4, ridgeAreaLength = data;
    at += 4 + data;
  }
  // Only our own counts are read, from records with our vendor area and in
  // our method: another engine counts ridges its own way (whether the
  // minutiae's own ridges count, how far the segment runs), and its area is
  // skipped as any other.
  return !sawVendor || ridgeArea == nullptr || ReadRidgeCountArea(ridgeArea, ridgeAreaLength, f.minutiae.size(), f.ridgeCounts);
}

}  // namespace

std::vector<uint8_t> EncodeRecord(const Features& f, bool extendedData) {
  if (f.width < 1 || f.height < 1 || f.width > 16383 || f.height > 16383 || f.minutiae.size() > 255) return {};
  std::vector<uint8_t> area, ridgeArea;
  if (extendedData) area = VendorArea(f);
  if (area.size() > 65535 - 4) return {};
  const size_t withoutRidgeArea = kHeaderSize + kViewHeaderSize + kMinutiaSize * f.minutiae.size() + 2 + 4 + area.size();
  if (extendedData) ridgeArea = RidgeCountArea(f, withoutRidgeArea);
  std::vector<uint8_t> out(kMagic, kMagic + 8);
  out.resize(12);  // total length, filled in last
  AppendBe16(&out, 0);   // equipment: unknown
  AppendBe16(&out, static_cast<uint32_t>(f.width));
  AppendBe16(&out, static_cast<uint32_t>(f.height));
  AppendBe16(&out, kPixelsPerCm);
  AppendBe16(&out, kPixelsPerCm);
  out.push_back(1);  // one finger view
  out.push_back(0);
  out.push_back(0);  // finger position unknown
  out.push_back(0);  // view 0, live-scan plain
  out.push_back(f.quality > 100 ? 100 : f.quality);
  out.push_back(static_cast<uint8_t>(f.minutiae.size()));
  for (const Minutia& m : f.minutiae) {
    if (m.x < 0 || m.y < 0 || m.x >= f.width || m.y >= f.height) return {};
    const uint32_t type = m.type == MinutiaType::kBifurcation ? 2u : m.type == MinutiaType::kEnding ? 1u : 0u;
    AppendBe16(&out, type << 14 | static_cast<uint32_t>(m.x));
    AppendBe16(&out, static_cast<uint32_t>(m.y));
    out.push_back(m.angle);
    out.push_back(m.quality > 100 ? 100 : m.quality);
  }
  if (area.empty()) {
    AppendBe16(&out, 0);
  } else {
    AppendBe16(&out, static_cast<uint32_t>(area.size() + 4 + (ridgeArea.empty() ? 0 : ridgeArea.size() + 4)));
    AppendBe16(&out, kVendorAreaType);
    AppendBe16(&out, static_cast<uint32_t>(area.size()));
    out.insert(out.end(), area.begin(), area.end());
    if (!ridgeArea.empty()) {
      AppendBe16(&out, kRidgeCountAreaType);
      AppendBe16(&out, static_cast<uint32_t>(ridgeArea.size()));
      out.insert(out.end(), ridgeArea.begin(), ridgeArea.end());
    }
  }
  const uint32_t total = static_cast<uint32_t>(out.size());
  StoreBe32(out.data() + 8, total);
  return out;
}

DecodeStatus DecodeRecord(const uint8_t* p, size_t length, Features& features) {
  if (p == nullptr || length < kHeaderSize + kViewHeaderSize + 2) return DecodeStatus::kTruncated;
  if (std::memcmp(p, kMagic, 8) != 0) return DecodeStatus::kBadHeader;
  if (LoadBe32(p + 8) != length) return DecodeStatus::kTruncated;
  const uint16_t equipment = LoadBe16(p + 12);
  Features f;
  f.width = LoadBe16(p + 14);
  f.height = LoadBe16(p + 16);
  const uint16_t xRes = LoadBe16(p + 18), yRes = LoadBe16(p + 20);
  // Equipment compliance bits 14..12 are reserved. We keep one finger view.
  if ((equipment & 0x7000) != 0 || f.width == 0 || f.height == 0 || f.width > 16383 || f.height > 16383 ||
      xRes < kMinimumPixelsPerCm || yRes < kMinimumPixelsPerCm || p[22] != 1 || p[23] != 0)
    return DecodeStatus::kBadHeader;
  const uint8_t* view = p + kHeaderSize;
  const int impression = view[1] & 0x0F;
  if (view[0] > 10 || (view[1] >> 4) != 0 || !(impression <= 3 || impression == 8) || view[2] > 100)
    return DecodeStatus::kBadView;
  f.quality = view[2];
  const size_t count = view[3];
  const size_t minutiaeEnd = kHeaderSize + kViewHeaderSize + count * kMinutiaSize;
  if (length < minutiaeEnd + 2) return DecodeStatus::kTruncated;
  f.minutiae.resize(count);
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* m = view + kViewHeaderSize + i * kMinutiaSize;
    const uint16_t xw = LoadBe16(m), yw = LoadBe16(m + 2);
    const int type = xw >> 14;
    Minutia& out = f.minutiae[i];
    out.x = static_cast<int16_t>(xw & 0x3FFF);
    out.y = static_cast<int16_t>(yw & 0x3FFF);
    if (type == 3 || (yw >> 14) != 0 || out.x >= f.width || out.y >= f.height || m[5] > 100)
      return DecodeStatus::kBadMinutia;
    // "Other" minutiae are matched as endings.
    out.type = type == 2 ? MinutiaType::kBifurcation : MinutiaType::kEnding;
    out.angle = m[4];
    out.quality = m[5];
    out.weight = 1;
  }
  const size_t extended = LoadBe16(p + minutiaeEnd);
  if (minutiaeEnd + 2 + extended != length) return DecodeStatus::kTruncated;
  // Area lengths count data bytes only; records that count the 4-byte area
  // header too are accepted when that reading tiles the block exactly.
  const uint8_t* areas = p + minutiaeEnd + 2;
  Features withAreas = f;
  if (!ReadAreas(areas, extended, false, withAreas)) {
    withAreas = f;
    if (!ReadAreas(areas, extended, true, withAreas)) return DecodeStatus::kBadExtendedData;
  }
  features = std::move(withAreas);
  return DecodeStatus::kOk;
}

}  // namespace kova::engine
