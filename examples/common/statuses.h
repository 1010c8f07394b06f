// What the library's statuses mean, in the words the agent and the page show.
#pragma once

#include <cstdint>

namespace kova::example {

// "success", "malformed request or argument", ...; "unknown status" otherwise.
const char* StatusMeaning(int32_t status);

}  // namespace kova::example
