# libzorv.so.0, the C interface of include/zorv/zorv.h: the objects of api/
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
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        NAMELINK_COMPONENT Development)
install(FILES include/zorv/zorv.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/zorv)
set(ZORV_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/zorv)
install(EXPORT zorvTargets NAMESPACE zorv:: DESTINATION ${ZORV_CMAKE_DIR})
include(CMakePackageConfigHelpers)
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/zorvConfig.cmake
  "include(\"\${CMAKE_CURRENT_LIST_DIR}/zorvTargets.cmake\")\n")
write_basic_package_version_file(
  ${CMAKE_CURRENT_BINARY_DIR}/zorvConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/zorvConfig.cmake
              ${CMAKE_CURRENT_BINARY_DIR}/zorvConfigVersion.cmake
        DESTINATION ${ZORV_CMAKE_DIR})
# zorv.pc names the prefix the install goes to, known only then (cmake
# --install --prefix, or the package's /usr).
install(CODE "
  set(prefix \"\${CMAKE_INSTALL_PREFIX}\")
  file(WRITE \"\$ENV{DESTDIR}\${prefix}/${CMAKE_INSTALL_LIBDIR}/pkgconfig/zorv.pc\"
\"prefix=\${prefix}
libdir=\\\${prefix}/${CMAKE_INSTALL_LIBDIR}
includedir=\\\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}

Name: zorv
Description: check, scan, create and sign .rom firmware images and chains
Version: ${PROJECT_VERSION}
Cflags: -I\\\${includedir}
Libs: -L\\\${libdir} -lzorv
\")")
