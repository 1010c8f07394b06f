/*
 * Turns each status listed in the switch into a fixed phrase, and all other values into one common
 * phrase, so the result is never null. The phrases are string literals: callers may keep the
 * pointer and must not free it.
 */
#include "common/statuses.h"

#include "kova/kova.h"

namespace kova::example {

const char* StatusMeaning(int32_t status) {
  switch (status) {
    case KOVA_STATUS_OK: return "success";
    case KOVA_STATUS_BAD_REQUEST: return "malformed request or argument";
    case KOVA_STATUS_REFUSED: return "refused: not fresh, signature does not verify, or key expired";
    case KOVA_STATUS_NOT_FOUND: return "not found: account, user, or no matching finger";
    case KOVA_STATUS_CAPTURE_ENDED: return "the capture ended without a finger";
    case KOVA_STATUS_USER_EXISTS: return "the user already exists in the account";
    case KOVA_STATUS_INTERNAL: return "internal failure";
    default: return "unknown status";
  }
}

}  // namespace kova::example
