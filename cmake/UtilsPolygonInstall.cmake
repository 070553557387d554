# Install rules: the library, its header, a CMake package and a pkg-config file.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

install(TARGETS utilspolygon EXPORT utilspolygonTargets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES include/utilspolygon/LibraryOpenGL.h include/utilspolygon/Mesh.h include/utilspolygon/utilspolygon.h
    include/utilspolygon/export.h
    DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/utilspolygon)
install(EXPORT utilspolygonTargets NAMESPACE utilspolygon::
    DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/utilspolygon)

configure_package_config_file(cmake/utilspolygonConfig.cmake.in
    ${CMAKE_CURRENT_BINARY_DIR}/utilspolygonConfig.cmake
    INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/utilspolygon)
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/utilspolygonConfigVersion.cmake
    COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/utilspolygonConfig.cmake
    ${CMAKE_CURRENT_BINARY_DIR}/utilspolygonConfigVersion.cmake
    DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/utilspolygon)

file(RELATIVE_PATH UTILSPOLYGON_PC_TO_PREFIX /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
configure_file(cmake/utilspolygon.pc.in ${CMAKE_CURRENT_BINARY_DIR}/utilspolygon.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/utilspolygon.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
