// ISO/IEC 19794-2:2005 finger minutiae records: one finger view, 500 dpi
// (197 px/cm), big-endian.
//
//   header (24)  "FMR\0" " 20\0" u32 total length, u16 equipment, u16 width,
//                u16 height, u16 x px/cm, u16 y px/cm, u8 views (1), u8 0
//   view (4)     u8 finger position 0..10, u8 view number << 4 | impression
//                type, u8 quality 0..100, u8 minutiae count
//   minutia (6)  u16 type << 14 | x, u16 y (top 2 bits 0), u8 angle
//                (256 per turn, counter-clockwise), u8 quality 0..100
//   u16 extended data length, then areas: u16 type, u16 data length, data
//
// Our vendor area (type 0x4B01), written in full templates only:
//   u8 version 1, u8 ridge period byte, u8 count (= minutiae count),
//   count x u8 weight (1..kMaxWeight), u8 cell size, u8 cells across,
//   u8 cells down, foreground bits MSB first, row-major, padded to a byte.
// The standard ridge-count area (type 0x0001), written in full templates
// after ours when the features carry counts: u8 method 0, then per pair of
// minutiae u8 index A < u8 index B, u8 ridges crossed, in order of (A, B);
// entries past kMaxRidgeCountRecord bytes of record are left out. It is read
// only in records with our vendor area, and only in method 0: an area of
// another method is skipped as other engines' areas are.
// Areas of other types are checked for length and otherwise skipped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/features.h"

namespace kova::engine {

inline constexpr uint16_t kVendorAreaType = 0x4B01;
inline constexpr uint8_t kVendorAreaVersion = 1;
inline constexpr uint8_t kMaxWeight = 8;
inline constexpr uint16_t kPixelsPerCm = 197;
inline constexpr uint16_t kRidgeCountAreaType = 0x0001;
// A full template with ridge counts stays within this many bytes, so that
// with a reduced template and a key it fits an entry of the template
// database (the rest of the record is as large as it was without them).
inline constexpr size_t kMaxRidgeCountRecord = 2800;

// Features must have width and height in 1..16383, at most 255 minutiae
// inside the image; otherwise the result is empty.
std::vector<uint8_t> EncodeRecord(const Features& features, bool extendedData);

enum class DecodeStatus { kOk, kTruncated, kBadHeader, kBadView, kBadMinutia, kBadExtendedData };

// Validates every length and range; on anything but kOk, features is untouched.
DecodeStatus DecodeRecord(const uint8_t* bytes, size_t length, Features& features);

}  // namespace kova::engine
