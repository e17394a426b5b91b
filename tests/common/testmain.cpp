// Shared main of every test executable: isolates the environment first.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace testenv {
void InitRoot();
}

int main(int argc, char** argv) {
  // A test that starts this program again to run one named case of its own
  // passes --gtest_filter; that run takes the case whatever shard of a
  // sharded run its parent was, so the shard it inherited is dropped.
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--gtest_filter=", 15) == 0) {
      unsetenv("GTEST_TOTAL_SHARDS");
      unsetenv("GTEST_SHARD_INDEX");
    }
  }
  testenv::InitRoot();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
