# Helpers shared by every folder.

# The tree's root, also for projects that take the libraries from outside it
# (fuzz/).
get_filename_component(OMBRIX_ROOT ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)

# The program's assets as staged in the build tree (see data/CMakeLists.txt).
set(OMBRIX_BUILD_ASSETS_DIR ${PROJECT_BINARY_DIR}/share/ombrix)
set(OMBRIX_TEST_TILE_URL "http://127.0.0.1:9/{z}/{x}/{y}.png")

# ombrix_library(<target> [QT <components>...] [DEPS <targets>...] [SOURCES <files>...])
# Builds a static library from the given sources, or from every .cpp of the
# calling folder when none are given. Headers are included as "folder/file.h"
# from src/.
function(ombrix_library target)
  cmake_parse_arguments(ARG "" "" "QT;DEPS;SOURCES" ${ARGN})
  set_property(GLOBAL APPEND PROPERTY OMBRIX_LIBRARIES ${target})
  if(NOT ARG_SOURCES)
    file(GLOB ARG_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  if(NOT ARG_SOURCES)
    # A folder whose sources have not landed yet: headers only.
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${OMBRIX_ROOT}/src)
    if(ARG_DEPS)
      target_link_libraries(${target} INTERFACE ${ARG_DEPS})
    endif()
    return()
  endif()
  add_library(${target} STATIC ${ARG_SOURCES})
  target_include_directories(${target} PUBLIC ${OMBRIX_ROOT}/src)
  if(ARG_QT)
    find_package(Qt6 REQUIRED COMPONENTS ${ARG_QT})
    foreach(c IN LISTS ARG_QT)
      target_link_libraries(${target} PUBLIC Qt6::${c})
    endforeach()
    set_target_properties(${target} PROPERTIES AUTOMOC ON)
  endif()
  if(ARG_DEPS)
    target_link_libraries(${target} PUBLIC ${ARG_DEPS})
  endif()
endfunction()

# ombrix_test(<target> [SOURCES <files>...] [LIBS <targets>...] [TIMEOUT <s>]
#             [SHARDS <n>])
# One GoogleTest executable per library, run by CTest with HOME and the XDG
# folders pointed at a fresh temporary folder (see tests/common/testmain.cpp)
# and OMBRIX_ASSETS_DIR at the assets staged in the build tree. No test goes
# online: map tiles are asked of a loopback port where nothing listens,
# unless a test starts its own tile server.
function(ombrix_test target)
  cmake_parse_arguments(ARG "" "TIMEOUT;SHARDS" "SOURCES;LIBS" ${ARGN})
  if(NOT ARG_SOURCES)
    file(GLOB ARG_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  if(NOT ARG_SOURCES)
    return()
  endif()
  add_executable(${target} ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE ombrix_testmain ${ARG_LIBS})
  target_compile_definitions(${target} PRIVATE
    OMBRIX_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    OMBRIX_BINARY_DIR="${PROJECT_BINARY_DIR}")
  add_dependencies(${target} ombrix_assets)
  # The time-out only ends a program that hangs: it lies far beyond what any
  # program needs on a machine loaded by parallel builds.
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 900)
  endif()
  if(OMBRIX_SANITIZE)
    # Instrumented code runs some times slower.
    math(EXPR ARG_TIMEOUT "${ARG_TIMEOUT} * 3")
  endif()
  set(env "QT_QPA_PLATFORM=offscreen;QTWEBENGINE_DISABLE_SANDBOX=1;LC_ALL=C.UTF-8;OMBRIX_ASSETS_DIR=${OMBRIX_BUILD_ASSETS_DIR};OMBRIX_TILE_URL=${OMBRIX_TEST_TILE_URL}")
  if(ARG_SHARDS AND ARG_SHARDS GREATER 1)
    # A long program runs as several CTest tests, each a process of its own
    # with its own temporary home, taking every n-th test case
    # (GoogleTest's sharding), so they run side by side.
    math(EXPR last "${ARG_SHARDS} - 1")
    foreach(i RANGE ${last})
      add_test(NAME ${target}_${i} COMMAND ${target})
      set_tests_properties(${target}_${i} PROPERTIES TIMEOUT ${ARG_TIMEOUT}
        ENVIRONMENT "${env};GTEST_TOTAL_SHARDS=${ARG_SHARDS};GTEST_SHARD_INDEX=${i}")
    endforeach()
  else()
    add_test(NAME ${target} COMMAND ${target})
    set_tests_properties(${target} PROPERTIES TIMEOUT ${ARG_TIMEOUT} ENVIRONMENT "${env}")
  endif()
