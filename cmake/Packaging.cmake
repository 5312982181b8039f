# Debian packages through CPack, one per install component:
#   liborvaneN     the shared library (named after its SONAME liborvane.so.N, so it follows the major version)
#   liborvane-dev  headers, CMake package and orvane.pc; depends on liborvaneN of the same version
#   orvane-tool    the command-line tool; depends on liborvaneN of the same version
# Packages install under /usr. Configure with -DCMAKE_INSTALL_PREFIX=/usr too, so that GNUInstallDirs puts
# the library in /usr/lib/<multiarch> as Debian does (else it goes to /usr/lib, which works as well).
# CPack configures the top-level project: inside a host's tree (add_subdirectory) the packages are the host's.
if(NOT PROJECT_IS_TOP_LEVEL)
  return()
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME orvane)
set(CPACK_PACKAGE_VENDOR "Orvane")
set(CPACK_PACKAGE_CONTACT "Orvane maintainers <maintainers@orvane.invalid>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL liborvane liborvane-dev)
if(TARGET orvane-tool)
  list(APPEND CPACK_COMPONENTS_ALL orvane-tool)
endif()

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
# dpkg-shlibdeps finds the run-time dependencies (libxml2, libstdc++); it looks for our own library in
# the build tree, where orvane-tool finds it before liborvaneN is installed.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PROJECT_BINARY_DIR})
# A shlibs file in liborvaneN, so that packages built against it get their dependency from dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")

set(CPACK_COMPONENT_LIBORVANE_DESCRIPTION "Orvane: tax documents as trees of items (shared library)")
set(CPACK_DEBIAN_LIBORVANE_PACKAGE_NAME liborvane${PROJECT_VERSION_MAJOR})
set(CPACK_DEBIAN_LIBORVANE_PACKAGE_SECTION libs)

set(CPACK_COMPONENT_LIBORVANE-DEV_DESCRIPTION "Orvane: tax documents as trees of items (development files)")
set(CPACK_COMPONENT_LIBORVANE-DEV_DEPENDS liborvane)
set(CPACK_DEBIAN_LIBORVANE-DEV_PACKAGE_NAME liborvane-dev)
set(CPACK_DEBIAN_LIBORVANE-DEV_PACKAGE_SECTION libdevel)

set(CPACK_COMPONENT_ORVANE-TOOL_DESCRIPTION "Orvane: tax documents as trees of items (command-line tool)")
set(CPACK_COMPONENT_ORVANE-TOOL_DEPENDS liborvane)
set(CPACK_DEBIAN_ORVANE-TOOL_PACKAGE_NAME orvane-tool)
set(CPACK_DEBIAN_ORVANE-TOOL_PACKAGE_SECTION utils)

include(CPack)
