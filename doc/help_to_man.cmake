# A manual page made from a program's own --help, so that the two never say different things:
#   cmake -DCOMMAND="prog;args" -DNAME=o3avk-synth -DSUMMARY="..." -DVERSION=1.1.0 -DOUTPUT=f.1 -P help_to_man.cmake
# The help text stands in the page as it is printed (no filling), under NAME and DESCRIPTION.
execute_process(COMMAND ${COMMAND} --help OUTPUT_VARIABLE text RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${NAME} --help failed: ${failed}")
endif()
include(${CMAKE_CURRENT_LIST_DIR}/roff_escape.cmake)
o3avk_roff_escape(text)
string(TOUPPER "${NAME}" title)
string(REPLACE "-" "\\-" name "${NAME}")
file(WRITE "${OUTPUT}" ".TH ${title} 1 ${DATE} \"o3avk ${VERSION}\" \"User Commands\"
.SH NAME
${name} \\- ${SUMMARY}
.SH DESCRIPTION
.nf
${text}.fi
.SH SEE ALSO
.BR o3avk (1)
")
