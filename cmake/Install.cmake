# Installs the toolkit as a CMake package with two components, io (no SDL) and toolkit (with SDL2),
# as pkg-config files of the same two parts, and the demo with its tools and images.
include(CMakePackageConfigHelpers)

# Each component has its own export file, so that finding io alone never asks for SDL2.
install(TARGETS io EXPORT TeskIoTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  FILE_SET HEADERS DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(TARGETS toolkit EXPORT TeskToolkitTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  FILE_SET HEADERS DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

set(TESK_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Tesk)
install(EXPORT TeskIoTargets NAMESPACE Tesk:: DESTINATION ${TESK_CMAKE_DIR})
install(EXPORT TeskToolkitTargets NAMESPACE Tesk:: DESTINATION ${TESK_CMAKE_DIR})
configure_package_config_file(cmake/TeskConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/TeskConfig.cmake INSTALL_DESTINATION ${TESK_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/TeskConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/TeskConfig.cmake
  ${CMAKE_CURRENT_BINARY_DIR}/TeskConfigVersion.cmake DESTINATION ${TESK_CMAKE_DIR})

# The pkg-config files find the prefix from where they lie, so the tree can be installed with
# --prefix or moved without editing them.
set(TESK_PKGCONFIG_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
file(RELATIVE_PATH TESK_PKGCONFIG_TO_PREFIX /prefix/${TESK_PKGCONFIG_DIR} /prefix)
string(REGEX REPLACE "/$" "" TESK_PKGCONFIG_TO_PREFIX "${TESK_PKGCONFIG_TO_PREFIX}")
foreach(name tesk-io tesk)
  configure_file(cmake/${name}.pc.in ${CMAKE_CURRENT_BINARY_DIR}/${name}.pc @ONLY)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${name}.pc DESTINATION ${TESK_PKGCONFIG_DIR})
endforeach()

# The demo reads its images from the working directory; they go where it can be started from.
install(TARGETS tesk RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES data/background.tga data/light.tga data/bump.tga
  DESTINATION ${CMAKE_INSTALL_DATADIR}/tesk)
