# Runs orvane-tool the ways a user would and checks exit status and output.
# Inputs: TOOL (the executable), SAMPLE (a document that loads), WORK (a scratch directory).
file(MAKE_DIRECTORY ${WORK})
file(WRITE ${WORK}/broken.xml "<Doc id=\"1\" type=\"Return\"><Object type=\"T\"/></Doc>")
file(WRITE ${WORK}/empty.xml "")

# expect(STATUS OUT_REGEX ERR_REGEX args...): runs the tool with args.
function(expect status out_regex err_regex)
  execute_process(COMMAND ${TOOL} ${ARGN} RESULT_VARIABLE got OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT got STREQUAL status OR NOT out MATCHES "${out_regex}" OR NOT err MATCHES "${err_regex}")
    message(SEND_ERROR "orvane-tool ${ARGN}: status ${got} (want ${status})\nstdout:\n${out}\nstderr:\n${err}")
  endif()
endfunction()

expect(0 "^usage: orvane-tool" "^$" --help)
expect(0 "^$" "^$" check ${SAMPLE})
expect(0 "^$" "^$" --repeated check ${SAMPLE})
expect(0 "^<\\?xml version=\"1.0\" encoding=\"utf-8\"\\?>\n<Object name=\"Return2024\" type=\"IndividualReturn\">\n" "^$"
  format ${SAMPLE})
expect(0 "^items: 9\ncomposite properties: 1\nproperties: 24\ndepth: 3\n$" "^$" stats ${SAMPLE})
expect(0 "^items: 9\ncomposite properties: 1\nproperties: 25\ndepth: 3\n$" "^$" stats --repeated ${SAMPLE})
# The name comes from the enclosing item, whose name is absent: the load fails with a reason.
expect(1 "^$" "broken.xml: .+" check ${WORK}/broken.xml)
expect(1 "^$" "empty.xml: no XML document could be read" format ${WORK}/empty.xml)
expect(1 "^$" "cannot be read" stats ${WORK}/missing.xml)
expect(2 "^$" "no command given" )
expect(2 "^$" "unknown command" frobnicate ${SAMPLE})
expect(2 "^$" "unknown option --fast" --fast check ${SAMPLE})
expect(2 "^$" "check takes exactly one FILE" check)
expect(2 "^$" "check takes exactly one FILE" check ${SAMPLE} ${SAMPLE})

# format is idempotent: formatting the formatted text gives it back.
execute_process(COMMAND ${TOOL} format ${SAMPLE} OUTPUT_FILE ${WORK}/once.xml)
execute_process(COMMAND ${TOOL} format ${WORK}/once.xml OUTPUT_FILE ${WORK}/twice.xml)
file(READ ${WORK}/once.xml once)
file(READ ${WORK}/twice.xml twice)
if(NOT once STREQUAL twice)
  message(SEND_ERROR "format of formatted text differs")
endif()
