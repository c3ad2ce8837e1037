# Fails when a file of a lower layer (src/XPlatform, src/BackEnd,
# src/imaging) includes a header of the effect shell (src/shell).  What such
# a file needs from the shell's neighbourhood lives below it: host records
# and HostDependent in BackEnd/HostServices, parameter descriptions in
# XPlatform/Toolbox, string tables in resources.
#
#   cmake -DKIV_SOURCE_DIR=<tree> -P CheckLayering.cmake
if(NOT KIV_SOURCE_DIR)
  message(FATAL_ERROR "KIV_SOURCE_DIR is not set")
endif()
set(offences "")
foreach(layer XPlatform BackEnd imaging)
  file(GLOB_RECURSE files "${KIV_SOURCE_DIR}/src/${layer}/*.h" "${KIV_SOURCE_DIR}/src/${layer}/*.cpp")
  foreach(file IN LISTS files)
    file(STRINGS "${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]shell/")
    foreach(line IN LISTS lines)
      file(RELATIVE_PATH rel "${KIV_SOURCE_DIR}" "${file}")
      string(STRIP "${line}" line)
      string(APPEND offences "\n  ${rel}: ${line}")
    endforeach()
  endforeach()
endforeach()
if(offences)
  message(FATAL_ERROR "lower layers include shell headers:${offences}")
endif()
message(STATUS "no file of src/XPlatform, src/BackEnd or src/imaging includes a shell header")
