# Makes the one-file page: web/index.html with the module (MODULE), the
# glue and the page's script in its script elements, and the version.
# A script that held "</script" would end its element early: none may.
# cmake -DOUTPUT=... -DVERSION=... -DMODULE=... -DSOURCES=web/ -P page.cmake
file(READ ${SOURCES}/index.html page)
foreach(part MODULE:${MODULE} RUN:${SOURCES}/qdl-run.js PAGE:${SOURCES}/page.js)
  string(REGEX REPLACE "^([A-Z]+):(.*)$" "\\1;\\2" part "${part}")
  list(GET part 0 name)
  list(GET part 1 path)
  file(READ ${path} script)
  string(TOLOWER "${script}" lower)
  string(FIND "${lower}" "</script" at)
  if(NOT at EQUAL -1)
    message(FATAL_ERROR "${path} holds </script, which would end its element in the page")
  endif()
  string(FIND "${page}" "@QDL_${name}@" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${SOURCES}/index.html has no @QDL_${name}@")
  endif()
  string(REPLACE "@QDL_${name}@" "${script}" page "${page}")
endforeach()
string(REPLACE "@QDL_VERSION@" "${VERSION}" page "${page}")
file(WRITE ${OUTPUT} "${page}")
