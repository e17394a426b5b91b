# cmake -DSRC=<src folder> -P RoomIncludes.cmake
cmake_minimum_required(VERSION 3.25)
# Checks that every include of an application header points down the rooms
# of src/app/prod (see src/app/prod/CMakeLists.txt) and that no library below
# the application includes one. Lists each wrong include and fails.

# The frame's service headers, which the document, the dialogs and the pages
# may include; the rest of the frame (the main window, its commands and
# rules) stays for the joins and the application.
set(services framesvc shellui pdlg prjshell recentlist xmessagebox cmdshell)
set(service_headers "")
foreach(s IN LISTS services)
  list(APPEND service_headers "frame/${s}.h")
endforeach()

# Rooms each room may include as a whole.
set(allow_frame frame)
set(allow_document document)
set(allow_dialogs dialogs)
set(allow_pages pages dialogs)
set(allow_joins joins pages dialogs document frame)
set(allow_app app joins pages dialogs document frame)

set(wrong "")
file(GLOB_RECURSE files RELATIVE ${SRC} ${SRC}/*.h ${SRC}/*.cpp)
foreach(f IN LISTS files)
  if(f MATCHES "^app/prod/([a-z]+)/")
    set(room ${CMAKE_MATCH_1})
    if(NOT room MATCHES "^(frame|document|dialogs|pages|joins)$")
      set(room app)
    endif()
  elseif(f MATCHES "^app/prod/")
    set(room app)
  else()
    set(room below)
  endif()
  file(STRINGS ${SRC}/${f} lines REGEX "^#include \"app/prod/")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^#include \"app/prod/([^\"]+)\".*" "\\1" target "${line}")
    if(target MATCHES "^(frame|document|dialogs|pages|joins)/")
      set(troom ${CMAKE_MATCH_1})
    else()
      set(troom app)
    endif()
    set(ok FALSE)
    if(NOT room STREQUAL "below")
      if(troom IN_LIST allow_${room})
        set(ok TRUE)
      elseif(room MATCHES "^(document|dialogs|pages)$" AND target IN_LIST service_headers)
        set(ok TRUE)
      endif()
    endif()
    if(NOT ok)
      string(APPEND wrong "  ${f} (${room}) includes app/prod/${target}\n")
    endif()
  endforeach()
endforeach()

if(wrong)
  message(FATAL_ERROR "Includes against the rooms' order:\n${wrong}")
endif()
message(STATUS "Every application include points down the rooms.")
