# cmake -DMANUAL=FILE -DSECTION=FILE -DOUTPUT=FILE -P manual.cmake: the
# Windows zip's manual, which is MANUAL with the lines that it marks
# ".\" POV-Ray 3.7 begin" and ".\" POV-Ray 3.7 end" replaced by SECTION,
# whose steps are a command prompt's and POV-Ray for Windows'.
file(READ ${MANUAL} manual)
file(READ ${SECTION} section)
set(begin ".\\\" POV-Ray 3.7 begin\n")
set(end ".\\\" POV-Ray 3.7 end\n")
string(FIND "${manual}" "${begin}" from)
string(FIND "${manual}" "${end}" to)
if(from LESS 0 OR to LESS from)
  message(FATAL_ERROR "${MANUAL} marks no POV-Ray 3.7 section")
endif()
string(SUBSTRING "${manual}" 0 ${from} before)
string(LENGTH "${end}" length)
math(EXPR to "${to} + ${length}")
string(SUBSTRING "${manual}" ${to} -1 after)
file(WRITE ${OUTPUT} "${before}${section}${after}")
