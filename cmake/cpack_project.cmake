# CPACK_PROJECT_CONFIG_FILE, read by cpack before it packs: the package's
# file times are those of the last commit, so that two packages made from
# one commit are the same bytes. A SOURCE_DATE_EPOCH set by the caller wins;
# outside a git checkout the times are the packing time.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  find_program(ZORV_GIT git)
  if(ZORV_GIT)
    execute_process(COMMAND "${ZORV_GIT}" -C "${CPACK_ZORV_SOURCE_DIR}" log -1 --format=%ct
                    OUTPUT_VARIABLE commit_time OUTPUT_STRIP_TRAILING_WHITESPACE
                    RESULT_VARIABLE status ERROR_QUIET)
    if(status EQUAL 0 AND commit_time MATCHES "^[0-9]+$")
      set(ENV{SOURCE_DATE_EPOCH} "${commit_time}")
    endif()
  endif()
endif()

# CPack of CMake 3.18 and older runs no CPACK_PRE_BUILD_SCRIPTS: its package
# would lack the layout Debian asks for.
if(CMAKE_VERSION VERSION_LESS 3.19)
  message(FATAL_ERROR
    "The Debian package needs CPack of CMake 3.19 or newer; this is ${CMAKE_VERSION}")
endif()

# libzorv0's dependencies, as dpkg-shlibdeps gives them for the built
# library. CPack's own run of it for a component would also write
# maintainer scripts that call ldconfig, where the package's triggers file
# (cmake/shared_library.cmake) is what Debian asks for.
if(CPACK_GENERATOR STREQUAL "DEB" AND CPACK_ZORV_LIBRARY)
  find_program(ZORV_SHLIBDEPS dpkg-shlibdeps REQUIRED)
  set(scratch "${CPACK_TOPLEVEL_DIRECTORY}/zorv-shlibdeps")
  file(MAKE_DIRECTORY "${scratch}/debian")
  file(WRITE "${scratch}/debian/control" "")
  execute_process(COMMAND "${ZORV_SHLIBDEPS}" -O "${CPACK_ZORV_LIBRARY}"
                  WORKING_DIRECTORY "${scratch}"
                  OUTPUT_VARIABLE depends ERROR_VARIABLE failure
                  RESULT_VARIABLE status OUTPUT_STRIP_TRAILING_WHITESPACE)
  file(REMOVE_RECURSE "${scratch}")
  if(NOT status EQUAL 0 OR NOT depends MATCHES "^shlibs:Depends=(.+)$")
    message(FATAL_ERROR "dpkg-shlibdeps ${CPACK_ZORV_LIBRARY}: ${failure}")
  endif()
  set(CPACK_DEBIAN_LIBRARY_PACKAGE_DEPENDS "${CMAKE_MATCH_1}")
endif()
