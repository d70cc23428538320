# Fails when a source includes a header of a folder it may not use, or when
# files of one folder include each other in a circle.
# Run as: cmake -DSOURCE_DIR=... -DSTAMP=... -P check_layers.cmake
#
# The folders and what each may use are in cmake/layers.txt.
cmake_minimum_required(VERSION 3.18...3.25)
include("${CMAKE_CURRENT_LIST_DIR}/layers.cmake")
zorv_read_layers("${SOURCE_DIR}/cmake/layers.txt")

set(errors "")

# Follows the includes inside one folder from `file`; a file met again on
# the path being followed closes a circle.
function(zorv_follow file path)
  if(file IN_LIST path)
    list(APPEND path "${file}")
    list(JOIN path " -> " shown)
    set(circle "${shown}" PARENT_SCOPE)
    return()
  endif()
  get_property(done GLOBAL PROPERTY zorv_done_${file})
  if(done)
    return()
  endif()
  list(APPEND path "${file}")
  foreach(next IN LISTS edges_${file})
    zorv_follow("${next}" "${path}")
    if(circle)
      set(circle "${circle}" PARENT_SCOPE)
      return()
    endif()
  endforeach()
  set_property(GLOBAL PROPERTY zorv_done_${file} TRUE)
endfunction()

foreach(folder IN LISTS ZORV_LAYERS)
  set(allowed "${folder};${ZORV_USES_${folder}}")
  file(GLOB sources RELATIVE "${SOURCE_DIR}"
       "${SOURCE_DIR}/${folder}/*.cpp" "${SOURCE_DIR}/${folder}/*.hpp")
  foreach(source IN LISTS sources)
    set(edges_${source} "")
    file(STRINGS "${SOURCE_DIR}/${source}" includes
         REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^[^\"]*\"([^\"]*)\".*$" "\\1" header "${line}")
      if(NOT header MATCHES "/")
        continue()
      endif()
      string(REGEX MATCH "^[^/]+" target_folder "${header}")
      if(NOT target_folder IN_LIST allowed)
        string(APPEND errors
               "  ${source}: ${header} (${folder}/ may use: ${allowed})\n")
      elseif(target_folder STREQUAL folder)
        list(APPEND edges_${source} "${header}")
      endif()
    endforeach()
  endforeach()
  foreach(source IN LISTS sources)
    set(circle "")
    zorv_follow("${source}" "")
    if(circle)
      string(APPEND errors "  ${folder}/: a circle of includes: ${circle}\n")
      break()
    endif()
  endforeach()
endforeach()

if(errors)
  message(FATAL_ERROR "Includes that cross the layers the wrong way:\n${errors}")
endif()
file(TOUCH "${STAMP}")
