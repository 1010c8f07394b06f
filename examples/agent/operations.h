// Runs one challenge of the relying server through the library's client
// exports and builds the answer to post back (docs/http-api.md).
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "common/kova_library.h"

namespace kova::example {

struct OperationContext {
  const KovaExports* library = nullptr;
  std::string displaySuffix;  // shown after the account name at enrolment; may be empty
};

// The answer {"status": N, ...}. A challenge that cannot be read gives false
// and a message in error: nothing was asked of the library.
bool RunChallenge(const OperationContext& context, const nlohmann::json& challenge, nlohmann::json* answer,
                  std::string* error);

}  // namespace kova::example
