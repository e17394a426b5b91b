// Every test of this program shares one application, made ready for the
// browser before it exists: the chart tests' own helper then finds it
// instead of making a plain one that no browser could use.
#include <gtest/gtest.h>

#include "mapfixture.h"

namespace {

class BrowserAppEnv : public ::testing::Environment {
 public:
  void SetUp() override { mapfixture::EnsureGuiApp(); }
};

[[maybe_unused]] ::testing::Environment* const kBrowserAppEnv =
    ::testing::AddGlobalTestEnvironment(new BrowserAppEnv);

}  // namespace
