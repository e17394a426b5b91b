# cmake -DSRC=<src folder> -DDEPS=<deps file> -P IncludeOrder.cmake
cmake_minimum_required(VERSION 3.25)
# Checks every include in src/ against the libraries' declared dependencies:
# a file may include headers of its own library and of the libraries its
# library links, directly or through others, and nothing else of src/; a
# library split into rooms (ombrix_rooms) includes only its rooms below; a
# Qt header only of a Qt module the library links (so no <QtWidgets/...> in a
# core library). Every form counts: "..." and <...>, "# include", "%:include",
# #include_next and #import, a comment between "#" and the name, a line
# continued with a backslash, paths relative to the including file and paths
# through "..", each resolved to the file the compiler would read. An include
# whose name comes from a macro is refused: the check cannot follow it. The
# document, the dialogs and the pages may take only the frame's service
# headers from the frame. Lists each wrong include and fails.
#
# The files read are every file of src/ a C or C++ compiler takes or that is
# written to be included (.ipp, .inc, ...), and then every file of src/ an
# include reaches, whatever its name, from src/ or from the tests, the
# benchmarks, the fuzz targets and the tools beside it.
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

# The extensions a C or C++ compiler takes (GCC's and CMake's) and those of
# files written only to be included.
set(code_exts c i ii h cc cp cxx cpp CPP c++ C hh H hp hxx hpp HPP h++ tcc
    ixx cppm ccm cxxm c++m mpp m mm M S sx inc inl ipp tpp txx def)

# A string or character literal (kept whole, so that "/*" or "//" inside
# one starts no comment) or a comment; one token of C or C++ text is one of
# those, a run of anything else, or one character.
set(literal "\"[^\"\\\n]*(\\\\.[^\"\\\n]*)*\"|'([^'\\\n]|\\\\[^\n][^'\\\n]*)'")
string(APPEND literal "|/\\*[^*]*\\*+([^/*][^*]*\\*+)*/|//[^\n]*")
set(token "${literal}|[^\"'/]+|.")
string(ASCII 11 12 vt_ff)
set(blank "[ \t${vt_ff}]")
set(directive "(^|\n)${blank}*(#|%:)${blank}*(include_next|include|import)")

# A raw string literal's opening, R"<delimiter>(, read where a token starts
# in a text that holds one: its "R" is then a token of its own.
set(raw_open "R\"[^ ()\\\t\n${vt_ff}\"]*\\(")
set(raw_token "${raw_open}|${literal}|[^\"'/R]+|.")

# Text with its comments made one space each, read token by token. A raw
# string literal (R"x(...)x", its prefix u8, u, U or L or none) is kept out
# whole, since neither "/*" nor a quote nor a line inside one means anything;
# the text after it is read anew.
function(strip_comments text out)
  string(FIND "${text}" "R\"" any)
  if(any EQUAL -1)
    set(pattern "${token}")
  else()
    set(pattern "${raw_token}")
  endif()
  set(kept "")
  while(NOT text STREQUAL "")
    string(REGEX MATCHALL "${pattern}" tokens "${text}")
    set(rest "")
    set(at 0)
    set(before "")
    foreach(t IN LISTS tokens)
      string(LENGTH "${t}" len)
      math(EXPR at "${at} + ${len}")
      if(t MATCHES "^/[*/]")
        string(APPEND kept " ")
      elseif(t MATCHES "^${raw_open}$" AND NOT before MATCHES "[A-Za-z0-9_]$"
             OR t MATCHES "^${raw_open}$" AND before MATCHES "(^|[^A-Za-z0-9_])(u8|u|U|L)$")
        string(REGEX REPLACE "^R\"(.*)\\($" ")\\1\"" close "${t}")
        string(SUBSTRING "${text}" ${at} -1 rest)
        string(FIND "${rest}" "${close}" end)
        if(end EQUAL -1)
          set(rest "")
        else()
          string(LENGTH "${close}" close_len)
          math(EXPR end "${end} + ${close_len}")
          string(SUBSTRING "${rest}" ${end} -1 rest)
        endif()
        string(APPEND kept "\"\"")
        break()
      else()
        string(APPEND kept "${t}")
      endif()
      set(before "${t}")
    endforeach()
    set(text "${rest}")
  endwhile()
  set(${out} "${kept}" PARENT_SCOPE)
endfunction()

