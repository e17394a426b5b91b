# cmake -DROOT=<tree> -DCLANG_FORMAT=<program> -P FormatCheck.cmake
cmake_minimum_required(VERSION 3.25)
# Checks that every C++ file of the tree (src, tests, bench, fuzz, tools) is
# as the repository's .clang-format writes it. Lists each file that is not
# and fails; `clang-format -i <file>` mends one.

if(NOT ROOT)
  message(FATAL_ERROR "usage: cmake -DROOT=<tree> -DCLANG_FORMAT=<program> -P FormatCheck.cmake")
endif()
if(NOT CLANG_FORMAT OR NOT EXISTS "${CLANG_FORMAT}")
  message(FATAL_ERROR "clang-format is not installed (scripts/setup installs it)")
endif()

set(files "")
foreach(dir src tests bench fuzz tools)
  file(GLOB_RECURSE found LIST_DIRECTORIES false RELATIVE ${ROOT}
       ${ROOT}/${dir}/*.cpp ${ROOT}/${dir}/*.h ${ROOT}/${dir}/*.hpp ${ROOT}/${dir}/*.cc
       ${ROOT}/${dir}/*.inc)
  list(APPEND files ${found})
endforeach()
list(SORT files)
list(LENGTH files count)
if(count EQUAL 0)
  message(FATAL_ERROR "no C++ files below ${ROOT}")
endif()

# Fifty files a run keeps each command line short.
set(unclean "")
set(batch "")
set(last_index "")
math(EXPR last_index "${count} - 1")
foreach(i RANGE ${last_index})
  list(GET files ${i} f)
  list(APPEND batch ${f})
  list(LENGTH batch n)
  if(n EQUAL 50 OR i EQUAL last_index)
    execute_process(COMMAND ${CLANG_FORMAT} --style=file --dry-run --Werror ${batch}
                    WORKING_DIRECTORY ${ROOT} RESULT_VARIABLE rc OUTPUT_QUIET
                    ERROR_VARIABLE err)
    if(NOT rc EQUAL 0)
      string(REGEX MATCHALL "(^|\n)[^\n:]+:[0-9]+:[0-9]+: error" where "${err}")
      if(NOT where)
        message(FATAL_ERROR "${CLANG_FORMAT} failed:\n${err}")
      endif()
      foreach(w IN LISTS where)
        string(REGEX REPLACE "^\n?([^\n:]+):.*" "\\1" name "${w}")
        list(APPEND unclean ${name})
      endforeach()
    endif()
    set(batch "")
  endif()
endforeach()

if(unclean)
  list(REMOVE_DUPLICATES unclean)
  list(LENGTH unclean bad)
  list(JOIN unclean "\n  " text)
  message(FATAL_ERROR "${bad} of ${count} files are not formatted (clang-format -i):\n  ${text}")
endif()
message(STATUS "All ${count} C++ files are formatted.")
