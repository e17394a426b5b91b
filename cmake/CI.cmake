# Initial cache of the CI build (.ci/run: cmake -C cmake/CI.cmake): only
# what the tests run, and line tables instead of full debug info, which
# makes every compile about a third cheaper while failures still name file
# and line. The benchmarks are run by hand, never by a test.
set(OMBRIX_BENCH OFF CACHE BOOL "Build the benchmarks")
set(CMAKE_CXX_FLAGS_RELWITHDEBINFO "-O2 -g1 -DNDEBUG" CACHE STRING "")
set(CMAKE_C_FLAGS_RELWITHDEBINFO "-O2 -g1 -DNDEBUG" CACHE STRING "")
# Batches: each library and test program compiles its files about eight to
# a translation unit, so the Qt, GoogleTest and standard headers they share
# are read once a batch instead of once a file, which is most of a file's
# compile. The few files that must stay apart are named in
# cmake/Batches.cmake.
set(CMAKE_UNITY_BUILD ON CACHE BOOL "")
