// Shared main of every test executable: isolates the environment first.
#include <gtest/gtest.h>

namespace testenv {
void InitRoot();
}

int main(int argc, char** argv) {
  testenv::InitRoot();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
