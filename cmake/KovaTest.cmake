# kova_add_test(<name> SOURCES <files...> [LIBS <libs...>])
#
# One GoogleTest program. Natively every test case becomes its own ctest
# entry; on win32 the program runs as one entry under Wine, because every
# Wine start costs a fraction of a second.
function(kova_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT ARG_SOURCES)
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} kova_gtest_main)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_compile_definitions(${name} PRIVATE
      KOVA_SHARED_DATA_DIR="${KOVA_SHARED_DATA_DIR}")
  if(CMAKE_CROSSCOMPILING)
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES TIMEOUT 1800)
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 120 PROPERTIES TIMEOUT 600)
  endif()
endfunction()

# kova_add_test_folder(<folder> [LIBS <libs...>])
#
# Every <folder>/*_test.cpp becomes part of one program kova_<folder>_tests.
# Files named *_native_test.cpp are built only natively (they use OpenSSL or
# other test-only references that the win32 target lacks).
function(kova_add_test_folder folder)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*_test.cpp)
  set(libs ${ARG_LIBS})
  if(CMAKE_CROSSCOMPILING OR WIN32)
    list(FILTER sources EXCLUDE REGEX "_native_test\\.cpp$")
  else()
    list(APPEND libs OpenSSL::Crypto)
  endif()
  string(REPLACE "/" "_" id "${folder}")
  kova_add_test(kova_${id}_tests SOURCES ${sources} LIBS ${libs})
endfunction()
