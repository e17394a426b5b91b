// A user's extended attributes carried from one file to another: every one
// of the user.* namespace, whatever its value, and nothing of the others.
#include "plat/userattrs.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "common/testenv.h"
#include "plat/file.h"

namespace fs = std::filesystem;

namespace {

// The attributes of a file, by name.
std::map<std::string, std::string> Attrs(const fs::path& p) {
  std::map<std::string, std::string> out;
  std::string names(65536, '\0');
  const ssize_t n = ::listxattr(p.c_str(), names.data(), names.size());
  for (ssize_t at = 0; at < n;) {
    const std::string name(names.c_str() + at);
    at += ssize_t(name.size()) + 1;
    // The system's own (a security label, an access list) are not ours to see.
    if (name.rfind("security.", 0) == 0 || name.rfind("system.", 0) == 0) continue;
    std::string value(65536, '\0');
    const ssize_t v = ::getxattr(p.c_str(), name.c_str(), value.data(), value.size());
    if (v >= 0) out[name] = value.substr(0, size_t(v));
  }
  return out;
}

}  // namespace

TEST(UserAttrs, EveryUserAttributeAndNoOtherIsCopied) {
  const fs::path dir = testenv::MakeTempDir("attrs");
  const fs::path from = dir / "photo.jpg", to = dir / "new.jpg";
  testenv::WriteFile(from, "old");
  testenv::WriteFile(to, "new");
  if (::setxattr(from.c_str(), "user.probe", "", 0, 0) != 0)
    GTEST_SKIP() << "the test folder's file system keeps no user attributes";
  const std::map<std::string, std::string> user = {
      {"user.probe", ""},                                    // empty
      {"user.xdg.tags", "Holiday,Beach"},                    // text
      {"user.ombrix.binary", std::string("\0\x01\xFF", 3)},  // no text
      {"user.ombrix.large", std::string(3000, 'x')},         // larger than a small buffer
  };
  for (const auto& [name, value] : user)
    ASSERT_EQ(::setxattr(from.c_str(), name.c_str(), value.data(), value.size(), 0), 0) << name;
  // Another namespace (only a privileged user may set it): never copied.
  const bool trusted = ::setxattr(from.c_str(), "trusted.ombrix", "t", 1, 0) == 0;

  plat::File a, b;
  ASSERT_FALSE(a.OpenRead(from));
  ASSERT_FALSE(b.OpenRead(to));
  EXPECT_TRUE(plat::CopyUserAttrs(a.Descriptor(), b.Descriptor()).empty());
  EXPECT_EQ(Attrs(to), user);
  if (trusted) {
    EXPECT_EQ(Attrs(from).count("trusted.ombrix"), 1u);
  }

  // A copy that fails is named with its error; the others are copied.
  static const char* failing = "user.xdg.tags";
  plat::SetAttrCopyFault([](const std::string& name) { return name == failing ? EDQUOT : 0; });
  const fs::path third = dir / "third.jpg";
  testenv::WriteFile(third, "third");
  plat::File c;
  ASSERT_FALSE(c.OpenRead(third));
  const std::vector<plat::LostAttr> lost = plat::CopyUserAttrs(a.Descriptor(), c.Descriptor());
  plat::SetAttrCopyFault(nullptr);
  ASSERT_EQ(lost.size(), 1u);
  EXPECT_EQ(lost[0].name, failing);
  EXPECT_EQ(lost[0].error, EDQUOT);
  std::map<std::string, std::string> rest = user;
  rest.erase(failing);
  EXPECT_EQ(Attrs(third), rest);
}
