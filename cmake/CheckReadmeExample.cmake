# cmake -DREADME=<README.md> -DEXAMPLE=<examples/readme_host.cpp> -P CheckReadmeExample.cmake
# Fails when the README no longer shows, word for word, the example's lines between its "[readme]"
# marks (taken out of main's indentation), so the README cannot show code that does not compile.
cmake_minimum_required(VERSION 3.25)
file(READ "${EXAMPLE}" example)
if(NOT example MATCHES "// \\[readme\\]\n(.*)\n[ ]*// \\[readme\\]")
  message(FATAL_ERROR "${EXAMPLE}: no two \"// [readme]\" marks")
endif()
# One level of indentation off each line ("^" would match again after each replacement in CMake).
string(REGEX REPLACE "\n    " "\n" block "\n${CMAKE_MATCH_1}")
string(SUBSTRING "${block}" 1 -1 block)
if(block STREQUAL "")
  message(FATAL_ERROR "${EXAMPLE}: nothing between its \"// [readme]\" marks")
endif()
file(READ "${README}" readme)
string(FIND "${readme}" "\n${block}\n" at)
if(at EQUAL -1)
  message(NOTICE "The code to show in the README's code block:\n${block}\n")
  message(FATAL_ERROR "${README} does not show the code of ${EXAMPLE} between its [readme] marks")
endif()
message(STATUS "${README} shows the code of ${EXAMPLE}")
