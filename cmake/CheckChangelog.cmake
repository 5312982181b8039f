# cmake -DCHANGELOG=<CHANGELOG.md> -DVERSION=<x.y.z> -P CheckChangelog.cmake
# Fails when the changelog has no section for the version being built: a version is described when it is made.
cmake_minimum_required(VERSION 3.25)
file(STRINGS "${CHANGELOG}" headings REGEX "^## ")
if(NOT "## ${VERSION}" IN_LIST headings)
  message(FATAL_ERROR "${CHANGELOG} has no \"## ${VERSION}\" section for the version in project(VERSION)")
endif()
message(STATUS "${CHANGELOG} describes ${VERSION}")
