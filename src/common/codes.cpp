/*
 * Maps result codes to fixed English texts for display. Each lookup returns a string literal, so
 * the pointer stays valid and must not be freed. The switches have no default label: a value that
 * matches no case drops to the return after the switch, so the result is never null.
 */
#include "common/codes.h"

namespace kova {

const char* StatusName(Status status) {
  switch (status) {
    case Status::kOk: return "ok";
    case Status::kBadRequest: return "bad request";
    case Status::kRefused: return "refused";
    case Status::kNotFound: return "not found";
    case Status::kCaptureEnded: return "capture ended";
    case Status::kUserExists: return "user exists";
    case Status::kInternal: return "internal failure";
  }
  return "unknown status";
}

const char* RsaCodeName(RsaCode code) {
  switch (code) {
    case RsaCode::kOk: return "ok";
    case RsaCode::kErrData: return "RSA_ERR_DATA";
    case RsaCode::kErrModulusLen: return "RSA_ERR_MODULUS_LEN";
    case RsaCode::kErrNeedRandom: return "RSA_ERR_NEED_RANDOM";
  }
  return "unknown RSA code";
}

const char* FpCodeName(int32_t code) {
  // Has to come before the switch, because driver results have no enumerators of their own: 103,
  // driver result 3, would otherwise end as unknown. 100 itself is not above the base and reaches
  // the kDriverBase case.
  if (code > ToInt(FpCode::kDriverBase)) return "driver failure";
  switch (static_cast<FpCode>(code)) {
    case FpCode::kOk: return "ok";
    case FpCode::kNoMemory: return "no memory or does not fit";
    case FpCode::kGrabAgain: return "grab again";
    case FpCode::kFileOpen: return "file cannot be opened";
    case FpCode::kPoorFinger: return "poor finger";
    case FpCode::kNoMatch: return "no match or unreadable";
    case FpCode::kNoFeatures: return "no features";
    case FpCode::kNoImage: return "no image";
    case FpCode::kBelowAdaptLimit: return "below adaptation limit";
    case FpCode::kNoCandidate: return "no candidate";
    case FpCode::kCaptureEnded: return "capture ended";
    case FpCode::kBadArgument: return "bad argument";
    case FpCode::kNotStarted: return "engine not started";
    case FpCode::kDriverBase: return "driver";
  }
  return "unknown fingerprint code";
}

}  // namespace kova
