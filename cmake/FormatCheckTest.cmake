# cmake -DCHECK=<FormatCheck.cmake> -DROOT=<tree> -DCLANG_FORMAT=<program> -DWORK=<scratch>
#       -P FormatCheckTest.cmake
cmake_minimum_required(VERSION 3.25)
# Runs the format check on a small tree with the repository's .clang-format:
# clean files pass; each planted unformatted file, in any of the folders,
# fails the check and is named.

if(NOT CHECK OR NOT ROOT OR NOT WORK)
  message(FATAL_ERROR "usage: cmake -DCHECK=<check> -DROOT=<tree> -DCLANG_FORMAT=<program> -DWORK=<folder> -P FormatCheckTest.cmake")
endif()

set(clean "int Twice(int x) {\n  return 2 * x{sc}\n}\n")
# <file>|<text>|<expected: pass or fail>; {sc} stands for a semicolon.
set(cases
  "src/a/clean.cpp|${clean}|pass"
  "src/a/wide.cpp|int Twice(int x){return 2*x{sc}}\n|fail"
  "tests/a/b_test.cpp|int  Twice(int x) { return 2 * x{sc} }\n|fail"
  "bench/bench_a.cpp|#include <vector>\n#include <string>\n|fail"
  "fuzz/a.h|int\tx = 1{sc}\n|fail"
  "tools/a/a.hpp|${clean}|pass"
)

set(failures "")
foreach(c IN LISTS cases)
  string(REPLACE "|" ";" parts "${c}")
  list(GET parts 0 file)
  list(GET parts 1 text)
  list(GET parts 2 expect)
  string(REPLACE "{sc}" ";" text "${text}")
  file(REMOVE_RECURSE ${WORK})
  configure_file(${ROOT}/.clang-format ${WORK}/.clang-format COPYONLY)
  string(REPLACE "{sc}" ";" ok "${clean}")
  file(WRITE ${WORK}/src/base/ok.h "#pragma once\n${ok}")
  file(WRITE ${WORK}/${file} "${text}")
  execute_process(COMMAND ${CMAKE_COMMAND} -DROOT=${WORK} -DCLANG_FORMAT=${CLANG_FORMAT} -P ${CHECK}
                  RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err)
  if(expect STREQUAL "fail" AND rc EQUAL 0)
    string(APPEND failures "  passed, should fail: ${file}\n")
  elseif(expect STREQUAL "fail" AND NOT err MATCHES "${file}")
    string(APPEND failures "  failed without naming ${file}:\n${err}\n")
  elseif(expect STREQUAL "fail" AND err MATCHES "ok\\.h")
    string(APPEND failures "  named a clean file besides ${file}:\n${err}\n")
  elseif(expect STREQUAL "pass" AND NOT rc EQUAL 0)
    string(APPEND failures "  failed, should pass: ${file}\n${err}\n")
  endif()
endforeach()

if(failures)
  message(FATAL_ERROR "The format check judged planted files wrongly:\n${failures}")
endif()
list(LENGTH cases n)
message(STATUS "The format check judged all ${n} planted files rightly.")
