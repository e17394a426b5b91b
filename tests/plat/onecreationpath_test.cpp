// Every file the program makes goes through plat::NewFile: a look through
// the sources for any other way of opening a file to write, so a new writer
// cannot pass by it (and so pass by the test that plants traps at every
// writer's names).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The creation path itself.
bool IsCreationPath(const std::string& rel) {
  return rel == "plat/file.cpp" || rel == "plat/file.h";
}

// Ways that do open a file to write but are not a writer of their own.
struct Allowed {
  const char* file;
  const char* what;  // the pattern's key below
};
const Allowed kAllowed[] = {
    // An archive written in place at a name its caller chose, through a link
    // if that is one; no command writes one this way (they go beside).
    {"settings/zipwriter.cpp", "OpenWrite"},
};

struct Rule {
  const char* key;
  std::regex pattern;
};

const std::vector<Rule>& Rules() {
  static const std::vector<Rule> rules = {
      {"fopen", std::regex(R"(\bfopen\s*\()")},
      {"ofstream", std::regex(R"(\b(ofstream|fstream|basic_ofstream)\b)")},
      {"QSaveFile", std::regex(R"(\bQSaveFile\b)")},
      {"open flags", std::regex(R"(\bO_(CREAT|WRONLY|TRUNC|APPEND)\b)")},
      {"QIODevice", std::regex(R"(QIODevice::(WriteOnly|ReadWrite|Append|Truncate)\b)")},
      {"OpenWrite", std::regex(R"(\bOpenWrite\s*\()")},
      {"CreateTempBeside", std::regex(R"(\bCreateTempBeside\s*\()")},
      {"copy_file", std::regex(R"(\bcopy_file\s*\()")},
      {"fs::copy", std::regex(R"(\b(fs|filesystem)::copy\s*\()")},
  };
  return rules;
}

bool IsAllowed(const std::string& rel, const char* key) {
  for (const Allowed& a : kAllowed)
    if (rel == a.file && std::string(a.what) == key) return true;
  return false;
}

// The lines of a source file (named rel under src/) that open a file to
// write by another way than the creation path.
std::vector<std::string> Bypasses(const std::string& rel, const std::string& text) {
  std::vector<std::string> found;
  if (IsCreationPath(rel)) return found;
  std::istringstream in(text);
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    std::string code = line;
    const size_t comment = code.find("//");
    if (comment != std::string::npos) code.erase(comment);
    if (code.rfind("#include", 0) == 0) continue;
    for (const Rule& r : Rules()) {
      if (!std::regex_search(code, r.pattern) || IsAllowed(rel, r.key)) continue;
      const std::string key = r.key;
      // Reading is no creation.
      if (key == "fopen" && std::regex_search(code, std::regex(R"(fopen\s*\([^;]*"rb?")")))
        continue;
      // A buffer in memory is no file.
      if (key == "QIODevice") {
        std::smatch m;
        if (std::regex_search(code, m, std::regex(R"((\w+)(\.|->)open\()")) &&
            (std::regex_search(text, std::regex("QBuffer\\s+" + m[1].str() + "\\b")) ||
             std::regex_search(
                 text, std::regex("\\b" + m[1].str() + "\\s*=\\s*std::make_unique<QBuffer>"))))
          continue;
      }
      found.push_back(rel + ":" + std::to_string(number) + ": " + line);
    }
  }
  return found;
}

}  // namespace

// The look-through catches each way a writer could pass the creation path
// by, and lets through reading, memory buffers and the creation path itself.
TEST(OneCreationPath, TheLookThroughCatchesEveryOtherWayToWrite) {
  const struct {
    const char* file;
    const char* code;
    bool caught;
  } cases[] = {
      {"store/x.cpp", "FILE* f = std::fopen(p.c_str(), \"wb\");", true},
      {"store/x.cpp", "FILE* f = std::fopen(p.c_str(), mode);", true},
      {"store/x.cpp", "FILE* f = std::fopen(p.c_str(), \"rb\");", false},
      {"store/x.cpp", "std::ofstream f(tmp, std::ios::binary);", true},
      {"store/x.cpp", "std::ifstream f(tmp, std::ios::binary);", false},
      {"photo/x.cpp", "QSaveFile file(target);", true},
      {"photo/x.cpp", "QFile f(path);\nif (f.open(QIODevice::WriteOnly)) {}", true},
      {"photo/x.cpp", "QBuffer buffer(&bytes);\nif (!buffer.open(QIODevice::WriteOnly)) {}", false},
      {"photo/x.cpp", "QFile f(path);\nif (!f.open(QIODevice::ReadOnly)) {}", false},
      {"map/x.cpp",
       "auto buffer = std::make_unique<QBuffer>();\nbuffer->open(QIODevice::ReadWrite);", false},
      {"map/x.cpp", "auto file = std::make_unique<QFile>(p);\nfile->open(QIODevice::ReadWrite);",
       true},
      {"plat/x.cpp", "int fd = ::open(p.c_str(), O_WRONLY | O_CREAT, 0644);", true},
      {"plat/x.cpp", "int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);", false},
      {"plat/x.cpp", "int fd = ::open(dev.c_str(), O_RDWR | O_NOCTTY);", false},
      {"plat/x.cpp", "fs::copy(from, target, fs::copy_options::recursive, ec);", true},
      {"plat/x.cpp", "#include <fstream>", false},
      {"map/x.cpp", "out.OpenWrite(path, plat::File::Create::kNew);", true},
      {"map/x.cpp", "plat::CreateTempBeside(path, &file, &part);", true},
      {"map/x.cpp", "fs::copy_file(a, b, fs::copy_options::overwrite_existing);", true},
      {"map/x.cpp", "// std::ofstream in a comment", false},
      {"plat/file.cpp", "fd_ = ::open(p.c_str(), O_WRONLY | O_CREAT | flags, mode);", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(!Bypasses(c.file, c.code).empty(), c.caught) << c.file << ": " << c.code;
}

TEST(OneCreationPath, NoSourceOpensAFileToWriteByAnotherWay) {
  const fs::path src = fs::path(OMBRIX_SOURCE_DIR) / "src";
  ASSERT_TRUE(fs::is_directory(src));
  std::vector<std::string> found;
  int files = 0;
  for (const auto& e : fs::recursive_directory_iterator(src)) {
    const fs::path& p = e.path();
    if (!e.is_regular_file() || (p.extension() != ".cpp" && p.extension() != ".h")) continue;
    ++files;
    std::ifstream in(p, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    for (std::string& f : Bypasses(fs::relative(p, src).generic_string(), text))
      found.push_back(std::move(f));
  }
  EXPECT_GT(files, 100);
  std::string list;
  for (const std::string& f : found) list += f + "\n";
  EXPECT_TRUE(found.empty()) << "open a file to write through plat::NewFile instead:\n" << list;
}
