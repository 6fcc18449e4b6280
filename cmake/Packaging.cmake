# The CMake package of the library: find_package(TarnKel 1.3 CONFIG).
include(CMakePackageConfigHelpers)

set(TARNKEL_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/TarnKel)
install(EXPORT TarnKelTargets NAMESPACE TarnKel:: DESTINATION ${TARNKEL_CMAKE_DIR}
        COMPONENT dev)
configure_package_config_file(cmake/TarnKelConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/TarnKelConfig.cmake
  INSTALL_DESTINATION ${TARNKEL_CMAKE_DIR})
# The library's name carries major and minor version (libtarnkel-1.3), so only
# a request for 1.3 (any patch level) is met.
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/TarnKelConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMinorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/TarnKelConfig.cmake
              ${CMAKE_CURRENT_BINARY_DIR}/TarnKelConfigVersion.cmake
        DESTINATION ${TARNKEL_CMAKE_DIR} COMPONENT dev)

# Debian packages from the build tree: cpack -G DEB (see README, "Installing").
set(CPACK_PACKAGE_NAME tarnkel)
set(CPACK_PACKAGE_VENDOR "Orvan GmbH")
set(CPACK_PACKAGE_CONTACT "Orvan GmbH <support@orvan.example>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL runtime dev tools)
if(TARNKEL_BUILD_APPS)
  list(APPEND CPACK_COMPONENTS_ALL apps)
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
# Debug information stays in the build tree.
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Our own library is not installed where dpkg-shlibdeps looks; the packages
# that use it depend on its package through the component dependencies.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR}/lib)

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME libtarnkel-1.3-1)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
# ldconfig runs through the dpkg trigger; the scripts apply the udev rule.
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA
    ${PROJECT_SOURCE_DIR}/packaging/debian/triggers
    ${PROJECT_SOURCE_DIR}/packaging/debian/postinst
    ${PROJECT_SOURCE_DIR}/packaging/debian/postrm)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION [=[driver library for the TarnKEL sensor-array device
libtarnkel-1.3 finds TarnKEL devices on USB and the network, configures
them and streams measurement frames through a flat C interface. The
package holds the shared library and the udev rule that gives the
logged-in user access to the device.]=])

set(CPACK_DEBIAN_DEV_PACKAGE_NAME libtarnkel-1.3-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "libusb-1.0-0-dev")
set(CPACK_COMPONENT_DEV_DEPENDS runtime)
set(CPACK_DEBIAN_DEV_DESCRIPTION [=[development files for libtarnkel-1.3
The C header, the pkg-config file, the CMake package, the manual page of
the C interface and an example program for libtarnkel-1.3.]=])

set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME tarnkel-tools)
set(CPACK_COMPONENT_TOOLS_DEPENDS runtime)
set(CPACK_DEBIAN_TOOLS_DESCRIPTION [=[command-line tools and device simulator for TarnKEL devices
kel-cli lists, inspects and diagnoses TarnKEL devices and streams their
frames without loss to CSV or HDF5 files; kel-sim simulates a TarnKEL
device on a TCP port, so that programs can be tried and tested without
hardware.]=])

set(CPACK_DEBIAN_APPS_PACKAGE_NAME tarnkel-apps)
set(CPACK_COMPONENT_APPS_DEPENDS runtime)
set(CPACK_DEBIAN_APPS_DESCRIPTION [=[data acquisition and calibration programs for TarnKEL devices
kel-daq-voru shows the 64 sensors of a TarnKEL device live and captures
triggered runs to CSV files; kel-cal-voru calibrates the sensors.]=])

# Packages install into /usr, where the library is on the loader's path: the
# programs' RPATH (for installs elsewhere) is removed from the staged files.
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/packaging/debian/strip-rpath.cmake)

# Each package carries its copyright file and changelog (only in packages).
set(changelog_gz ${CMAKE_BINARY_DIR}/packaging/changelog.gz)
add_custom_command(OUTPUT ${changelog_gz}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/packaging
  COMMAND gzip -9n < ${PROJECT_SOURCE_DIR}/packaging/debian/changelog > ${changelog_gz}
  DEPENDS ${PROJECT_SOURCE_DIR}/packaging/debian/changelog VERBATIM)
add_custom_target(debian-changelog ALL DEPENDS ${changelog_gz})
foreach(component runtime dev tools apps)
  string(TOUPPER ${component} upper)
  set(package ${CPACK_DEBIAN_${upper}_PACKAGE_NAME})
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/debian/copyright ${changelog_gz}
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT ${component}
          EXCLUDE_FROM_ALL)
endforeach()

include(CPack)