# The includes of a file, read as the preprocessor does: a backslash at a
# line's end joins the next line, each comment is one space (so one may
# stand between "#" and "include", or span lines), "%:" is "#", and nothing
# inside a string literal counts, a raw one too. Sets <out> to one entry per
# include: "<form>|<name>" where form is < or ", or "?|<line>" for a name
# the check cannot read. Characters that CMake lists treat specially are
# blanked; no include name holds them.
function(read_includes file out)
  file(READ "${file}" text)
  string(REGEX REPLACE "\\\\\r?\n" "" text "${text}")
  string(REGEX REPLACE "[][;]" " " text "${text}")
  strip_comments("${text}" text)
  string(REGEX MATCHALL "${directive}([^A-Za-z0-9_][^\r\n]*)?" lines "${text}")
  set(found "")
  foreach(line IN LISTS lines)
    if(line MATCHES "${directive}${blank}*([<\"])([^>\"]+)[>\"]")
      list(APPEND found "${CMAKE_MATCH_4}|${CMAKE_MATCH_5}")
    else()
      string(STRIP "${line}" line)
      list(APPEND found "?|${line}")
    endif()
  endforeach()
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

# The file the compiler reads for an include of <form> and <name> from a
# file in <dir>: for "..." beside the including file first, then (and for
# <...> only) in src/. Empty when neither holds it: a system or library
# header, or one generated in the build.
function(resolve form name dir out)
  set(resolved "")
  if(form STREQUAL "\"")
    get_filename_component(beside "${name}" ABSOLUTE BASE_DIR "${dir}")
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
  set(${out} "${resolved}" PARENT_SCOPE)
endfunction()

# The files to read: those of src/ that are code by their name, and those of
# src/ the code beside it includes.
set(files "")
file(GLOB_RECURSE all RELATIVE ${SRC} ${SRC}/*)
foreach(f IN LISTS all)
  get_filename_component(ext "${f}" LAST_EXT)
  string(REGEX REPLACE "^\\." "" ext "${ext}")
  if(ext IN_LIST code_exts)
    list(APPEND files "${f}")
  endif()
endforeach()
get_filename_component(root "${SRC}" DIRECTORY)
foreach(beside_src tests bench fuzz tools)
  if(NOT IS_DIRECTORY "${root}/${beside_src}")
    continue()
  endif()
  file(GLOB_RECURSE outer "${root}/${beside_src}/*")
  foreach(o IN LISTS outer)
    get_filename_component(ext "${o}" LAST_EXT)
    string(REGEX REPLACE "^\\." "" ext "${ext}")
    if(NOT ext IN_LIST code_exts)
      continue()
    endif()
    read_includes("${o}" incs)
    get_filename_component(odir "${o}" DIRECTORY)
    foreach(inc IN LISTS incs)
      string(REGEX MATCH "^([^|]*)\\|(.*)$" _ "${inc}")
      resolve("${CMAKE_MATCH_1}" "${CMAKE_MATCH_2}" "${odir}" r)
      if(r)
        file(RELATIVE_PATH rel "${SRC}" "${r}")
        if(NOT rel MATCHES "^\\.\\./" AND NOT rel IN_LIST files)
          list(APPEND files "${rel}")
        endif()
      endif()
    endforeach()
  endforeach()
endforeach()
list(SORT files)

set(wrong "")
# A list that grows while it is walked: each file of src/ an include reaches
# joins it once.
set(i 0)
list(LENGTH files n)
while(i LESS n)
  list(GET files ${i} f)
  math(EXPR i "${i} + 1")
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
  read_includes("${SRC}/${f}" incs)
  foreach(inc IN LISTS incs)
    string(REGEX MATCH "^([^|]*)\\|(.*)$" _ "${inc}")
    set(form "${CMAKE_MATCH_1}")
    set(name "${CMAKE_MATCH_2}")
    if(form STREQUAL "?")
      string(APPEND wrong "  ${f}: ${name}: a name the check cannot read; write it out\n")
      continue()
    endif()
    # A Qt header, of a module the library links.
    if(name MATCHES "^Qt([A-Za-z]+)/")
      if(NOT CMAKE_MATCH_1 IN_LIST ombrix_qt_${own})
        string(APPEND wrong "  ${f} (${own}) includes ${name}: it does not link Qt ${CMAKE_MATCH_1}\n")
      endif()
      continue()
    endif()
    resolve("${form}" "${name}" "${fdir}" resolved)
    if(NOT resolved)
      continue()
    endif()
    file(RELATIVE_PATH rel "${SRC}" "${resolved}")
    if(rel MATCHES "^\\.\\./")
      string(APPEND wrong "  ${f} includes ${name}, outside src/\n")
      continue()
    endif()
    if(NOT rel IN_LIST files)
      list(APPEND files "${rel}")
      math(EXPR n "${n} + 1")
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
endwhile()

if(wrong)
  message(FATAL_ERROR "Includes against the libraries' order:\n${wrong}")
endif()
message(STATUS "Every include points down the libraries' dependencies.")
