# Writes one gzip-compressed man page.
#   -DTEMPLATE=page.1[.in]  -DOUTPUT=page.1.gz  -DVERSION=x.y.z  [-DPROGRAM=exe]
# With PROGRAM, @HELP@ in the template becomes that program's --help text,
# kept as preformatted lines, so the page says what the program says.
foreach(_v TEMPLATE OUTPUT VERSION)
  if(NOT DEFINED ${_v})
    message(FATAL_ERROR "make_man.cmake: ${_v} not given")
  endif()
endforeach()
file(READ "${TEMPLATE}" _page)
if(DEFINED PROGRAM)
  execute_process(COMMAND "${PROGRAM}" --help
    OUTPUT_VARIABLE _help RESULT_VARIABLE _rc)
  if(NOT _rc EQUAL 0 OR _help STREQUAL "")
    message(FATAL_ERROR "make_man.cmake: ${PROGRAM} --help failed (${_rc})")
  endif()
  string(REGEX REPLACE "\n$" "" _help "${_help}")
  # roff: a backslash is \e; a line that begins with . or ' would be a request.
  string(REPLACE "\\" "\\e" _help "${_help}")
  string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" _help "${_help}")
  string(REPLACE "@HELP@" "${_help}" _page "${_page}")
endif()
string(REPLACE "@PROJECT_VERSION@" "${VERSION}" _page "${_page}")
get_filename_component(_dir "${OUTPUT}" DIRECTORY)
string(REGEX REPLACE "\\.gz$" "" _plain "${OUTPUT}")
file(WRITE "${_plain}" "${_page}")
# -n: no name or time stamp in the archive, so the package is reproducible.
execute_process(COMMAND gzip -9nf "${_plain}" RESULT_VARIABLE _rc)
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "make_man.cmake: gzip failed")
endif()
