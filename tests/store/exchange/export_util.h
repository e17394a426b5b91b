#pragma once
// Helpers of the export tests: a comma-decimal locale for the writers to
// ignore, outside tools as oracles (xmllint, gpsbabel) and file access.
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "common/testenv.h"

namespace exporttest {

// Switches the C library to a locale whose decimal separator is a comma, as
// a Qt program gets from a German environment; restores "C" when destroyed.
// active is false where no such locale can be built.
class CommaLocale {
 public:
  CommaLocale() {
    const std::filesystem::path& dir = LocaleDir();
    if (dir.empty()) return;
    if (const char* old = std::getenv("LOCPATH")) oldPath_ = old, hadPath_ = true;
    setenv("LOCPATH", dir.c_str(), 1);
    active = setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
  }
  ~CommaLocale() {
    setlocale(LC_ALL, "C");
    if (hadPath_)
      setenv("LOCPATH", oldPath_.c_str(), 1);
    else
      unsetenv("LOCPATH");
  }
  bool active = false;

 private:
  // The compiled locale, built once per test run; empty when it cannot be.
  static const std::filesystem::path& LocaleDir() {
    static const std::filesystem::path dir = [] {
      auto d = testenv::MakeTempDir("locale");
      if (!testenv::HaveProgram("localedef") ||
          testenv::Run({"localedef", "-i", "de_DE", "-f", "UTF-8", (d / "de_DE.UTF-8").string()}) !=
              0)
        return std::filesystem::path();
      return d;
    }();
    return dir;
  }

  std::string oldPath_;
  bool hadPath_ = false;
};

inline std::string SourceDir() {
  return OMBRIX_SOURCE_DIR;
}

inline std::filesystem::path GoldenDir() {
  return std::filesystem::path(SourceDir()) / "tests" / "store" / "exchange" / "golden";
}

// Exit status of xmllint --noout (0: well-formed), with --schema xsd when
// one is given; its messages go to the test's error output.
inline int XmlLint(const std::filesystem::path& file, const std::filesystem::path& xsd = {}) {
  std::vector<std::string> argv = {"xmllint", "--noout"};
  if (!xsd.empty()) {
    argv.push_back("--schema");
    argv.push_back(xsd.string());
  }
  argv.push_back(file.string());
  return testenv::Run(argv);
}

// The string value of an XPath expression over a file (xmllint --xpath).
inline std::string XPathText(const std::filesystem::path& file, const std::string& expr) {
  std::string out;
  testenv::Run({"xmllint", "--xpath", "string(" + expr + ")", file.string()}, &out);
  if (!out.empty() && out.back() == '\n') out.pop_back();  // xmllint ends with one
  return out;
}

}  // namespace exporttest
