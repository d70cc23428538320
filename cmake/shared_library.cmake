# libzorv.so.0, the C interface of include/zorv/ (zorv.h and the two it
# includes): the objects of api/
# and every folder's static library linked in, only zorv_* exported (a
# version script, hidden visibility everywhere else), installed with its
# header, a pkg-config file (zorv.pc) and a CMake package
# (find_package(zorv) gives zorv::zorv). It needs no C++ symbol from the
# program that loads it: libstdc++ is among its own dependencies. Its
# install folders are GNUInstallDirs', known here already in a build
# configured for the first time.
include(GNUInstallDirs)
target_include_directories(zorv_api PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include)
target_compile_definitions(zorv_api PRIVATE ZORV_VERSION="${PROJECT_VERSION}")

# Where the library, zorv.pc and the CMake package go: the multiarch folder
# on a system that has one (Debian's), which the loader and pkg-config
# search under /usr and /usr/local alike.
set(libdir ${CMAKE_INSTALL_LIBDIR})
if(CMAKE_LIBRARY_ARCHITECTURE AND NOT libdir MATCHES "/")
  set(libdir ${CMAKE_INSTALL_LIBDIR}/${CMAKE_LIBRARY_ARCHITECTURE})
endif()
set(ZORV_LIBDIR ${libdir} CACHE STRING
    "Where libzorv.so.0, zorv.pc and the CMake package go, under the prefix")

add_library(zorv SHARED)
target_link_libraries(zorv PRIVATE zorv_api)
target_include_directories(zorv INTERFACE
  $<BUILD_INTERFACE:${CMAKE_CURRENT_SOURCE_DIR}/include>
  $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
set_target_properties(zorv PROPERTIES
  OUTPUT_NAME zorv
  VERSION ${PROJECT_VERSION}
  SOVERSION ${PROJECT_VERSION_MAJOR}
  CXX_VISIBILITY_PRESET hidden
  VISIBILITY_INLINES_HIDDEN ON
  LINK_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/api/libzorv.map)
target_link_options(zorv PRIVATE
  LINKER:--version-script=${CMAKE_CURRENT_SOURCE_DIR}/api/libzorv.map
  LINKER:--no-undefined)
# Sanitizer runtimes come from the program that loads the library.
if(ZORV_SANITIZE OR ZORV_BUILD_FUZZERS)
  target_link_options(zorv PRIVATE LINKER:--allow-shlib-undefined)
  get_target_property(options zorv LINK_OPTIONS)
  list(REMOVE_ITEM options LINKER:--no-undefined)
  set_target_properties(zorv PROPERTIES LINK_OPTIONS "${options}")
endif()

install(TARGETS zorv EXPORT zorvTargets
        LIBRARY DESTINATION ${ZORV_LIBDIR}
                PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
                COMPONENT library NAMELINK_COMPONENT development)
install(FILES include/zorv/zorv.h include/zorv/zorv_check.h
              include/zorv/zorv_make.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/zorv COMPONENT development)
set(ZORV_CMAKE_DIR ${ZORV_LIBDIR}/cmake/zorv)
install(EXPORT zorvTargets NAMESPACE zorv:: DESTINATION ${ZORV_CMAKE_DIR}
        COMPONENT development)
include(CMakePackageConfigHelpers)
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/zorvConfig.cmake
  "include(\"\${CMAKE_CURRENT_LIST_DIR}/zorvTargets.cmake\")\n")
write_basic_package_version_file(
  ${CMAKE_CURRENT_BINARY_DIR}/zorvConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/zorvConfig.cmake
              ${CMAKE_CURRENT_BINARY_DIR}/zorvConfigVersion.cmake
        DESTINATION ${ZORV_CMAKE_DIR} COMPONENT development)
