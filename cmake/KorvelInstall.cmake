# Installs the two libraries, their headers, a CMake package
# (find_package(Korvel CONFIG), targets Korvel::Korvel and Korvel::Tavrix)
# and a pkg-config file for each library.

include(CMakePackageConfigHelpers)

set(KORVEL_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Korvel)

install(TARGETS Tavrix Korvel
  EXPORT KorvelTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

install(DIRECTORY ${PROJECT_SOURCE_DIR}/tavrix/include/ ${PROJECT_SOURCE_DIR}/korvel/include/
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
  FILES_MATCHING PATTERN "*.h")
install(FILES ${PROJECT_BINARY_DIR}/korvel/include/Korvel/Version.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/Korvel)

install(EXPORT KorvelTargets
  NAMESPACE Korvel::
  DESTINATION ${KORVEL_CMAKE_DIR})

configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/KorvelConfig.cmake.in
  ${PROJECT_BINARY_DIR}/KorvelConfig.cmake
  INSTALL_DESTINATION ${KORVEL_CMAKE_DIR})
# Before 1.0 a minor release may change the interface.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/KorvelConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES
  ${PROJECT_BINARY_DIR}/KorvelConfig.cmake
  ${PROJECT_BINARY_DIR}/KorvelConfigVersion.cmake
  DESTINATION ${KORVEL_CMAKE_DIR})

foreach(library tavrix korvel)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/${library}.pc.in ${PROJECT_BINARY_DIR}/${library}.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/${library}.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endforeach()
