# Runs orvane-tool the ways a user would and checks exit status and output.
# Inputs: TOOL (the executable), SAMPLE (a document that loads with findings), DAMAGED (a damaged document
# that loads), WORK (a scratch directory).
file(MAKE_DIRECTORY ${WORK} ${WORK}/folder.xml)
file(WRITE ${WORK}/broken.xml "<Doc id=\"1\" type=\"Return\"><Object type=\"T\"/></Doc>")
file(WRITE ${WORK}/empty.xml "")
file(WRITE ${WORK}/clean.xml
  "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!-- fine -->\n<Object name=\"R\" type=\"T\">\n"
  "\t<Property name=\"a\" unit=\"EUR\">1 &amp; 2</Property>\n</Object>\n")
file(WRITE ${WORK}/unclosed.xml "<Object name=\"R\" type=\"T\">\n<Property name=\"a\">1\n")
file(WRITE ${WORK}/entity.xml "<Object name=\"R\" type=\"T\"><Property name=\"a\">&nbsp;1</Property></Object>")
# Not UTF-8: Latin-1 text. CMake writes what it is given, so the byte comes from a hex string.
string(ASCII 252 latin1_u)
file(WRITE ${WORK}/latin1.xml "<Object name=\"R\" type=\"T\"><Property name=\"City\">D${latin1_u}sseldorf</Property></Object>")

set(api_words "loadXmlString|addChildItem|addPropertyForName|xmlParse|EntityRef|AttValue")

# expect(STATUS OUT_REGEX ERR_REGEX args...): runs the tool with args.
function(expect status out_regex err_regex)
  execute_process(COMMAND ${TOOL} ${ARGN} RESULT_VARIABLE got OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT got STREQUAL status OR NOT out MATCHES "${out_regex}" OR NOT err MATCHES "${err_regex}")
    message(SEND_ERROR "orvane-tool ${ARGN}: status ${got} (want ${status})\nstdout:\n${out}\nstderr:\n${err}")
  endif()
  if(err MATCHES "${api_words}")
    message(SEND_ERROR "orvane-tool ${ARGN}: a message names an operation:\n${err}")
  endif()
endfunction()

expect(0 "^usage: orvane-tool" "^$" --help)
expect(0 "^orvane-tool [0-9]+\\.[0-9]+\\.[0-9]+\n$" "^$" --version)

# check: silent and 0 on a clean document; one line per finding and 1 otherwise.
expect(0 "^$" "^$" check ${WORK}/clean.xml)
expect(0 "^$" "^$" --repeated check ${WORK}/clean.xml)
# libxml2 2.9 reports the open element at the end of the text, newer versions leave it to the loader.
expect(1 "^$" "^[^\n]*/unclosed.xml:3:1: warning: malformed text repaired: [^\n]+\n$"
  check ${WORK}/unclosed.xml)
expect(1 "^$" "^[^\n]*/entity.xml:1:52: warning: the reference &nbsp; names no defined entity and is dropped\n$"
  check ${WORK}/entity.xml)
expect(1 "^$" "^[^\n]*/latin1.xml:1:50: warning: the byte 0xFC is not UTF-8; replaced by U\\+FFFD\n$"
  check ${WORK}/latin1.xml)
expect(1 "^$" "^([^\n]*damaged-return.xml:[0-9]+:[0-9]+: warning: [^\n]+\n)+$" check ${DAMAGED})
# The sample: what format drops, each on its line.
expect(1 "^$" "tax-return.xml:3:1: warning: the document element <Return> is written back as <Object>\n.*\
tax-return.xml:8:2: warning: the property \"Dependent\" replaces the value of an earlier property of that name\n.*\
tax-return.xml:13:3: warning: the attribute use of the Property element \"Address\" is dropped"
  check ${SAMPLE})
# With the repeated-entry holder both Dependent properties stay.
execute_process(COMMAND ${TOOL} --repeated check ${SAMPLE} ERROR_VARIABLE err)
if(err MATCHES "Dependent")
  message(SEND_ERROR "--repeated check: Dependent reported:\n${err}")
endif()
# The error that ended a load, from the walk and from the parser.
expect(1 "^$" "broken.xml:1:45: error: the Object element that ends here has no name, and the element around it has none to lend\n$"
  check ${WORK}/broken.xml)
expect(1 "^$" "empty.xml:1:1: error: the text holds no document element\n$" check ${WORK}/empty.xml)
# Several files: the worst outcome decides; every file is still checked.
expect(1 "^$" "entity.xml:1:52: warning" check ${WORK}/clean.xml ${WORK}/entity.xml)
expect(2 "^$" "cannot open [^\n]*/missing.xml: No such file or directory\n.*entity.xml:1:52: warning"
  check ${WORK}/missing.xml ${WORK}/entity.xml)
expect(2 "^$" "^orvane-tool: [^\n]*/folder.xml: Is a directory\n$" check ${WORK}/folder.xml)
# --quiet: nothing printed, the same exit status.
expect(0 "^$" "^$" --quiet check ${WORK}/clean.xml)
expect(1 "^$" "^$" --quiet check ${SAMPLE})
expect(1 "^$" "^$" check -q ${WORK}/broken.xml)
expect(2 "^$" "^$" --quiet check ${WORK}/missing.xml)

