# Build constants. Stores written under one value can be read only by a build
# with the same value, so change them only for a new installation base.
set(KOVA_ENTROPY_MASK "5b1e7a03c94d28f6e0b7143a9d62c58f" CACHE STRING
    "16-byte mask mixed with the project key into the store's data-protection entropy (32 hex digits)")
set(KOVA_DEFAULT_PROJECT_KEY "00000000000000000000000000000000" CACHE STRING
    "Default of the installation setting default_project_key (32 hex digits)")
set(KOVA_AUTH_CHUNK_IV_BYTE "0x5A" CACHE STRING
    "The byte repeated 16 times as the initial chain value of the template database file")

foreach(var KOVA_ENTROPY_MASK KOVA_DEFAULT_PROJECT_KEY)
  if(NOT ${var} MATCHES "^[0-9a-fA-F]+$")
    message(FATAL_ERROR "${var} must be 32 hexadecimal digits")
  endif()
  string(LENGTH "${${var}}" len)
  if(NOT len EQUAL 32)
    message(FATAL_ERROR "${var} must be 32 hexadecimal digits")
  endif()
  # "0a1b..." -> "0x0a, 0x1b, ..." for a C array initialiser.
  string(REGEX REPLACE "([0-9a-fA-F][0-9a-fA-F])" "0x\\1, " ${var}_BYTES "${${var}}")
endforeach()

configure_file(${CMAKE_SOURCE_DIR}/src/common/build_config.h.in
               ${CMAKE_BINARY_DIR}/generated/config/build_config.h @ONLY)
