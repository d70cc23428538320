# The changelog's first entry must be the project's version: CHANGELOG is in
# Debian's changelog format, its newest release on top, and the package
# carries it. Included by CMakeLists.txt, which calls the function at
# configure time, or run as:
#   cmake -DCHANGELOG=... -DNAME=... -DVERSION=... -P check_changelog.cmake
function(zorv_check_changelog changelog name version)
  file(STRINGS "${changelog}" first LIMIT_COUNT 1)
  if(NOT first MATCHES "^([a-z0-9][a-z0-9.+-]*) \\(([^() ]+)\\) [^;]+; ")
    message(FATAL_ERROR
      "${changelog}: the first line is not a Debian changelog entry's: '${first}'")
  endif()
  if(NOT CMAKE_MATCH_1 STREQUAL name OR NOT CMAKE_MATCH_2 STREQUAL version)
    message(FATAL_ERROR
      "${changelog}: the newest entry is ${CMAKE_MATCH_1} ${CMAKE_MATCH_2}, "
      "the project is ${name} ${version}: write the entry of ${version} on top")
  endif()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  zorv_check_changelog("${CHANGELOG}" "${NAME}" "${VERSION}")
endif()