# zorv.pc names the prefix the install goes to, known only then (cmake
# --install --prefix, or the package's /usr).
install(CODE "
  set(prefix \"\${CMAKE_INSTALL_PREFIX}\")
  file(WRITE \"\$ENV{DESTDIR}\${prefix}/${ZORV_LIBDIR}/pkgconfig/zorv.pc\"
\"prefix=\${prefix}
libdir=\\\${prefix}/${ZORV_LIBDIR}
includedir=\\\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}

Name: zorv
Description: check, scan, create and sign .rom firmware images and chains
Version: ${PROJECT_VERSION}
Cflags: -I\\\${includedir}
Libs: -L\\\${libdir} -lzorv
\")" COMPONENT development)

# The Debian packages: the programs stay zorv-makeimage, the library is
# libzorv0 (named for its SONAME, with its shlibs, symbols and ldconfig
# trigger), and libzorv-dev holds what builds against it. The programs do
# not depend on the library: they are linked with the static libraries.
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL programs library development)
set(CPACK_ZORV_PACKAGES programs=zorv-makeimage library=libzorv0
                        development=libzorv-dev)
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_NAME zorv-makeimage)
set(CPACK_DEBIAN_LIBRARY_PACKAGE_NAME libzorv0)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libzorv-dev)
set(CPACK_DEBIAN_LIBRARY_PACKAGE_SECTION libs)
# Its dependencies come from cmake/cpack_project.cmake.
set(CPACK_DEBIAN_LIBRARY_PACKAGE_SHLIBDEPS OFF)
set(CPACK_ZORV_LIBRARY ${CMAKE_CURRENT_BINARY_DIR}/libzorv.so.${PROJECT_VERSION})
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "libzorv0 (= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The symbols file: each function of the header, since this version.
set(ZORV_HEADER "")
foreach(header zorv.h zorv_check.h zorv_make.h)
  file(READ ${CMAKE_CURRENT_SOURCE_DIR}/include/zorv/${header} text)
  string(APPEND ZORV_HEADER "${text}")
endforeach()
string(REGEX MATCHALL "ZORV_EXPORT[^;(]*[ *](zorv_[a-z_]+)\\(" ZORV_DECLARED
       "${ZORV_HEADER}")
set(ZORV_SYMBOLS "libzorv.so.0 libzorv0 #MINVER#
* Build-Depends-Package: libzorv-dev
 ZORV_0@ZORV_0 ${PROJECT_VERSION}\n")
set(ZORV_NAMES "")
foreach(declared IN LISTS ZORV_DECLARED)
  string(REGEX REPLACE ".*[ *](zorv_[a-z_]+)\\($" "\\1" name "${declared}")
  list(APPEND ZORV_NAMES "${name}")
endforeach()
list(SORT ZORV_NAMES)
foreach(name IN LISTS ZORV_NAMES)
  string(APPEND ZORV_SYMBOLS " ${name}@ZORV_0 ${PROJECT_VERSION}\n")
endforeach()
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/debian/symbols "${ZORV_SYMBOLS}")
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/debian/shlibs
     "libzorv ${PROJECT_VERSION_MAJOR} libzorv0 (>= ${PROJECT_VERSION})\n")
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/debian/triggers
     "activate-noawait ldconfig\n")
set(CPACK_DEBIAN_LIBRARY_PACKAGE_CONTROL_EXTRA
    ${CMAKE_CURRENT_BINARY_DIR}/debian/shlibs
    ${CMAKE_CURRENT_BINARY_DIR}/debian/symbols
    ${CMAKE_CURRENT_BINARY_DIR}/debian/triggers)
# Each description follows the summary line all three share.
set(CPACK_DEBIAN_LIBRARY_DESCRIPTION
    "The C library libzorv: the interface of zorv-makeimage and\n\
zorv-checkimage for programs. It checks images and image chains\n\
(checksums, links, minisign signatures, digests), scans flash dumps,\n\
creates, combines and dumps images, and signs them, with the programs'\n\
own reports and messages.")
set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION
    "The development files of libzorv, the C interface of zorv-makeimage\n\
and zorv-checkimage: its header, its pkg-config file and its CMake\n\
package.")
