# cmake -DDRIVER=<driver file> -DOUTPUT=<header> -P DriverDigest.cmake
#
# Writes the SHA-256 of the scanner driver built with this tree as a C++
# header, which the library trusts by default. The header is rewritten only
# when the digest changes, so an unchanged driver rebuilds nothing.
file(SHA256 "${DRIVER}" digest)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1, " digest_bytes "${digest}")
set(content "// Generated at build time: the SHA-256 of the scanner driver built with this library.
#pragma once

#include <cstdint>

namespace kova::build {

// ${digest}
inline constexpr uint8_t kBuiltDriverDigest[32] = {${digest_bytes}};

}  // namespace kova::build
")
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" old)
  if(old STREQUAL content)
    return()
  endif()
endif()
file(WRITE "${OUTPUT}" "${content}")
