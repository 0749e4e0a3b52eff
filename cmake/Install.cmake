include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

install(TARGETS toolkit EXPORT TeskTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  FILE_SET HEADERS DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/tesk
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/tesk)
install(TARGETS tesk RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

set(TESK_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Tesk)
install(EXPORT TeskTargets NAMESPACE Tesk:: DESTINATION ${TESK_CMAKE_DIR})
configure_package_config_file(cmake/TeskConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/TeskConfig.cmake INSTALL_DESTINATION ${TESK_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/TeskConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/TeskConfig.cmake
  ${CMAKE_CURRENT_BINARY_DIR}/TeskConfigVersion.cmake DESTINATION ${TESK_CMAKE_DIR})
