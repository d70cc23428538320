# Fails when a source includes a header of a layer its folder may not use.
# Run as: cmake -DSOURCE_DIR=... -DSTAMP=... -P check_layers.cmake
#
# The layers, each over those it may use:
#   image <- io <- chain <- {makeimage, checkimage} <- cli
# makeimage and checkimage stand side by side: neither uses the other.
cmake_minimum_required(VERSION 3.18...3.25)
set(allowed_image "image")
set(allowed_io "io")
set(allowed_chain "image;io;chain")
set(allowed_makeimage "image;io;chain;makeimage")
set(allowed_checkimage "image;io;chain;checkimage")
set(allowed_cli "image;io;chain;makeimage;checkimage;cli")
set(folders image io chain makeimage checkimage cli)

set(errors "")
foreach(folder IN LISTS folders)
  file(GLOB sources "${SOURCE_DIR}/${folder}/*.cpp" "${SOURCE_DIR}/${folder}/*.hpp")
  foreach(source IN LISTS sources)
    file(STRINGS "${source}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^[^\"]*\"([^\"]*)\".*$" "\\1" header "${line}")
      string(REGEX MATCH "^[^/]+" target_folder "${header}")
      if(NOT header MATCHES "/")
        continue()
      endif()
      if(NOT target_folder IN_LIST allowed_${folder})
        file(RELATIVE_PATH shown "${SOURCE_DIR}" "${source}")
        string(APPEND errors "  ${shown}: ${header} (${folder}/ may use: ${allowed_${folder}})\n")
      endif()
    endforeach()
  endforeach()
endforeach()

if(errors)
  message(FATAL_ERROR "Includes that cross the layers the wrong way:\n${errors}")
endif()
file(TOUCH "${STAMP}")
