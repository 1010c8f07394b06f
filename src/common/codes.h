// The result codes of the system, one enum per family, with name tables for
// tools and test messages.
#pragma once

#include <cstdint>

namespace kova {

// Statuses of the exports (include/kova/kova.h KOVA_STATUS_*).
enum class [[nodiscard]] Status : int32_t {
  kOk = 0,
  kBadRequest = 400,
  kRefused = 403,
  kNotFound = 404,
  kCaptureEnded = 408,
  kUserExists = 409,
  kInternal = 500,
};

// RSA key generation and block operations; 0 is success.
enum class [[nodiscard]] RsaCode : int32_t {
  kOk = 0,
  kErrData = 1025,         // prime search ran past its range; input not below the modulus
  kErrModulusLen = 1031,   // a key length other than 1024 bits
  kErrNeedRandom = 1032,   // the generator still needs seed bytes
};

// Codes of the fingerprint layer (engine, capture, template database,
// fingerprint operations). Driver init failures are reported as 100 + d.
enum class [[nodiscard]] FpCode : int32_t {
  kOk = 0,
  kNoMemory = 1,          // also: payload does not fit, null output, name not stored
  kGrabAgain = 3,         // never leaves the capture loop
  kFileOpen = 4,          // template database file cannot be opened or created
  kPoorFinger = 6,
  kNoMatch = 7,           // verification failed; unreadable record; payload refused
  kNoFeatures = 8,
  kNoImage = 12,
  kBelowAdaptLimit = 13,  // adaptation refused below 0.44
  kNoCandidate = 15,      // no entry / empty database / probe build failed / stale search
  kCaptureEnded = 16,     // the driver's grab result 1
  kBadArgument = 18,      // also: pair exists, pair unknown, key refused
  kNotStarted = 20,
  kDriverBase = 100,      // 100 + d for a driver result d
};

const char* StatusName(Status status);
const char* RsaCodeName(RsaCode code);
const char* FpCodeName(int32_t code);

constexpr int32_t ToInt(Status s) { return static_cast<int32_t>(s); }
constexpr int32_t ToInt(RsaCode c) { return static_cast<int32_t>(c); }
constexpr int32_t ToInt(FpCode c) { return static_cast<int32_t>(c); }

}  // namespace kova
