# cmake -DSRC=<src folder> -DDEPS=<deps file> -P IncludeOrder.cmake
cmake_minimum_required(VERSION 3.25)
# Checks every include in src/ against the libraries' declared dependencies:
# a file may include headers of its own library and of the libraries its
# library links, directly or through others, and nothing else of src/; a
# library split into rooms (ombrix_rooms) includes only its rooms below; a
# Qt header only of a Qt module the library links (so no <QtWidgets/...> in a
# core library). Every form counts: "..." and <...>, "# include", a line
# continued with a backslash, paths relative to the including file and paths
# through "..", each resolved to the file the compiler would read. An include
# whose name comes from a macro is refused: the check cannot follow it. The
# document, the dialogs and the pages may take only the frame's service
# headers from the frame. Lists each wrong include and fails.
#
# DEPS is a CMake file that sets
#   ombrix_libs                 the library names
#   ombrix_dir_<lib>            its folder below src/
#   ombrix_allow_<lib>          the libraries it links, directly or not
#   ombrix_qt_<lib>             the Qt modules it links, directly or not
#   ombrix_rooms_<lib>          its rooms, if split, and for each room
#   ombrix_room_allow_<lib>_<room>  the rooms it may include
# (written at configure time from the targets; see OmbrixIncludeOrder in
# cmake/Ombrix.cmake).

if(NOT SRC OR NOT DEPS)
  message(FATAL_ERROR "usage: cmake -DSRC=<src> -DDEPS=<deps file> -P IncludeOrder.cmake")
endif()
get_filename_component(SRC "${SRC}" ABSOLUTE)
include(${DEPS})

# The frame's service headers, which the document, the dialogs and the pages
# may include; the rest of the frame (the main window, its commands and
# rules) stays for the joins and the application.
set(frame_services framesvc shellui pdlg prjshell recentlist xmessagebox cmdshell)
set(service_rooms prod_document prod_dialogs prod_pages)

# The library a file below src/ belongs to: the one whose folder is the
# longest prefix of the file's folder. Empty when none.
function(owner_of rel out)
  set(best "")
  set(best_len -1)
  foreach(lib IN LISTS ombrix_libs)
    set(dir "${ombrix_dir_${lib}}")
    string(LENGTH "${dir}" len)
    string(FIND "${rel}" "${dir}/" at)
    if(at EQUAL 0 AND len GREATER best_len)
      set(best ${lib})
      set(best_len ${len})
    endif()
  endforeach()
  set(${out} "${best}" PARENT_SCOPE)
endfunction()

# The room of a file of a library split into rooms: the first folder below
# the library's. Empty when the library has none or the file is in none.
function(room_of lib rel out)
  set(room "")
  if(ombrix_rooms_${lib})
    string(LENGTH "${ombrix_dir_${lib}}/" skip)
    string(SUBSTRING "${rel}" ${skip} -1 below)
    if(below MATCHES "^([^/]+)/")
      set(room "${CMAKE_MATCH_1}")
    endif()
  endif()
  set(${out} "${room}" PARENT_SCOPE)
endfunction()

set(wrong "")
file(GLOB_RECURSE files RELATIVE ${SRC} ${SRC}/*.h ${SRC}/*.hpp ${SRC}/*.cpp ${SRC}/*.inc)
list(SORT files)
foreach(f IN LISTS files)
  owner_of("${f}" own)
  if(NOT own)
    string(APPEND wrong "  ${f} belongs to no library\n")
    continue()
  endif()
  room_of(${own} "${f}" own_room)
  if(ombrix_rooms_${own} AND NOT own_room IN_LIST ombrix_rooms_${own})
    string(APPEND wrong "  ${f} belongs to no room of ${own}\n")
    continue()
  endif()
  get_filename_component(fdir "${SRC}/${f}" DIRECTORY)
  # Read as the preprocessor does: a backslash at a line's end joins the next
  # line. Characters that CMake lists treat specially are blanked; no include
  # name holds them.
  file(READ ${SRC}/${f} text)
  string(REGEX REPLACE "\\\\\r?\n" "" text "${text}")
  string(REGEX REPLACE "[][;]" " " text "${text}")
  string(REGEX MATCHALL "(^|\n)[ \t]*#[ \t]*include([ \t<\"][^\r\n]*)?" lines "${text}")
  foreach(line IN LISTS lines)
    if(NOT line MATCHES "^\n?[ \t]*#[ \t]*include[ \t]*([<\"])([^>\"]+)[>\"]")
      string(STRIP "${line}" line)
      string(APPEND wrong "  ${f}: ${line}: a name the check cannot read; write it out\n")
      continue()
    endif()
    set(form "${CMAKE_MATCH_1}")
    set(name "${CMAKE_MATCH_2}")
    # A Qt header, of a module the library links.
    if(name MATCHES "^Qt([A-Za-z]+)/")
      if(NOT CMAKE_MATCH_1 IN_LIST ombrix_qt_${own})
        string(APPEND wrong "  ${f} (${own}) includes ${name}: it does not link Qt ${CMAKE_MATCH_1}\n")
      endif()
      continue()
    endif()
    # The compiler looks beside the including file first for "...", then in
    # the include folders; <...> only in the include folders.
    set(resolved "")
    if(form STREQUAL "\"")
      get_filename_component(beside "${name}" ABSOLUTE BASE_DIR "${fdir}")
      if(EXISTS "${beside}" AND NOT IS_DIRECTORY "${beside}")
        set(resolved "${beside}")
      endif()
    endif()
    if(NOT resolved)
      get_filename_component(below "${name}" ABSOLUTE BASE_DIR "${SRC}")
      if(EXISTS "${below}" AND NOT IS_DIRECTORY "${below}")
        set(resolved "${below}")
      endif()
    endif()
    if(NOT resolved)
      continue()  # a system or library header, or one generated in the build
    endif()
    file(RELATIVE_PATH rel "${SRC}" "${resolved}")
    if(rel MATCHES "^\\.\\./")
      string(APPEND wrong "  ${f} includes ${name}, outside src/\n")
      continue()
    endif()
    owner_of("${rel}" target)
    set(ok FALSE)
    if(target STREQUAL own)
      set(ok TRUE)
      room_of(${own} "${rel}" target_room)
      if(ombrix_rooms_${own} AND NOT target_room STREQUAL own_room
         AND NOT target_room IN_LIST ombrix_room_allow_${own}_${own_room})
        string(APPEND wrong
               "  ${f} (${own}/${own_room}) includes ${name} -> ${rel} (${own}/${target_room})\n")
        continue()
      endif()
    elseif(target AND target IN_LIST ombrix_allow_${own})
      set(ok TRUE)
      if(own IN_LIST service_rooms AND target STREQUAL "prod_frame")
        get_filename_component(stem "${rel}" NAME_WE)
        get_filename_component(ext "${rel}" LAST_EXT)
        if(NOT stem IN_LIST frame_services OR NOT ext STREQUAL ".h")
          set(ok FALSE)
        endif()
      endif()
    endif()
    if(NOT ok)
      string(APPEND wrong "  ${f} (${own}) includes ${name} -> ${rel} (${target})\n")
    endif()
  endforeach()
endforeach()

if(wrong)
  message(FATAL_ERROR "Includes against the libraries' order:\n${wrong}")
endif()
message(STATUS "Every include points down the libraries' dependencies.")
