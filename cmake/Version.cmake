# orvane/version.h is generated from project(VERSION), so the header, the SONAME and the packages
# cannot disagree about the version.
configure_file(${PROJECT_SOURCE_DIR}/cmake/version.h.in ${PROJECT_BINARY_DIR}/include/orvane/version.h @ONLY)
target_include_directories(orvane PUBLIC $<BUILD_INTERFACE:${PROJECT_BINARY_DIR}/include>)
install(FILES ${PROJECT_BINARY_DIR}/include/orvane/version.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/orvane
  COMPONENT liborvane-dev)