endfunction()

# ombrix_include_order(<file>)
# Writes what the include check (cmake/IncludeOrder.cmake) reads: each
# library of src/, its folder and every library it links, directly or
# through others. Called once every library is defined.
function(_ombrix_links_of target out)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    get_target_property(links ${target} INTERFACE_LINK_LIBRARIES)
  else()
    get_target_property(links ${target} LINK_LIBRARIES)
  endif()
  if(NOT links)
    set(links "")
  endif()
  set(${out} ${links} PARENT_SCOPE)
endfunction()

function(ombrix_include_order file)
  get_property(libs GLOBAL PROPERTY OMBRIX_LIBRARIES)
  set(text "set(ombrix_libs ${libs})\n")
  foreach(lib IN LISTS libs)
    get_target_property(dir ${lib} SOURCE_DIR)
    file(RELATIVE_PATH rel ${OMBRIX_ROOT}/src ${dir})
    string(APPEND text "set(ombrix_dir_${lib} \"${rel}\")\n")
    # Breadth-first over the links, keeping only our own libraries.
    set(seen "")
    _ombrix_links_of(${lib} queue)
    while(queue)
      list(POP_FRONT queue next)
      if(next IN_LIST libs AND NOT next IN_LIST seen)
        list(APPEND seen ${next})
        _ombrix_links_of(${next} more)
        list(APPEND queue ${more})
      endif()
    endwhile()
    string(APPEND text "set(ombrix_allow_${lib} ${seen})\n")
  endforeach()
  file(WRITE ${file} "${text}")
endfunction()

# ombrix_check_core()
# A core library (its name ends in "_core") is the logic under a folder's
# views and dialogs: tests and fuzz targets link it without a display. Fails
# the configuration when one links Qt Widgets, Qt WebEngine, Qt PrintSupport
# or the widgets library, directly or through any other library.
function(ombrix_check_core)
  get_property(libs GLOBAL PROPERTY OMBRIX_LIBRARIES)
  foreach(lib IN LISTS libs)
    if(NOT lib MATCHES "_core$")
      continue()
    endif()
    set(seen "")
    set(queue ${lib})
    set(from_${lib} "")
    while(queue)
      list(POP_FRONT queue next)
      if(next MATCHES "^\\$<LINK_ONLY:(.+)>$")
        set(next "${CMAKE_MATCH_1}")
      endif()
      if(NOT TARGET "${next}")
        continue()  # a plain library file or flag, or a generator expression
      endif()
      get_target_property(real "${next}" ALIASED_TARGET)
      if(real)
        set(from_${real} "${from_${next}}")
        set(next "${real}")
      endif()
      if(next IN_LIST seen)
        continue()
      endif()
      list(APPEND seen "${next}")
      if(next MATCHES "^Qt6?::(Widgets|PrintSupport|WebEngine.*)$" OR next STREQUAL "widgets")
        set(chain "${next}")
        set(at "${next}")
        while(from_${at})
          set(at "${from_${at}}")
          set(chain "${at} -> ${chain}")
        endwhile()
        message(FATAL_ERROR "The core library ${lib} links ${next}: ${chain}")
      endif()
      get_target_property(type "${next}" TYPE)
      get_target_property(imported "${next}" IMPORTED)
      set(links "")
      if(NOT type STREQUAL "INTERFACE_LIBRARY" AND NOT imported)
        get_target_property(links "${next}" LINK_LIBRARIES)
      endif()
      get_target_property(ilinks "${next}" INTERFACE_LINK_LIBRARIES)
      foreach(l IN LISTS links ilinks)
        if(l AND NOT l MATCHES "-NOTFOUND$")
          if(l MATCHES "^\\$<LINK_ONLY:(.+)>$")
            set(l "${CMAKE_MATCH_1}")
          endif()
          if(NOT DEFINED from_${l})
            set(from_${l} "${next}")
          endif()
          list(APPEND queue "${l}")
        endif()
      endforeach()
    endwhile()
  endforeach()
endfunction()
