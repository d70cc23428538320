# CPack runs this script (CPACK_PRE_BUILD_SCRIPTS) on the files it has
# installed into its staging folder, before it packs the .deb, to lay them
# out as Debian's policy asks:
#   - programs without the .comment and .note sections, which CPack's strip
#     (CPACK_STRIP_FILES) leaves and dh_strip removes;
#   - manual pages compressed with gzip -9n (no name, no time: the same
#     bytes every time);
#   - usr/share/doc/<package>/changelog.gz from CHANGELOG;
#   - usr/share/doc/<package>/copyright, the MIT license of LICENSE in the
#     machine-readable copyright format (license name Expat);
#   - shared libraries without those sections too, and not executable;
#   - every folder 0755, whatever the umask of the one who packs (the
#     modes of the .deb's own archive members still follow the umask).
# `cmake --install` leaves the manual pages plain and installs neither file.
# With the C library, each package (programs, library, development) is a
# component of its own, staged in a folder of its own, and each gets its
# changelog and copyright.
cmake_minimum_required(VERSION 3.19...3.25)
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()
set(source "${CPACK_ZORV_SOURCE_DIR}")
set(mode OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

find_program(GZIP gzip REQUIRED)
# gzip_to SOURCE TARGET: TARGET becomes SOURCE compressed.
function(gzip_to from to)
  execute_process(COMMAND "${GZIP}" -9n -c "${from}" OUTPUT_FILE "${to}"
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "gzip ${from}: ${status}")
  endif()
  file(CHMOD "${to}" PERMISSIONS ${mode})
endfunction()

# stage ROOT PACKAGE: lays out the files of PACKAGE, installed under ROOT.
function(stage root package)
  set(doc "${root}/share/doc/${package}")
  file(GLOB_RECURSE libraries "${root}/lib/*.so.*")
  file(GLOB programs "${root}/bin/*")
  list(APPEND programs ${libraries})
  foreach(program IN LISTS programs)
    if(IS_SYMLINK "${program}")
      continue()
    endif()
    execute_process(COMMAND "${CPACK_ZORV_STRIP}" --remove-section=.comment
                            --remove-section=.note "${program}"
                    RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "${CPACK_ZORV_STRIP} ${program}: ${status}")
    endif()
  endforeach()

  file(GLOB pages "${root}/share/man/man[1-9]/*.[1-9]")
  foreach(page IN LISTS pages)
    gzip_to("${page}" "${page}.gz")
    file(REMOVE "${page}")
  endforeach()

  foreach(library IN LISTS libraries)
    if(NOT IS_SYMLINK "${library}")
      file(CHMOD "${library}" PERMISSIONS ${mode})
    endif()
  endforeach()

  file(MAKE_DIRECTORY "${doc}")
  gzip_to("${source}/CHANGELOG" "${doc}/changelog.gz")

  # LICENSE: a title, the copyright line, then the license text, which the
  # copyright file indents by one space, its empty lines written " .".
  file(READ "${source}/LICENSE" license)
  if(NOT license MATCHES "\nCopyright \\(c\\) ([^\n]+)\n\n(.*)$")
    message(FATAL_ERROR "${source}/LICENSE: no line 'Copyright (c) ...' before the text")
  endif()
  set(holders "${CMAKE_MATCH_1}")
  string(STRIP "${CMAKE_MATCH_2}" text)
  string(REPLACE "\n\n" "\n.\n" text "${text}")
  string(REPLACE "\n" "\n " text "${text}")
  file(WRITE "${doc}/copyright"
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: ${CPACK_PACKAGE_NAME}

Files: *
Copyright: ${holders}
License: Expat
 ${text}
")
  file(CHMOD "${doc}/copyright" PERMISSIONS ${mode})
endfunction()

if(CPACK_DEB_COMPONENT_INSTALL)
  foreach(entry IN LISTS CPACK_ZORV_PACKAGES)
    string(REPLACE "=" ";" entry "${entry}")
    list(GET entry 0 component)
    list(GET entry 1 package)
    stage("${CPACK_TEMPORARY_DIRECTORY}/${component}${CPACK_PACKAGING_INSTALL_PREFIX}" "${package}")
  endforeach()
else()
  stage("${CPACK_TEMPORARY_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}" "${CPACK_PACKAGE_NAME}")
endif()

file(GLOB_RECURSE folders LIST_DIRECTORIES true "${CPACK_TEMPORARY_DIRECTORY}/*")
foreach(folder IN LISTS folders)
  if(IS_DIRECTORY "${folder}")
    file(CHMOD "${folder}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
                                       GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  endif()
endforeach()
