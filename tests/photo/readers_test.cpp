// Every reader of a file a user or a project names, handed a pipe with no
// writer, a folder or a device: each refuses at once. A reader that waits is
// released by the watchdog and fails the test instead of hanging the run.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QtCore/QFile>
#include <filesystem>
#include <functional>
#include <string>

#include "common/pipewatch.h"
#include "common/testenv.h"
#include "core/photofixture.h"
#include "imaging/exifdata.h"
#include "imaging/jpegturn.h"
#include "imaging/ximage.h"
#include "map/core/iconimagelist.h"
#include "map/core/maptiles.h"
#include "map/core/objinfopage.h"
#include "photo/core/mediaitem.h"
#include "photo/core/photo.h"
#include "plat/file.h"
#include "plat/regularqfile.h"
#include "store/project/package.h"

namespace {

namespace fs = std::filesystem;

struct Reader {
  const char* name;
  // True when the reader refused the name; the name is always "index", the
  // one a map folder's index has.
  std::function<bool(const fs::path&)> refuses;
};

QString Q(const fs::path& p) {
  return QString::fromStdString(p.string());
}

const Reader kReaders[] = {
    {"whole file",
     [](const fs::path& p) {
       std::string bytes;
       return bool(plat::ReadRegularFile(p, 1 << 20, &bytes)) && bytes.empty();
     }},
    {"stdio stream", [](const fs::path& p) { return plat::OpenRegularStdio(p) == nullptr; }},
    {"Qt file",
     [](const fs::path& p) {
       QFile f;
       return bool(plat::OpenRegularQFile(p, &f)) && !f.isOpen();
     }},
    {"photo format", [](const fs::path& p) { return DetectPhotoFormat(p) == PhotoFormat::kOther; }},
    {"photo tags",
     [](const fs::path& p) {
       ExifTags_S tags;
       return !ExifReadTags(p, tags);
     }},
    {"picture", [](const fs::path& p) { return !CxImage().Load(p); }},
    {"lossless turn", [](const fs::path& p) { return !ImgTurnJpegLossless(p, ImgTurn::kCw90); }},
    {"pixel turn", [](const fs::path& p) { return !ImgTurnPixels(p, ImgTurn::kCw90); }},
    {"damage check", [](const fs::path& p) { return !ImgPictureDamaged(p); }},
    {"photo item", [](const fs::path& p) { return !CPhoto(Q(p)).IsReadable(); }},
    {"media time", [](const fs::path& p) { return CMediaItem(Q(p)).ReadFileTime() == 0; }},
    {"resized copy",
     [](const fs::path& p) {
       return !SaveResizedPhoto(Q(p), Q(p.parent_path().parent_path() / "copy.jpg"), 100);
     }},
    {"icon",
     [](const fs::path& p) { return IconImageList_C::ReadIconFile(Q(p), 16, 16).isNull(); }},
    {"page picture", [](const fs::path& p) { return GetPictureWidth(p.u16string()) == -1; }},
    {"package header",
     [](const fs::path& p) {
       uint8_t head[PKG_HEADER_BYTES];
       return ReadPkgHeader(p, head) != 0;
     }},
    {"package",
     [](const fs::path& p) {
       const fs::path into = p.parent_path().parent_path() / "unpacked";
       fs::create_directories(into);
       return UnpackPackage(p, into, nullptr) != 0 && fs::is_empty(into);
     }},
    {"map index", [](const fs::path& p) { return !RebuildFullImage(p.parent_path()); }},
};

TEST(UserFileReaders, RefuseAPipeAFolderAndADeviceWithoutWaiting) {
  photofix::EnsureGuiApp();
  const fs::path root = testenv::MakeTempDir("readers");
  struct Kind {
    const char* name;
    std::function<void(const fs::path&)> make;
  };
  const Kind kinds[] = {
      {"pipe", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); }},
      {"folder", [](const fs::path& p) { fs::create_directory(p); }},
      // /dev/null reads as empty at once; what matters is that it is refused.
      {"device", [](const fs::path& p) { fs::create_symlink("/dev/null", p); }},
  };
  for (const Kind& kind : kinds) {
    for (const Reader& reader : kReaders) {
      SCOPED_TRACE(std::string(kind.name) + " to the " + reader.name);
      const fs::path case_dir = root / kind.name / reader.name / "map";
      fs::create_directories(case_dir);
      const fs::path name = case_dir / "index";
      kind.make(name);
      bool refused = false;
      EXPECT_TRUE(testenv::ReturnsWithoutWaiting(
          name, [&] { refused = reader.refuses(name); }, std::chrono::seconds(5)))
          << "waited on it";
      EXPECT_TRUE(refused);
    }
  }
}

}  // namespace
