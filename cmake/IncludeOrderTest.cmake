# cmake -DCHECK=<IncludeOrder.cmake> -DWORK=<scratch folder> -P IncludeOrderTest.cmake
cmake_minimum_required(VERSION 3.25)
# Runs the include check on a small tree of libraries (one with a core below
# it, one split into rooms) and the rooms of the application, once per
# planted include: each wrong form must fail the check, each right one must
# pass it. In a case, {nl} stands for a line break and {bs} for a backslash;
# {file:<path>} starts a second planted file (path below src/).

if(NOT CHECK OR NOT WORK)
  message(FATAL_ERROR "usage: cmake -DCHECK=<check> -DWORK=<folder> -P IncludeOrderTest.cmake")
endif()


# base <- mid <- app/prod/frame <- app/prod/document, app/prod/dialogs <- joins
# base <- mid_core (no Widgets) <- mid (Widgets)
# store: db <- model <- command
set(deps_text "
set(ombrix_libs base mid_core mid store prod_frame prod_document prod_dialogs prod_joins)
set(ombrix_dir_base base)
set(ombrix_dir_mid_core mid/core)
set(ombrix_dir_mid mid)
set(ombrix_dir_store store)
set(ombrix_allow_mid_core base)
set(ombrix_allow_store base)
set(ombrix_qt_base Core)
set(ombrix_qt_mid_core Core Gui)
set(ombrix_qt_mid Core Gui Widgets)
set(ombrix_qt_store Core)
set(ombrix_rooms_store db model command)
set(ombrix_room_allow_store_db)
set(ombrix_room_allow_store_model db)
set(ombrix_room_allow_store_command model db)
set(ombrix_dir_prod_frame app/prod/frame)
set(ombrix_dir_prod_document app/prod/document)
set(ombrix_dir_prod_dialogs app/prod/dialogs)
set(ombrix_dir_prod_joins app/prod/joins)
set(ombrix_allow_base)
set(ombrix_allow_mid mid_core base)
set(ombrix_allow_prod_frame mid base)
set(ombrix_allow_prod_document prod_frame mid base)
set(ombrix_allow_prod_dialogs prod_frame mid base)
set(ombrix_allow_prod_joins prod_document prod_dialogs prod_frame mid base)
")

set(headers base/low.h mid/mid.h mid/core/calc.h store/db/db.h store/model/model.h
    store/command/cmd.h app/prod/frame/mainframe.h app/prod/frame/framesvc.h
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
  # A line continued, a name through a macro.
  "base/low.cpp|#include {bs}{nl}\"mid/mid.h\"|fail"
  "base/low.cpp|# {bs}{nl}include \"mid/mid.h\"|fail"
  "base/low.cpp|#inc{bs}{nl}lude <mid/mid.h>|fail"
  "base/low.cpp|#define LOW_H \"mid/mid.h\"{nl}#include LOW_H|fail"
  "base/low.cpp|#define LOW_H \"base/low.h\"{nl}#include LOW_H|fail"
  # The alternative spelling of "#", comments inside the directive, and the
  # compiler's other directives that include.
  "base/low.cpp|%:include \"mid/mid.h\"|fail"
  "base/low.cpp|  %:  include <mid/mid.h>|fail"
  "base/low.cpp|#/* comment */include \"mid/mid.h\"|fail"
  "base/low.cpp|# /* a comment{nl}   over two lines */ include \"mid/mid.h\"|fail"
  "base/low.cpp|/* before */ #include \"mid/mid.h\"|fail"
  "base/low.cpp|#/{bs}{nl}* continued */include \"mid/mid.h\"|fail"
  "base/low.cpp|#include_next <mid/mid.h>|fail"
  "base/low.cpp|#import \"mid/mid.h\"|fail"
  "base/low.cpp|const char* s = \"/*\"{nl}#include \"mid/mid.h\"{nl}// */|fail"
  "base/low.cpp|char q = '\"'{nl}#include \"mid/mid.h\"{nl}// \"|fail"
  "base/low.cpp|/*{nl}#include \"mid/mid.h\"{nl}*/|pass"
  "base/low.cpp|#include \"base/low.h\" // not \"mid/mid.h\"|pass"
  "base/low.cpp|const char* s = \"{bs}\"/*\"{nl}#include \"mid/mid.h\"{nl}// */|fail"
  # Raw string literals: nothing inside one counts, and nothing in one
  # hides what follows it.
  "base/low.cpp|auto s = R\"x(\")x\" \"/*\"{nl}#include \"mid/mid.h\"{nl}// */|fail"
  "base/low.cpp|auto s = u8R\"(/*)\"{nl}#include \"mid/mid.h\"{nl}// */|fail"
  "base/low.cpp|auto s = LR\"--(a)\" /* )--\"{nl}#include \"mid/mid.h\"{nl}// */|fail"
  "base/low.cpp|auto s = R\"(a)\" R\"(b)\" \"/*\"{nl}#include \"mid/mid.h\"{nl}// */|fail"
  "base/low.cpp|auto s = \"R{bs}\"(\"{nl}#include \"mid/mid.h\"|fail"
  "base/low.cpp|auto s = R\"({nl}#include \"mid/mid.h\"{nl})\"|pass"
  "base/low.cpp|auto s = uR\"x({nl}#include \"mid/mid.h\"{nl})\"{nl})x\"|pass"
  # Files that only an include or a compiler reads, whatever their name.
  "base/low.ipp|#include \"mid/mid.h\"|fail"
  "base/low.inl|#include \"mid/mid.h\"|fail"
  "base/low.cc|#include \"mid/mid.h\"|fail"
  "base/low.hxx|#include \"mid/mid.h\"|fail"
  "base/low.cpp|#include \"low.part\"{file:base/low.part}#include \"mid/mid.h\"|fail"
  "base/low.cpp|#include \"low.part\"{file:base/low.part}#include \"base/low.h\"|pass"
  "base/notes.txt|#include \"mid/mid.h\"|pass"
  "base/notes.txt|#include \"mid/mid.h\"{file:../tests/low_test.cpp}#include \"base/notes.txt\"|fail"
  # Qt modules the library does not link, in a core library and elsewhere.
  "mid/core/calc.cpp|#include <QtWidgets/QWidget>|fail"
  "mid/core/calc.h|#include <QtWidgets/QWidget>|fail"
  "mid/core/calc.cpp|#include \"QtWidgets/QWidget\"|fail"
  "mid/core/calc.cpp|#include <QtPrintSupport/QPrinter>|fail"
  "mid/core/calc.cpp|#include <QtWebEngineWidgets/QWebEngineView>|fail"
  "mid/core/calc.cpp|#include \"mid/mid.h\"|fail"
  "base/low.cpp|#include <QtGui/QImage>|fail"
  # Rooms of one library, downward only.
  "store/db/db.cpp|#include \"store/model/model.h\"|fail"
  "store/db/db.cpp|#include \"../command/cmd.h\"|fail"
  "store/model/model.cpp|#include <store/command/cmd.h>|fail"
  "store/model/model.cpp|#include {bs}{nl}  \"store/command/cmd.h\"|fail"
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
  "mid/mid.cpp|#include <QtWidgets/QWidget>|pass"
  "mid/mid.cpp|#include \"mid/core/calc.h\"|pass"
  "mid/mid.cpp|#include {bs}{nl}\"base/low.h\"|pass"
  "mid/core/calc.cpp|#include <QtGui/QImage>|pass"
  "mid/core/calc.cpp|#include \"base/low.h\"|pass"
  "base/low.cpp|#include <vector>|pass"
  "store/command/cmd.cpp|#include \"store/db/db.h\"|pass"
  "store/command/cmd.cpp|#include \"../model/model.h\"|pass"
  "store/model/model.cpp|#include \"store/db/db.h\"|pass"
  "store/model/model.cpp|#include \"model.h\"|pass"
  "store/db/db.cpp|#include \"base/low.h\"|pass"
)

# Each case gets its own tree, and the check runs on several trees at once.
file(REMOVE_RECURSE ${WORK})
set(i 0)
foreach(c IN LISTS cases)
  string(REPLACE "|" ";" parts "${c}")
  list(GET parts 0 file_${i})
  list(GET parts 1 line)
  list(GET parts 2 expect_${i})
  string(REPLACE "\\t" "\t" line "${line}")
  string(REPLACE "{nl}" "\n" line "${line}")
  string(REPLACE "{bs}" "\\" line "${line}")
  set(second "")
  if(line MATCHES "^(.*)\\{file:([^}]+)\\}(.*)$")
    set(line "${CMAKE_MATCH_1}")
    set(second "${CMAKE_MATCH_2}")
    set(second_line "${CMAKE_MATCH_3}")
  endif()
  set(line_${i} "${line}")
  set(tree ${WORK}/${i})
  foreach(h IN LISTS headers)
    file(WRITE ${tree}/src/${h} "#pragma once\n")
  endforeach()
  file(WRITE ${tree}/outside.h "#pragma once\n")
  file(WRITE ${tree}/src/${file_${i}} "// planted\n${line}\nint x;\n")
  if(second)
    file(WRITE ${tree}/src/${second} "// planted\n${second_line}\n")
  endif()
  file(WRITE ${tree}/deps.cmake "${deps_text}")
  math(EXPR i "${i} + 1")
endforeach()
list(LENGTH cases n)

set(failures "")
set(batch 8)
set(first 0)
while(first LESS n)
  math(EXPR last "${first} + ${batch} - 1")
  if(last GREATER_EQUAL n)
    math(EXPR last "${n} - 1")
  endif()
  # The commands of one execute_process run side by side.
  set(commands "")
  foreach(i RANGE ${first} ${last})
    list(APPEND commands COMMAND ${CMAKE_COMMAND} --log-level=ERROR -DSRC=${WORK}/${i}/src
                                 -DDEPS=${WORK}/${i}/deps.cmake -P ${CHECK})
  endforeach()
  execute_process(${commands} RESULTS_VARIABLE rcs OUTPUT_QUIET ERROR_QUIET)
  foreach(i RANGE ${first} ${last})
    math(EXPR at "${i} - ${first}")
    list(GET rcs ${at} rc)
    if(expect_${i} STREQUAL "fail" AND rc EQUAL 0)
      string(APPEND failures "  passed, should fail: ${file_${i}}: ${line_${i}}\n")
    elseif(expect_${i} STREQUAL "pass" AND NOT rc EQUAL 0)
      # Once more alone, for what it says.
      execute_process(COMMAND ${CMAKE_COMMAND} -DSRC=${WORK}/${i}/src
                              -DDEPS=${WORK}/${i}/deps.cmake -P ${CHECK}
                      OUTPUT_QUIET ERROR_VARIABLE err)
      string(APPEND failures "  failed, should pass: ${file_${i}}: ${line_${i}}\n${err}\n")
    endif()
  endforeach()
  math(EXPR first "${last} + 1")
endwhile()

if(failures)
  message(FATAL_ERROR "The include check judged planted includes wrongly:\n${failures}")
endif()
message(STATUS "The include check judged all ${n} planted includes rightly.")
