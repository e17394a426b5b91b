// Writes that replace a photo: a write cut short (a full disk, here a file
// size limit), a read-only photo and a photo reached through a link never
// cost the user's file.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "common/declaredsize.h"
#include "common/testenv.h"
#include "imaging/exifdata.h"
#include "imaging/jpegturn.h"
#include "imagingtools.h"

namespace fs = std::filesystem;

namespace {

// A camera's JPEG: made by Canon, with the time it was taken.
fs::path MakeCameraJpeg(const fs::path& dir, const std::string& name, int w = 96, int h = 64) {
  return jpegfiles::MakeJpeg(dir, name, w, h,
                             {"-Make=Canon", "-DateTimeOriginal=2009:06:02 08:31:05"});
}

fs::path MakeTiff(const fs::path& dir, const std::string& name) {
  const fs::path p = dir / name;
  EXPECT_EQ(testenv::Run({"convert", "-size", "96x64", "gradient:red-blue", p.string()}), 0);
  return p;
}

ExifGpsWrite_S Gps() {
  ExifGpsWrite_S g;
  g.latRef = "N";
  g.lat = {ExifRational_S{47, 1}, ExifRational_S{30, 1}, ExifRational_S{0, 1000}};
  g.lonRef = "E";
  g.lon = {ExifRational_S{8, 1}, ExifRational_S{15, 1}, ExifRational_S{1500, 1000}};
  g.alt = ExifRational_S{3, 1};
  return g;
}

unsigned Mode(const fs::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  return st.st_mode & 07777;
}

bool EndsWithEoi(const std::string& bytes) {
  return bytes.size() > 2 && bytes.compare(bytes.size() - 2, 2, "\xFF\xD9") == 0;
}

using Write = std::function<bool(const fs::path&)>;

struct NamedWrite {
  const char* name;
  Write write;
  bool tiff = false;
};

std::vector<NamedWrite> AllWrites() {
  return {
      {"Write GPS", [](const fs::path& p) { return ExifWriteGps(p, Gps()); }},
      {"Shift Time",
       [](const fs::path& p) { return ExifWriteDateTimeOriginal(p, "2010:01:01 00:00:00"); }},
      {"lossless turn", [](const fs::path& p) { return ImgTurnJpegLossless(p, ImgTurn::kCw90); }},
      {"turn by pixels", [](const fs::path& p) { return ImgTurnPixels(p, ImgTurn::kCcw90); }},
      {"turn a TIFF by its Orientation",
       [](const fs::path& p) { return ExifWriteOrientation(p, 8); }, true},
  };
}

// Runs the write in a child whose files may not grow beyond limit bytes, as
// on a nearly full disk; the child's answer is its exit code.
bool WriteWithFileLimit(const Write& write, const fs::path& photo, rlim_t limit) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit rl {
      limit, limit
    };
    ::setrlimit(RLIMIT_FSIZE, &rl);
    ::_exit(write(photo) ? 0 : 1);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

// For every limit from well below to above the photo's size, the write either
// succeeds with a whole picture or fails with the photo byte for byte as it
// was, mode included; nothing is left beside it.
TEST(PhotoWrite, AWriteCutShortLeavesThePhotoAsItWas) {
  REQUIRE_TOOLS();
  const fs::path dir = testenv::MakeTempDir("photofull");
  for (const NamedWrite& w : AllWrites()) {
    const fs::path model = w.tiff ? MakeTiff(dir, "model.tif") : MakeCameraJpeg(dir, "model.jpg");
    const std::string original = testenv::ReadFile(model);
    const size_t size = original.size();
    int refused = 0;
    // A re-encoded or compressed picture may come out much smaller.
    const size_t step = (size + 2048) / 40 + 1;
    for (size_t limit = size / 8; limit < size + 2048; limit += step) {
      SCOPED_TRACE(std::string(w.name) + " limit " + std::to_string(limit));
      const fs::path p = dir / (w.tiff ? "a.tif" : "a.jpg");
      fs::remove(p);
      fs::copy_file(model, p);
      ::chmod(p.c_str(), 0640);
      const bool ok = WriteWithFileLimit(w.write, p, limit);
      const std::string after = testenv::ReadFile(p);
      if (!ok) {
        ++refused;
        EXPECT_EQ(after, original);
        EXPECT_EQ(Mode(p), 0640u);
      } else if (!w.tiff) {
        EXPECT_TRUE(EndsWithEoi(after));
      }
      EXPECT_EQ(Mode(p), 0640u);
      for (const auto& e : fs::directory_iterator(dir))  // no temporary file stays beside it
        EXPECT_NE(e.path().filename().string().rfind(".~", 0), 0u) << e.path();
    }
    EXPECT_GT(refused, 0) << w.name;  // the limit did bite
  }
}

// A photo without write permission is not changed by any write, whoever runs
// the program; a writable one keeps its mode through every rewrite.
TEST(PhotoWrite, ReadOnlyPhotosStayAndModesAreKept) {
  REQUIRE_TOOLS();
  const fs::path dir = testenv::MakeTempDir("photoro");
  const fs::path jpeg = MakeCameraJpeg(dir, "model.jpg");
  const fs::path tiff = MakeTiff(dir, "model.tif");
  for (const NamedWrite& w : AllWrites()) {
    SCOPED_TRACE(w.name);
    const fs::path p = dir / (w.tiff ? "a.tif" : "a.jpg");
    fs::remove(p);
    fs::copy_file(w.tiff ? tiff : jpeg, p);
    const std::string before = testenv::ReadFile(p);
    ::chmod(p.c_str(), 0444);
    EXPECT_FALSE(w.write(p));
    EXPECT_EQ(testenv::ReadFile(p), before);
    EXPECT_EQ(Mode(p), 0444u);

    ::chmod(p.c_str(), 0604);
    EXPECT_TRUE(w.write(p));
    EXPECT_NE(testenv::ReadFile(p), before);
    EXPECT_EQ(Mode(p), 0604u);
  }
}

// A photo reached through a link is written where the link points; the link
// stays a link.
TEST(PhotoWrite, ALinkedPhotoIsWrittenWhereTheLinkPoints) {
  REQUIRE_TOOLS();
  const fs::path dir = testenv::MakeTempDir("photolink");
  fs::create_directory(dir / "real");
  const fs::path jpeg = MakeCameraJpeg(dir / "real", "model.jpg");
  for (const NamedWrite& w : AllWrites()) {
    if (w.tiff) continue;
    SCOPED_TRACE(w.name);
    const fs::path real = dir / "real" / "a.jpg";
    const fs::path link = dir / "a.jpg";
    fs::remove(real);
    fs::remove(link);
    fs::copy_file(jpeg, real);
    fs::create_symlink(real, link);
    const std::string before = testenv::ReadFile(real);
    EXPECT_TRUE(w.write(link));
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_NE(testenv::ReadFile(real), before);
    EXPECT_FALSE(fs::exists(dir / "a.jpg.t"));
    EXPECT_FALSE(fs::exists(dir / "a.jpg.r"));
  }
}

// A few kilobytes declaring a picture beyond the limit (65000 x 64000, and
// one just beyond it whose decoding would still fit in memory) are refused
// before anything is decoded, by both turns; the file stays as it was.
TEST(PhotoWrite, APictureDeclaringHugeSizeIsNotTurned) {
  REQUIRE_TOOLS();
  const fs::path dir = testenv::MakeTempDir("photohuge");
  const fs::path model = MakeCameraJpeg(dir, "model.jpg", 64, 64);
  for (const auto& [width, height] : {std::pair{65000, 64000}, std::pair{16000, 14000}}) {
    SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
    const std::string huge = testenv::WithDeclaredSize(testenv::ReadFile(model), width, height);
    ASSERT_FALSE(huge.empty());
    const fs::path p = dir / "a.jpg";
    testenv::WriteFile(p, huge);
    const pid_t pid = ::fork();
    if (pid == 0) {
      // 2 GB of address space is far more than a refusal needs. Under
      // AddressSanitizer, which reserves terabytes for its shadow, no cap
      // can hold; what the turns add to the resident size still tells a
      // refusal from a try. The child starts as large as this process.
      if (!testenv::kAddressSanitizer) {
        struct rlimit cap {
          rlim_t(2) << 30, rlim_t(2) << 30
        };
        ::setrlimit(RLIMIT_AS, &cap);
      }
      struct rusage before {};
      ::getrusage(RUSAGE_SELF, &before);
      const bool turned =
          ImgTurnJpegLossless(p, ImgTurn::kCw90) || ImgTurnPixels(p, ImgTurn::kCw90);
      struct rusage after {};
      ::getrusage(RUSAGE_SELF, &after);
      const bool tried = after.ru_maxrss - before.ru_maxrss >= 300 * 1024;  // kB
      ::_exit(turned ? 1 : tried ? 2 : 0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_NE(WEXITSTATUS(status), 1) << "the picture was turned";
    EXPECT_NE(WEXITSTATUS(status), 2) << "the size was tried, not refused";
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(testenv::ReadFile(p) == huge) << "the file was changed";
  }
}
