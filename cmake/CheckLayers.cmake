# cmake -DSOURCE_DIR=<tree> -P CheckLayers.cmake
#
# The include graph of the library points one way. Each folder may include
# only the folders below it (besides itself); a quoted include of any other
# folder fails the check with the file, the line and the include. The rules
# are the layout notes of the README:
#
#   api          everything below, and the public header kova/
#   project      fingerprint, platform, crypto, common
#   fingerprint  engine, the driver's interface header, platform, crypto, common
#   platform     crypto
#   crypto       common
#   common       nothing
#   engine       only the byte order of common
#   synth        only the byte order of common
#   drivers      synth, engine and the platform's random reader
#
# config/ holds the headers generated at build time (build constants).
if(NOT SOURCE_DIR)
  message(FATAL_ERROR "SOURCE_DIR is not set")
endif()

set(allowed_api api project fingerprint platform crypto common config kova)
set(allowed_project project fingerprint platform crypto common config)
set(allowed_fingerprint fingerprint engine drivers/fxisoscan/fxisoscan.h platform crypto common config)
set(allowed_platform platform crypto)
set(allowed_crypto crypto common)
set(allowed_common common)
set(allowed_engine engine common/byte_order.h)
set(allowed_synth synth common/byte_order.h)
set(allowed_drivers drivers synth engine platform/os_random.h)

set(violations "")
foreach(layer api project fingerprint platform crypto common engine synth drivers)
  if(layer MATCHES "^(engine|synth|drivers)$")
    set(root ${SOURCE_DIR}/${layer})
  else()
    set(root ${SOURCE_DIR}/src/${layer})
  endif()
  file(GLOB_RECURSE files ${root}/*.h ${root}/*.cpp ${root}/*.h.in)
  foreach(file ${files})
    file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"]+/[^\"]+\"")
    foreach(line ${lines})
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*" "\\1" included "${line}")
      string(REGEX REPLACE "/.*" "" folder "${included}")
      list(FIND allowed_${layer} ${folder} folderAllowed)
      list(FIND allowed_${layer} ${included} fileAllowed)
      if(folderAllowed EQUAL -1 AND fileAllowed EQUAL -1)
        file(RELATIVE_PATH shown ${SOURCE_DIR} ${file})
        string(APPEND violations "  ${shown}: ${layer} includes \"${included}\"\n")
      endif()
    endforeach()
  endforeach()
endforeach()

if(violations)
  message(FATAL_ERROR "Includes against the layering:\n${violations}")
endif()
message(STATUS "Include graph: every include points down")
