# Fails when a file under src/ includes a header of a floor above its own
# (cmake/KivFloors.cmake lists the floors from the ground up), or when a
# folder of src/ stands on no floor.  Includes are read as the compiler
# finds them: beside the including file first (a path with "../" included),
# then from src/.
#
#   cmake -DKIV_SOURCE_DIR=<tree> -P CheckLayering.cmake
cmake_minimum_required(VERSION 3.25)
if(NOT KIV_SOURCE_DIR)
  message(FATAL_ERROR "KIV_SOURCE_DIR is not set")
endif()
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/KivFloors.cmake)
set(src "${KIV_SOURCE_DIR}/src")
set(offences "")

file(GLOB folders RELATIVE "${src}" "${src}/*")
foreach(folder IN LISTS folders)
  if(IS_DIRECTORY "${src}/${folder}" AND NOT folder IN_LIST KIV_FLOORS)
    string(APPEND offences "\n  src/${folder}: a folder on no floor")
  endif()
endforeach()

set(rank 0)
foreach(floor IN LISTS KIV_FLOORS)
  set(rank_${floor} ${rank})
  math(EXPR rank "${rank} + 1")
endforeach()

foreach(floor IN LISTS KIV_FLOORS)
  file(GLOB_RECURSE files "${src}/${floor}/*.h" "${src}/${floor}/*.hpp" "${src}/${floor}/*.inc"
       "${src}/${floor}/*.cpp" "${src}/${floor}/*.c")
  foreach(file IN LISTS files)
    file(STRINGS "${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<][^\">]+[\">]")
    get_filename_component(dir "${file}" DIRECTORY)
    foreach(line IN LISTS lines)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[\"<]([^\">]+)[\">].*$" "\\1" path "${line}")
      get_filename_component(beside "${path}" ABSOLUTE BASE_DIR "${dir}")
      if(EXISTS "${beside}")
        file(RELATIVE_PATH target "${src}" "${beside}")
      else()
        set(target "${path}")
      endif()
      set(target_folder "")
      if(target MATCHES "^([^/.][^/]*)/")  # a folder's path; <vector> and the like are not
        set(target_folder "${CMAKE_MATCH_1}")
      endif()
      if(target_folder AND DEFINED rank_${target_folder} AND rank_${target_folder} GREATER rank_${floor})
        file(RELATIVE_PATH rel "${KIV_SOURCE_DIR}" "${file}")
        string(STRIP "${line}" line)
        string(APPEND offences "\n  ${rel}: ${line} (${target_folder} stands above ${floor})")
      endif()
    endforeach()
  endforeach()
endforeach()
if(offences)
  message(FATAL_ERROR "includes reach up a floor:${offences}")
endif()
string(REPLACE ";" " < " order "${KIV_FLOORS}")
message(STATUS "every include of src/ stays on its floor or below: ${order}")
