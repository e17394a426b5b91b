# cmake -DCHECK=<IncludeOrder.cmake> -DWORK=<scratch folder> -P IncludeOrderTest.cmake
cmake_minimum_required(VERSION 3.25)
# Runs the include check on a small tree of three libraries and the rooms of
# the application, once per planted include: each wrong form must fail the
# check, each right one must pass it.

if(NOT CHECK OR NOT WORK)
  message(FATAL_ERROR "usage: cmake -DCHECK=<check> -DWORK=<folder> -P IncludeOrderTest.cmake")
endif()

set(src ${WORK}/src)
set(deps ${WORK}/deps.cmake)

# base <- mid <- app/prod/frame <- app/prod/document, app/prod/dialogs <- joins
set(deps_text "
set(ombrix_libs base mid prod_frame prod_document prod_dialogs prod_joins)
set(ombrix_dir_base base)
set(ombrix_dir_mid mid)
set(ombrix_dir_prod_frame app/prod/frame)
set(ombrix_dir_prod_document app/prod/document)
set(ombrix_dir_prod_dialogs app/prod/dialogs)
set(ombrix_dir_prod_joins app/prod/joins)
set(ombrix_allow_base)
set(ombrix_allow_mid base)
set(ombrix_allow_prod_frame mid base)
set(ombrix_allow_prod_document prod_frame mid base)
set(ombrix_allow_prod_dialogs prod_frame mid base)
set(ombrix_allow_prod_joins prod_document prod_dialogs prod_frame mid base)
")

set(headers base/low.h mid/mid.h app/prod/frame/mainframe.h app/prod/frame/framesvc.h
    app/prod/document/mydoc.h app/prod/dialogs/aboutdlg.h app/prod/joins/join.h)

# <including file>|<include line>|<expected: pass or fail>
set(cases
  # The rooms and the libraries, in every form.
  "app/prod/dialogs/aboutdlg.cpp|#include \"app/prod/document/mydoc.h\"|fail"
  "app/prod/dialogs/aboutdlg.cpp|#include \"../document/mydoc.h\"|fail"
  "app/prod/dialogs/aboutdlg.cpp|#include <app/prod/document/mydoc.h>|fail"
  "app/prod/dialogs/aboutdlg.cpp|#  include \"app/prod/document/mydoc.h\"|fail"
  "app/prod/dialogs/aboutdlg.cpp|\t#include\t\"app/prod/document/mydoc.h\"|fail"
  "app/prod/dialogs/aboutdlg.cpp|#include \"app/prod/dialogs/../document/mydoc.h\"|fail"
  "app/prod/dialogs/aboutdlg.cpp|#include \"mid/../app/prod/document/mydoc.h\"|fail"
  "app/prod/dialogs/aboutdlg.cpp|#include \"app/prod/frame/mainframe.h\"|fail"
  "app/prod/dialogs/aboutdlg.cpp|#include \"../frame/mainframe.h\"|fail"
  "base/low.cpp|#include \"mid/mid.h\"|fail"
  "base/low.cpp|#include \"../mid/mid.h\"|fail"
  "base/low.cpp|#include <mid/mid.h>|fail"
  "mid/mid.cpp|#include \"app/prod/joins/join.h\"|fail"
  "mid/mid.cpp|#include \"../../outside.h\"|fail"
  # What each may include.
  "app/prod/dialogs/aboutdlg.cpp|#include \"app/prod/frame/framesvc.h\"|pass"
  "app/prod/dialogs/aboutdlg.cpp|#include \"../frame/framesvc.h\"|pass"
  "app/prod/dialogs/aboutdlg.cpp|#include \"aboutdlg.h\"|pass"
  "app/prod/dialogs/aboutdlg.cpp|#include <mid/mid.h>|pass"
  "app/prod/joins/join.cpp|#include \"app/prod/frame/mainframe.h\"|pass"
  "app/prod/joins/join.cpp|#include \"../document/mydoc.h\"|pass"
  "mid/mid.cpp|#include \"base/low.h\"|pass"
  "mid/mid.cpp|#include <QtCore/QString>|pass"
  "mid/mid.cpp|// #include \"app/prod/joins/join.h\"|pass"
)

set(failures "")
foreach(c IN LISTS cases)
  string(REPLACE "|" ";" parts "${c}")
  list(GET parts 0 file)
  list(GET parts 1 line)
  list(GET parts 2 expect)
  string(REPLACE "\\t" "\t" line "${line}")
  file(REMOVE_RECURSE ${WORK})
  foreach(h IN LISTS headers)
    file(WRITE ${src}/${h} "#pragma once\n")
  endforeach()
  file(WRITE ${WORK}/outside.h "#pragma once\n")
  file(WRITE ${src}/${file} "// planted\n${line}\nint x;\n")
  file(WRITE ${deps} "${deps_text}")
  execute_process(COMMAND ${CMAKE_COMMAND} -DSRC=${src} -DDEPS=${deps} -P ${CHECK}
                  RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err)
  if(expect STREQUAL "fail" AND rc EQUAL 0)
    string(APPEND failures "  passed, should fail: ${file}: ${line}\n")
  elseif(expect STREQUAL "pass" AND NOT rc EQUAL 0)
    string(APPEND failures "  failed, should pass: ${file}: ${line}\n${err}\n")
  endif()
endforeach()

if(failures)
  message(FATAL_ERROR "The include check judged planted includes wrongly:\n${failures}")
endif()
list(LENGTH cases n)
message(STATUS "The include check judged all ${n} planted includes rightly.")
