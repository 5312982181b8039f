# cmake -DTOOL=<orvane-tool> -DREADME=<README.md> -P CheckReadmeToolRun.cmake, run in the source directory.
# Runs the commands that the README's tool section shows and fails when the README no longer shows, in a
# console block of its own, exactly what they print and the exit status they end with.
cmake_minimum_required(VERSION 3.25)
set(runs
  "check examples/damaged-return.xml"
  "check examples/tax-return.xml")
file(READ "${README}" readme)
set(failed FALSE)
foreach(run IN LISTS runs)
  separate_arguments(args UNIX_COMMAND "${run}")
  execute_process(COMMAND ${TOOL} ${args} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(block "$ orvane-tool ${run}\n${out}${err}$ echo $?\n${status}\n")
  string(FIND "${readme}" "```console\n${block}```\n" at)
  if(at EQUAL -1)
    message(NOTICE "The console block to show in the README:\n```console\n${block}```\n")
    set(failed TRUE)
  endif()
endforeach()
if(failed)
  message(FATAL_ERROR "${README} does not show what orvane-tool prints")
endif()
message(STATUS "${README} shows what orvane-tool prints")
