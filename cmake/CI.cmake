# Initial cache of the CI build (.ci/run: cmake -C cmake/CI.cmake): only
# what the tests run, and line tables instead of full debug info, which
# makes every compile about a third cheaper while failures still name file
# and line. The benchmarks are run by hand, never by a test.
set(OMBRIX_BENCH OFF CACHE BOOL "Build the benchmarks")
set(CMAKE_CXX_FLAGS_RELWITHDEBINFO "-O2 -g1 -DNDEBUG" CACHE STRING "")
set(CMAKE_C_FLAGS_RELWITHDEBINFO "-O2 -g1 -DNDEBUG" CACHE STRING "")
