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
