# The README's code for the host's three steps is examples/readme_host.cpp; the manual's with the
# repeated-entry holder (docs/hosts.md) is examples/readme_repeated.cpp, and for a C host
# (docs/c-interface.md) examples/readme_c.c; these tests keep the pages and the examples equal.
# The changelog must describe the version being built.
if(ORVANE_BUILD_TESTS)
  add_test(NAME docs.changelog_describes_the_version
    COMMAND ${CMAKE_COMMAND} -DCHANGELOG=${PROJECT_SOURCE_DIR}/CHANGELOG.md -DVERSION=${PROJECT_VERSION}
      -P ${PROJECT_SOURCE_DIR}/cmake/CheckChangelog.cmake)
  add_test(NAME docs.readme_shows_the_host_example
    COMMAND ${CMAKE_COMMAND} -DREADME=${PROJECT_SOURCE_DIR}/README.md
      -DEXAMPLE=${PROJECT_SOURCE_DIR}/examples/readme_host.cpp
      -P ${PROJECT_SOURCE_DIR}/cmake/CheckReadmeExample.cmake)
  add_test(NAME docs.readme_shows_the_repeated_holder_example
    COMMAND ${CMAKE_COMMAND} -DREADME=${PROJECT_SOURCE_DIR}/docs/hosts.md
      -DEXAMPLE=${PROJECT_SOURCE_DIR}/examples/readme_repeated.cpp
      -P ${PROJECT_SOURCE_DIR}/cmake/CheckReadmeExample.cmake)
  add_test(NAME docs.readme_shows_the_c_example
    COMMAND ${CMAKE_COMMAND} -DREADME=${PROJECT_SOURCE_DIR}/docs/c-interface.md
      -DEXAMPLE=${PROJECT_SOURCE_DIR}/examples/readme_c.c
      -P ${PROJECT_SOURCE_DIR}/cmake/CheckReadmeExample.cmake)
endif()

# The API reference: Doxygen over the public headers' contract comments. Any warning fails the target,
# so a public declaration without its comment cannot reach a release. Inside a host's tree
# (add_subdirectory) a "docs" target of ours would clash with the host's own.
if(NOT PROJECT_IS_TOP_LEVEL)
  return()
endif()
find_package(Doxygen QUIET)
if(NOT DOXYGEN_FOUND)
  message(STATUS "Doxygen not found: no docs target")
  return()
endif()

set(ORVANE_DOCS_DIR ${PROJECT_BINARY_DIR}/docs)
configure_file(${PROJECT_SOURCE_DIR}/docs/Doxyfile.in ${ORVANE_DOCS_DIR}/Doxyfile @ONLY)
add_custom_target(docs
  COMMAND Doxygen::doxygen ${ORVANE_DOCS_DIR}/Doxyfile
  WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
  COMMENT "API reference into ${ORVANE_DOCS_DIR}/html"
  VERBATIM)
