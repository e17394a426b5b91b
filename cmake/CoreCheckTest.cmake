# cmake -DROOT=<source root> -DWORK=<scratch folder> -P CoreCheckTest.cmake
cmake_minimum_required(VERSION 3.25)
# Configures a small project of stand-in libraries once per case: a core
# library that reaches Qt Widgets, WebEngine, PrintSupport or the widgets
# library by any road must fail the configuration (ombrix_check_core in
# cmake/Ombrix.cmake), naming the road; one that does not must pass.

if(NOT ROOT OR NOT WORK)
  message(FATAL_ERROR "usage: cmake -DROOT=<root> -DWORK=<folder> -P CoreCheckTest.cmake")
endif()

# <links of the core library, comma-separated>|<expected: pass, or the road
# the failure names>
set(cases
  "mid|pass"
  "Qt6::Gui,mid|pass"
  "widgets|x_core -> widgets"
  "mid_ui|x_core -> mid_ui -> widgets"
  "Qt6::Widgets|x_core -> Qt6::Widgets"
  "Qt::Widgets|x_core -> Qt6::Widgets"
  "Qt6::Gui,mid,Qt6::WebEngineWidgets|x_core -> Qt6::WebEngineWidgets"
  "$<LINK_ONLY:Qt6::PrintSupport>|x_core -> Qt6::PrintSupport"
  "gui_ui|x_core -> gui_ui -> Qt6::WebEngineCore")

set(failed "")
set(n 0)
foreach(c IN LISTS cases)
  string(REPLACE "|" ";" parts "${c}")
  list(GET parts 0 links)
  list(GET parts 1 expect)
  string(REPLACE "," " " links "${links}")
  math(EXPR n "${n} + 1")
  set(dir ${WORK}/case${n})
  file(REMOVE_RECURSE ${dir})
  file(MAKE_DIRECTORY ${dir}/src/x/core)
  file(WRITE ${dir}/src/x/core/x.cpp "int x() { return 0; }\n")
  file(WRITE ${dir}/CMakeLists.txt "
cmake_minimum_required(VERSION 3.25)
project(CoreCheck LANGUAGES NONE)
include(${ROOT}/cmake/Ombrix.cmake)
foreach(q Core Gui Widgets PrintSupport WebEngineCore WebEngineWidgets)
  add_library(Qt6::\${q} INTERFACE IMPORTED)
  add_library(Qt::\${q} ALIAS Qt6::\${q})
endforeach()
target_link_libraries(Qt6::Gui INTERFACE Qt6::Core)
target_link_libraries(Qt6::WebEngineWidgets INTERFACE Qt6::Widgets Qt6::WebEngineCore)
add_library(widgets INTERFACE)
add_library(mid INTERFACE)
target_link_libraries(mid INTERFACE Qt6::Core)
add_library(mid_ui INTERFACE)
target_link_libraries(mid_ui INTERFACE mid widgets)
add_library(gui_ui INTERFACE)
target_link_libraries(gui_ui INTERFACE Qt6::Gui \"\$<LINK_ONLY:Qt6::WebEngineCore>\")
set_property(GLOBAL APPEND PROPERTY OMBRIX_LIBRARIES x_core)
add_library(x_core INTERFACE)
target_link_libraries(x_core INTERFACE ${links})
ombrix_check_core()
")
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${dir} -B ${dir}/build
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(expect STREQUAL "pass")
    if(NOT rc EQUAL 0)
      string(APPEND failed "  links ${links}: should pass, failed:\n${err}\n")
    endif()
  else()
    # CMake wraps long messages.
    string(REGEX REPLACE "[ \t\r\n]+" " " flat "${err}")
    string(FIND "${flat}" "${expect}" at)
    if(rc EQUAL 0)
      string(APPEND failed "  links ${links}: should fail, passed\n")
    elseif(at EQUAL -1)
      string(APPEND failed "  links ${links}: failed without naming \"${expect}\":\n${err}\n")
    endif()
  endif()
endforeach()

if(failed)
  message(FATAL_ERROR "The core check went wrong:\n${failed}")
endif()
message(STATUS "The core check passes clean core libraries and fails each road to the display.")