# format: the saved text on standard output, the findings on standard error.
expect(0 "^<\\?xml version=\"1.0\" encoding=\"utf-8\"\\?>\n<Object name=\"Return2024\" type=\"IndividualReturn\">\n"
  "tax-return.xml:3:1: warning: the document element <Return>" format ${SAMPLE})
expect(0 "^<\\?xml version=\"1.0\" encoding=\"utf-8\"\\?>\n<Object name=\"R\" type=\"T\">\n" "^$" format ${WORK}/clean.xml)
expect(0 "<Object" "^$" --quiet format ${SAMPLE})
expect(1 "^$" "empty.xml:1:1: error: the text holds no document element" format ${WORK}/empty.xml)
expect(1 "^$" "broken.xml:1:45: error: " format ${WORK}/broken.xml)
expect(2 "^$" "^orvane-tool: cannot open [^\n]*/missing.xml: No such file or directory\n$" format ${WORK}/missing.xml)

# --save: a file that survives a save unchanged passes; one whose saved text would not carry something
# says what and where, and fails.
expect(0 "^$" "^$" --save check ${WORK}/clean.xml)
file(WRITE ${WORK}/attributes.xml "<Object name=\"R\" type=\"T\" version=\"2\"><Property name=\"a\">1</Property></Object>")
expect(1 "^$" "^[^\n]*attributes.xml:1:1: warning: [^\n]+\n[^\n]*attributes.xml: save: warning: / attribute \"version\": the item's extra attribute is not written\n$"
  --save check ${WORK}/attributes.xml)
expect(2 "^$" "--save goes with check" --save stats ${WORK}/clean.xml)
expect(0 "<Object name=\"R\" type=\"T\">" "attributes.xml: save: warning: / attribute \"version\"" format ${WORK}/attributes.xml)

expect(0 "^items: 9\ncomposite properties: 1\nproperties: 24\ndepth: 3\n$" "" stats ${SAMPLE})
expect(0 "^items: 9\ncomposite properties: 1\nproperties: 25\ndepth: 3\n$" "" stats --repeated ${SAMPLE})
expect(2 "^$" "^orvane-tool: cannot open [^\n]*/missing.xml: No such file or directory\n$" stats ${WORK}/missing.xml)

# Usage errors: one line that points at --help.
expect(2 "^$" "^orvane-tool: no command given; see orvane-tool --help\n$")
expect(2 "^$" "^orvane-tool: unknown command frobnicate; see orvane-tool --help\n$" frobnicate ${SAMPLE})
expect(2 "^$" "^orvane-tool: unknown option --fast; see orvane-tool --help\n$" --fast check ${SAMPLE})
expect(2 "^$" "^orvane-tool: check needs a FILE; see orvane-tool --help\n$" check)
expect(2 "^$" "^orvane-tool: format takes exactly one FILE; see orvane-tool --help\n$" format ${SAMPLE} ${SAMPLE})

# format is idempotent, and its text checks clean: formatting the formatted text gives it back.
execute_process(COMMAND ${TOOL} format ${SAMPLE} OUTPUT_FILE ${WORK}/once.xml ERROR_QUIET)
execute_process(COMMAND ${TOOL} format ${WORK}/once.xml OUTPUT_FILE ${WORK}/twice.xml)
file(READ ${WORK}/once.xml once)
file(READ ${WORK}/twice.xml twice)
if(NOT once STREQUAL twice)
  message(SEND_ERROR "format of formatted text differs")
endif()
expect(0 "^$" "^$" check ${WORK}/once.xml)

# Output that cannot be written is a failure: a full disk gives status 2 and says so.
foreach(args "--help" "format;${WORK}/clean.xml" "stats;${WORK}/clean.xml")
  execute_process(COMMAND ${TOOL} ${args} RESULT_VARIABLE got OUTPUT_FILE /dev/full ERROR_VARIABLE err)
  if(NOT got STREQUAL "2" OR NOT err MATCHES "cannot write the output")
    message(SEND_ERROR "orvane-tool ${args} > /dev/full: status ${got} (want 2)\nstderr:\n${err}")
  endif()
endforeach()

# -- ends the options, so that a file whose name starts with - can be named.
file(WRITE ${WORK}/-dash.xml "<Object name=\"R\" type=\"T\"><Property name=\"a\">1</Property></Object>")
execute_process(COMMAND ${TOOL} check -- -dash.xml WORKING_DIRECTORY ${WORK} RESULT_VARIABLE got ERROR_VARIABLE err)
if(NOT got STREQUAL "0")
  message(SEND_ERROR "orvane-tool check -- -dash.xml: status ${got} (want 0)\nstderr:\n${err}")
endif()
execute_process(COMMAND ${TOOL} check -dash.xml WORKING_DIRECTORY ${WORK} RESULT_VARIABLE got ERROR_VARIABLE err)
if(NOT got STREQUAL "2" OR NOT err MATCHES "unknown option -dash.xml")
  message(SEND_ERROR "orvane-tool check -dash.xml: status ${got} (want 2)\nstderr:\n${err}")
endif()
