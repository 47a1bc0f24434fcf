# A manual page made from a program's own --help, so that the two never say different things:
#   cmake -DCOMMAND="prog;args" -DNAME=o3avk-synth -DSUMMARY="..." -DVERSION=1.1.0 -DOUTPUT=f.1 -P help_to_man.cmake
# The help text stands in the page as it is printed (no filling), under NAME and DESCRIPTION.
# MORE, where given, is a text file of further sections: a line in capitals heads a section,
# the lines under it stand as written.
execute_process(COMMAND ${COMMAND} --help OUTPUT_VARIABLE text RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${NAME} --help failed: ${failed}")
endif()
include(${CMAKE_CURRENT_LIST_DIR}/roff_escape.cmake)
o3avk_roff_escape(text)
set(more "")
if(MORE)
  file(READ "${MORE}" more)
  o3avk_roff_escape(more)
  string(REGEX REPLACE "(^|\n)([A-Z][A-Z ,]+)\n" "\\1.fi\n.SH \\2\n.nf\n" more "${more}")
  string(REGEX REPLACE "^\\.fi\n" "" more "${more}")
  string(APPEND more ".fi\n")
endif()
string(TOUPPER "${NAME}" title)
string(REPLACE "-" "\\-" name "${NAME}")
file(WRITE "${OUTPUT}" ".TH ${title} 1 ${DATE} \"o3avk ${VERSION}\" \"User Commands\"
.SH NAME
${name} \\- ${SUMMARY}
.SH DESCRIPTION
.nf
${text}.fi
${more}.SH SEE ALSO
.BR o3avk (1)
")
