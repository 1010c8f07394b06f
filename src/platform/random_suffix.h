// The unique part of the names ReplaceFile and MoveAside give their files.
#pragma once

#include <string>

namespace kova::platform {

// 12 hex digits from the operating system's random generator (zeros when it
// cannot give any; the callers never replace an existing name).
std::string RandomSuffix();

}  // namespace kova::platform
