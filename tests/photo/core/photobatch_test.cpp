// Positions written into many photos at once: whatever fails or is
// cancelled once the new files are written beside the photos, each photo
// ends whole (its old bytes, or the new position), no new file stays beside
// it, and the message names every photo that was not written. Adding and
// writing read each photo once.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "common/cameraexif.h"
#include "common/opencounter.h"
#include "imaging/exifdata.h"
#include "photo/core/exiftool.h"
#include "photo/core/photoexif.h"
#include "photomgr_fixture.h"
#include "plat/file.h"

namespace {

namespace fs = std::filesystem;
using photomgrtest::PhotoMgrTest;

plat::NewFileBatch::Step g_failStep;
std::string g_failName;  // the photo whose rename fails; "" fails the sync

int FailOne(plat::NewFileBatch::Step step, const fs::path& file) {
  if (step != g_failStep) return 0;
  if (step == plat::NewFileBatch::Step::kSync) return EIO;
  return file.filename().string().rfind(".~" + g_failName + ".", 0) == 0 ? EIO : 0;
}

struct PhotoBatchTest : PhotoMgrTest {
  void TearDown() override {
    plat::NewFileBatch::SetFault(nullptr);
    PhotoMgrTest::TearDown();
  }
};

std::vector<std::string> Names(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

using testenv::OpenCounter;

// The EXIF block of a JPEG's bytes: where its TIFF header starts (npos for
// none) and its numbers in its byte order.
struct ExifBlockOf {
  std::string& jpeg;
  size_t tiff = std::string::npos;
  bool big = false;

  explicit ExifBlockOf(std::string& bytes) : jpeg(bytes) {
    const size_t app1 = jpeg.find("\xFF\xE1");
    if (app1 == std::string::npos || jpeg.compare(app1 + 4, 6, std::string("Exif\0\0", 6)) != 0)
      return;
    tiff = app1 + 10;
    big = jpeg[tiff] == 'M';
  }
  uint32_t Byte(size_t at) const { return uint32_t(uint8_t(jpeg[at])); }
  uint32_t U16(size_t at) const {
    return big ? Byte(at) << 8 | Byte(at + 1) : Byte(at + 1) << 8 | Byte(at);
  }
  uint32_t U32(size_t at) const {
    return big ? U16(at) << 16 | U16(at + 2) : U16(at + 2) << 16 | U16(at);
  }
  size_t FirstDirectory() const { return tiff + U32(tiff + 4); }
};

// Makes the first directory of a JPEG's EXIF claim more entries than its
// block holds; false when the file has no EXIF.
bool SpoilFirstDirectoryCount(std::string& jpeg) {
  const ExifBlockOf exif(jpeg);
  if (exif.tiff == std::string::npos) return false;
  const size_t ifd0 = exif.FirstDirectory();
  jpeg[ifd0] = exif.big ? '\x7F' : '\xFF';
  jpeg[ifd0 + 1] = exif.big ? '\xFF' : '\x7F';
  return true;
}

// How the GPS directory's pointer is spoiled: it holds no value (a count of
// 0), or a text where the offset belongs.
enum class GpsPointer { kNoValue, kText };

// Spoils the GPS directory's pointer of a JPEG's EXIF; false when the first
// directory holds no such pointer.
bool SpoilGpsPointer(std::string& jpeg, GpsPointer how) {
  const ExifBlockOf exif(jpeg);
  if (exif.tiff == std::string::npos) return false;
  const size_t ifd0 = exif.FirstDirectory();
  for (uint32_t i = 0, n = exif.U16(ifd0); i < n; ++i) {
    const size_t entry = ifd0 + 2 + 12 * i;
    if (exif.U16(entry) != 0x8825) continue;
    if (how == GpsPointer::kNoValue)
      jpeg.replace(entry + 4, 4, 4, '\0');
    else
      jpeg.replace(entry + 2, 2, exif.big ? std::string("\0\2", 2) : std::string("\2\0", 2));
    return true;
  }
  return false;
}

// Adding a photo with a camera's thumbnail opens it twice: a look at what
// the name is, and one read for its size, kind, tags and thumbnail. Writing
// its position reads it once more; nothing else opens it.
TEST_F(PhotoBatchTest, AddingAndWritingReadEachPhotoOnce) {
  REQUIRE_PHOTO_TOOLS();
  const fs::path thumb = photofix::MakeJpeg(root, "thumb.jpg", 160, 120);
  const fs::path p = photofix::MakeJpeg(
      pics, "a.jpg", 640, 480,
      {"-DateTimeOriginal=2008:05:01 10:00:00", "-ThumbnailImage<=" + thumb.string()});
  OpenCounter opens(pics, "a.jpg");
  CPhoto* photo = Add(p);
  ASSERT_NE(photo, nullptr);
  EXPECT_EQ(opens.Take(), 2);
  EXPECT_TRUE(fs::exists(fs::path(mgr.GetThumbFolder().toStdString()) /
                         photo->GetThumbName().toStdString()));
  photo->SetFoundPosition(8.0, 47.0, 400);
  mgr.WriteGpsToPhotos(nullptr, nullptr);
  EXPECT_EQ(opens.Take(), 1);
  EXPECT_TRUE(shell.messages.empty());
  EXPECT_NEAR(std::stod("0" + photofix::Tag(p, "GPSLatitude")), 47.0, 1e-6);
}

TEST_F(PhotoBatchTest, AFailureOrCancelMidBatchLeavesEveryPhotoWholeAndSaysWhich) {
  REQUIRE_PHOTO_TOOLS();
  using S = plat::NewFileBatch::Step;
  struct Case {
    const char* what;
    S step;
    bool fault;
    std::string failing;     // the photo whose rename fails
    int cancelAt;            // the progress report answered with cancel; -1 none
    const char* notWritten;  // the photos the message names, by letter
    const char* reason;
  };
  const Case cases[] = {
      {"all written", S::kRename, false, "", -1, "", ""},
      {"one rename fails", S::kRename, true, "c.jpg", -1, "c", "the file could not be written"},
      {"the sync fails", S::kSync, true, "", -1, "abcde", "the file could not be written"},
      {"cancelled at the third photo", S::kRename, false, "", 3, "abcde",
       "cancelled before it was written"},
  };
  const std::string letters = "abcde";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    mgr.Clear();
    shell.messages.clear();
    fs::remove_all(pics);
    fs::create_directories(pics);
    std::vector<fs::path> paths;
    std::vector<std::string> before;
    std::vector<CPhoto*> photos;
    for (size_t k = 0; k < letters.size(); ++k) {
      paths.push_back(Jpeg(std::string(1, letters[k]) + ".jpg", "2008:05:01 10:00:00"));
      before.push_back(testenv::ReadFile(paths.back()));
      photos.push_back(Add(paths.back()));
      ASSERT_NE(photos.back(), nullptr);
      photos.back()->SetFoundPosition(8.0 + 0.1 * double(k), 47.0, 400);
    }
    g_failStep = c.step;
    g_failName = c.failing;
    plat::NewFileBatch::SetFault(c.fault ? &FailOne : nullptr);
    struct Answer {
      int cancelAt, reports = 0;
    } answer{c.cancelAt};
    mgr.WriteGpsToPhotos(
        [](int, QString, void* user) {
          auto* a = static_cast<Answer*>(user);
          return ++a->reports != a->cancelAt;
        },
        &answer);
    plat::NewFileBatch::SetFault(nullptr);

    std::vector<std::string> expected;
    for (const fs::path& p : paths) expected.push_back(p.filename().string());
    EXPECT_EQ(Names(pics), expected) << "nothing is left beside the photos";
    const std::string notWritten = c.notWritten;
    for (size_t k = 0; k < letters.size(); ++k) {
      SCOPED_TRACE(paths[k].filename().string());
      const bool kept = notWritten.find(letters[k]) != std::string::npos;
      if (kept) {
        EXPECT_EQ(testenv::ReadFile(paths[k]), before[k]);
        EXPECT_TRUE(photos[k]->m_bPosChanged) << "a later write tries again";
      } else {
        EXPECT_NEAR(std::stod("0" + photofix::Tag(paths[k], "GPSLongitude")), 8.0 + 0.1 * double(k),
                    1e-6);
        EXPECT_FALSE(photos[k]->m_bPosChanged);
      }
    }
    if (notWritten.empty()) {
      EXPECT_TRUE(shell.messages.empty());
    } else {
      ASSERT_EQ(shell.messages.size(), 1u);
      QStringList lines = shell.messages[0].split(u'\n').mid(1);
      lines.sort();
      QStringList want;
      for (char l : notWritten) want << QStringLiteral("%1.jpg (%2)").arg(QChar(l), c.reason);
      EXPECT_EQ(lines, want);
    }
  }
}

// The message at the end of a write says how many photos were written and
// how many not, each reason counted once, and names every photo that was not
// written with the reason that is true of it.
TEST_F(PhotoBatchTest, EachPhotoNotWrittenIsCountedUnderItsTrueReason) {
  REQUIRE_PHOTO_TOOLS();
  const fs::path elsewhere = root / "elsewhere";
  fs::create_directories(elsewhere);
  std::string notRun;  // rows the system refuses to make here, with its reason
  auto spoilGps = [](GpsPointer how) {
    return [how](const fs::path& p) {
      if (jpegfiles::Exiftool({"-GPSVersionID=2.3.0.0", p.string()}) != 0) return false;
      std::string bytes = testenv::ReadFile(p);
      if (!SpoilGpsPointer(bytes, how)) return false;
      std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
      return true;
    };
  };
  struct Case {
    const char* file;
    std::function<bool(const fs::path&)> spoil;  // false: not possible here
    const char* reason;
  } cases[] = {
      {"pipe.jpg",
       [](const fs::path& p) { return fs::remove(p) && ::mkfifo(p.c_str(), 0600) == 0; },
       "it is a pipe"},
      {"folder.jpg", [](const fs::path& p) { return fs::remove(p) && fs::create_directory(p); },
       "it is a folder"},
      {"gone.jpg", [](const fs::path& p) { return fs::remove(p); }, "it does not exist"},
      {"device.jpg",
       [&](const fs::path& p) {
         // Made aside and moved in: where a user may make no device, the
         // photo stays a photo and the row is not run.
         const fs::path dev = elsewhere / "device";
         if (::mknod(dev.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) {
           if (errno == EPERM || errno == EACCES)
             notRun += std::string("device.jpg: ") + std::strerror(errno);
           return false;
         }
         std::error_code ec;
         fs::rename(dev, p, ec);
         return !ec;
       },
       "it is a device"},
      {"text.jpg",
       [](const fs::path& p) {
         std::ofstream(p, std::ios::trunc) << "no picture";
         return true;
       },
       "it is not a JPEG or TIFF picture"},
      {"readonly.jpg", [](const fs::path& p) { return ::chmod(p.c_str(), 0444) == 0; },
       "the file is read-only"},
      {"linked.jpg",
       [&](const fs::path& p) {
         fs::copy_file(p, elsewhere / "other.jpg");
         return fs::remove(p) && (fs::create_symlink(elsewhere / "other.jpg", p), true);
       },
       "it was replaced by a link after it was added"},
      // Damaged where exiftool cannot write either: the directory claims
      // more entries than its block holds.
      {"damaged.jpg",
       [](const fs::path& p) {
         std::string bytes = testenv::ReadFile(p);
         if (!SpoilFirstDirectoryCount(bytes)) return false;
         std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
         return true;
       },
       "its EXIF data is damaged"},
      // The pointer to the GPS directory holds no value, or a text: the
      // directory the position would go into cannot be found.
      {"gpspointer.jpg", spoilGps(GpsPointer::kNoValue), "its EXIF data is damaged"},
      {"gpstext.jpg", spoilGps(GpsPointer::kText), "its EXIF data is damaged"},
      {"fine.jpg", [](const fs::path&) { return true; }, nullptr},
  };
  std::map<std::string, int> want;
  QStringList wantLines;
  int n = 0;
  for (const Case& c : cases) {
    CPhoto* photo = Add(Jpeg(c.file, "2008:05:01 10:00:00"));
    ASSERT_NE(photo, nullptr) << c.file;
    photo->SetFoundPosition(8.0, 47.0, 400);
    ++n;
  }
  int spoiled = 0;
  for (const Case& c : cases) {
    const size_t refused = notRun.size();
    if (!c.spoil(pics / c.file)) {
      if (notRun.size() == refused) ADD_FAILURE() << "cannot make " << c.file;
      continue;
    }
    if (!c.reason) continue;
    ++spoiled;
    ++want[c.reason];
    wantLines << QStringLiteral("%1 (%2)").arg(QString::fromUtf8(c.file),
                                               QString::fromUtf8(c.reason));
  }
  const std::string other = testenv::ReadFile(elsewhere / "other.jpg");
  mgr.WriteGpsToPhotos(nullptr, nullptr);

  ASSERT_EQ(shell.summaries.size(), 1u);
  const QStringList summary = shell.summaries[0].split(u'\n');
  // A row the system would not make leaves its photo a photo, written too.
  const int written = n - spoiled;
  EXPECT_EQ(written, notRun.empty() ? 1 : 2);
  const QString writtenText =
      written == 1 ? QStringLiteral("1 photo") : QStringLiteral("%1 photos").arg(written);
  EXPECT_EQ(summary[0], QStringLiteral("GPS data was written to %1. %2 photos were not written:")
                            .arg(writtenText)
                            .arg(spoiled));
  EXPECT_EQ(shell.listTypes[0] & 0xF0, kMbIconError);
  std::map<std::string, int> counted;
  for (const QString& line : summary.mid(1)) {
    const qsizetype colon = line.lastIndexOf(QStringLiteral(": "));
    ASSERT_GT(colon, 0) << line.toStdString();
    counted[line.left(colon).toStdString()] = line.mid(colon + 2).toInt();
  }
  EXPECT_EQ(counted, want);
  QStringList lines = shell.lists[0];
  lines.sort();
  wantLines.sort();
  EXPECT_EQ(lines, wantLines);
  EXPECT_EQ(testenv::ReadFile(elsewhere / "other.jpg"), other)
      << "the link's target is not written";
  EXPECT_NEAR(std::stod("0" + photofix::Tag(pics / "fine.jpg", "GPSLatitude")), 47.0, 1e-6);
  if (!notRun.empty()) GTEST_SKIP() << "the other rows ran; not run here: " << notRun;
}

// After a cancel the message counts what the disk holds: every photo not
// written is named, under its own reason (a file refused from the start keeps
// its reason wherever it stands in the list, the rest were cancelled), the
// written count is the files that changed, and the box says it with the
// information icon: the user asked for it.
TEST_F(PhotoBatchTest, ACancelledWriteCountsWhatTheDiskHolds) {
  REQUIRE_PHOTO_TOOLS();
  struct Case {
    const char* what;
    const char* readOnly;  // letters of photos the user may not write
    int cancelAt;          // the progress report answered with cancel
    const char* headline;
  };
  const Case cases[] = {
      {"refused after the cancel", "ef", 2,
       "GPS data was written to 0 photos. 6 photos were not written:"},
      {"refused before and after", "af", 3,
       "GPS data was written to 0 photos. 6 photos were not written:"},
      {"cancelled at the last", "", 6,
       "GPS data was written to 0 photos. 6 photos were not written:"},
  };
  const std::string letters = "abcdef";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    mgr.Clear();
    shell.messages.clear();
    shell.summaries.clear();
    shell.lists.clear();
    shell.listTypes.clear();
    fs::remove_all(pics);
    fs::create_directories(pics);
    std::vector<fs::path> paths;
    std::vector<std::string> before;
    for (size_t k = 0; k < letters.size(); ++k) {
      paths.push_back(
          Jpeg(std::string(1, letters[k]) + ".jpg", "2008:05:01 10:00:0" + std::to_string(k)));
      CPhoto* photo = Add(paths.back());
      ASSERT_NE(photo, nullptr);
      photo->SetFoundPosition(8.0, 47.0, 400);
      if (std::string(c.readOnly).find(letters[k]) != std::string::npos)
        fs::permissions(paths.back(), fs::perms(0444));
      before.push_back(testenv::ReadFile(paths.back()));
    }
    mgr.SortPhotos();
    struct Answer {
      int cancelAt, reports = 0;
    } answer{c.cancelAt};
    mgr.WriteGpsToPhotos(
        [](int, QString, void* user) {
          auto* a = static_cast<Answer*>(user);
          return ++a->reports != a->cancelAt;
        },
        &answer);

    QStringList unchanged;
    int changed = 0;
    for (size_t k = 0; k < paths.size(); ++k) {
      const bool readOnly = std::string(c.readOnly).find(letters[k]) != std::string::npos;
      if (testenv::ReadFile(paths[k]) != before[k]) {
        ++changed;
        continue;
      }
      unchanged << QStringLiteral("%1.jpg (%2)")
                       .arg(QChar(letters[k]),
                            readOnly ? QStringLiteral("the file is read-only")
                                     : QStringLiteral("cancelled before it was written"));
      fs::permissions(paths[k], fs::perms(0644));
    }
    ASSERT_EQ(shell.summaries.size(), 1u);
    EXPECT_EQ(shell.summaries[0].section(u'\n', 0, 0).toStdString(), c.headline);
    EXPECT_TRUE(shell.summaries[0].contains(
        QStringLiteral("GPS data was written to %1 photo").arg(changed)));
    QStringList listed = shell.lists[0];
    listed.sort();
    EXPECT_EQ(listed, unchanged);
    EXPECT_EQ(shell.listTypes[0] & 0xF0, kMbIconInformation);
  }
}

// A small file system of its own, filled up to a little room; unmounted at
// the end. Needs the right to mount (the tests run as root).
struct SmallDisk {
  explicit SmallDisk(const fs::path& at) : path(at) {
    fs::create_directories(at);
    mounted = ::mount("tmpfs", at.c_str(), "tmpfs", 0, "size=1m") == 0;
  }
  ~SmallDisk() {
    if (mounted) ::umount2(path.c_str(), MNT_DETACH);
  }
  // Takes all but about bytes of the room left.
  void LeaveRoom(uint64_t bytes) {
    struct statvfs v {};
    ASSERT_EQ(::statvfs(path.c_str(), &v), 0);
    const uint64_t free = uint64_t(v.f_bavail) * v.f_frsize;
    ASSERT_GT(free, bytes);
    std::ofstream(path / "filler", std::ios::binary) << std::string(free - bytes, 'x');
  }
  fs::path path;
  bool mounted = false;
};

// On a full disk every photo is named with that reason and none is tried
// again through exiftool (it would need the same room, and each try takes
// seconds); every photo stays whole.
TEST_F(PhotoBatchTest, AFullDiskIsSaidOnceAndNotRetriedThroughExiftool) {
  REQUIRE_PHOTO_TOOLS();
  SmallDisk disk(root / "small");
  if (!disk.mounted) GTEST_SKIP() << "a tmpfs cannot be mounted here";
  const fs::path log = root / "exiftool-runs";
  const fs::path wrapper = root / "exiftool-counting";
  std::ofstream(wrapper) << "#!/bin/sh\necho run >> '" << log.string()
                         << "'\nexec exiftool \"$@\"\n";
  ::chmod(wrapper.c_str(), 0755);
  SetExiftoolProgram(photofix::Q(wrapper));
  std::vector<fs::path> paths;
  std::vector<std::string> before;
  for (int k = 0; k < 6; ++k) {
    const fs::path made = Jpeg("p" + std::to_string(k) + ".jpg", "2008:05:01 10:00:00");
    paths.push_back(disk.path / made.filename());
    fs::copy_file(made, paths.back());
    before.push_back(testenv::ReadFile(paths.back()));
    CPhoto* photo = Add(paths.back());
    ASSERT_NE(photo, nullptr);
    photo->SetFoundPosition(8.0, 47.0, 400);
  }
  // Room for less than one new file.
  disk.LeaveRoom(before[0].size() / 4);
  mgr.WriteGpsToPhotos(nullptr, nullptr);
  SetExiftoolProgram(QString());

  EXPECT_FALSE(fs::exists(log)) << "exiftool was run on a full disk";
  ASSERT_EQ(shell.lists.size(), 1u);
  EXPECT_EQ(shell.lists[0].size(), 6);
  for (const QString& line : shell.lists[0])
    EXPECT_TRUE(line.endsWith(QStringLiteral("(the disk is full)"))) << line.toStdString();
  for (size_t k = 0; k < paths.size(); ++k) EXPECT_EQ(testenv::ReadFile(paths[k]), before[k]);
}

// Every new file waiting beside its photo holds a lock, a descriptor each:
// a write of many small photos keeps them within what the system lets a
// process open. With room for a few hundred more than are open now, every
// photo is written in the batch, none left to exiftool, none refused.
TEST_F(PhotoBatchTest, ManySmallPhotosAreWrittenWithinTheOpenFileLimit) {
  REQUIRE_PHOTO_TOOLS();
  constexpr int kPhotos = 600;
  const fs::path first = Jpeg("p0.jpg", "2008:05:01 10:00:00");
  std::vector<CPhoto*> photos;
  for (int k = 0; k < kPhotos; ++k) {
    const fs::path p = pics / ("p" + std::to_string(k) + ".jpg");
    if (k) fs::copy_file(first, p);
    photos.push_back(Add(p));
    ASSERT_NE(photos.back(), nullptr) << p;
    photos.back()->SetFoundPosition(8.0, 47.0, 400);
  }
  SetExiftoolProgram(photofix::Q(root / "no-exiftool"));  // a fallback fails at once
  size_t open = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/fd")) ++open;
  struct rlimit was {};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &was), 0);
  struct rlimit low = was;
  low.rlim_cur = std::min<rlim_t>(rlim_t(open + 500), was.rlim_max);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
  mgr.WriteGpsToPhotos(nullptr, nullptr);
  ::setrlimit(RLIMIT_NOFILE, &was);
  SetExiftoolProgram(QString());

  EXPECT_TRUE(shell.messages.empty()) << shell.messages[0].left(300).toStdString();
  for (int k = 0; k < kPhotos; ++k) EXPECT_FALSE(photos[size_t(k)]->m_bPosChanged) << k;
  EXPECT_NEAR(std::stod("0" + photofix::Tag(pics / "p599.jpg", "GPSLatitude")), 47.0, 1e-6);
}

// The rule of the link holds for every change to the file: a new capture
// time and a turn do not reach through a link that replaced the photo
// either, and the turn says why; a photo added through a link is changed.
TEST_F(PhotoBatchTest, ALinkThatReplacedThePhotoIsNotChangedByAnyWrite) {
  REQUIRE_PHOTO_TOOLS();
  const fs::path elsewhere = root / "elsewhere";
  fs::create_directories(elsewhere);
  const fs::path swapped = Jpeg("swapped.jpg", "2008:05:01 10:00:00");
  const fs::path real =
      photofix::MakeJpeg(elsewhere, "real.jpg", 64, 48, {"-DateTimeOriginal=2008:05:01 10:00:00"});
  fs::create_symlink(real, pics / "through.jpg");
  CPhoto* a = Add(swapped);
  CPhoto* b = Add(pics / "through.jpg");
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  const fs::path target = elsewhere / "target.jpg";
  fs::copy_file(swapped, target);
  fs::remove(swapped);
  fs::create_symlink(target, swapped);
  const std::string targetBytes = testenv::ReadFile(target);
  EXPECT_FALSE(a->WriteTimeGdiplus(36000000000));
  EXPECT_FALSE(a->WriteTimeExiftool(36000000000));
  EXPECT_FALSE(mgr.RotatePhoto(a, PHOTO_TURN_CW));
  EXPECT_EQ(testenv::ReadFile(target), targetBytes);
  ASSERT_EQ(shell.messages.size(), 1u);
  EXPECT_TRUE(shell.messages[0].endsWith(
      QStringLiteral("swapped.jpg (it was replaced by a link after it was added)")))
      << shell.messages[0].toStdString();
  EXPECT_TRUE(b->WriteTimeGdiplus(36000000000));
  EXPECT_EQ(photofix::Tag(real, "DateTimeOriginal"), "2008:05:01 11:00:00");
}

// Every tag a camera wrote, maker notes included, and the picture come
// through the photo manager's write unchanged; the position is added.
TEST_F(PhotoBatchTest, CamerasTagsComeThroughTheManagersWriteUnchanged) {
  REQUIRE_PHOTO_TOOLS();
  auto otherTags = [](const std::vector<fs::path>& files) {
    return cameraexif::EachFile({"-a", "-G1", "-s", "-n", "-U", "--GPS:all", "--System:all",
                                 "--Composite:all", "--ExifTool:all", "--File:all"},
                                files);
  };
  std::vector<fs::path> paths;
  std::vector<std::string> pictures;
  for (const cameraexif::Camera& c : cameraexif::kCameras) {
    paths.push_back(cameraexif::MakeJpeg(pics, std::string(c.file) + ".jpg", c));
    CPhoto* photo = Add(paths.back());
    ASSERT_NE(photo, nullptr) << c.file;
    photo->SetFoundPosition(-70.5, -33.25, 600);
    pictures.push_back(cameraexif::PictureData(testenv::ReadFile(paths.back())));
  }
  const std::vector<std::string> tags = otherTags(paths);
  mgr.WriteGpsToPhotos(nullptr, nullptr);
  EXPECT_TRUE(shell.messages.empty());
  EXPECT_EQ(otherTags(paths), tags);
  const std::vector<std::string> gps =
      cameraexif::EachFile({"-s3", "-n", "-GPSLatitude", "-GPSVersionID"}, paths);
  for (size_t k = 0; k < paths.size(); ++k) {
    SCOPED_TRACE(paths[k].filename().string());
    EXPECT_EQ(cameraexif::PictureData(testenv::ReadFile(paths[k])), pictures[k]);
    EXPECT_EQ(gps[k], "-33.25\n2 2 0 0\n");
  }
}

}  // namespace

namespace {

// An exiftool that notes each run in log before it runs the real one.
fs::path CountingExiftool(const fs::path& root, const fs::path& log) {
  const fs::path wrapper = root / "exiftool-counting";
  std::ofstream(wrapper) << "#!/bin/sh\necho run \"$*\" >> '" << log.string()
                         << "'\nexec exiftool \"$@\"\n";
  ::chmod(wrapper.c_str(), 0755);
  return wrapper;
}

}  // namespace

// A photo with two EXIF segments (readers differ on which one counts) is
// named with that reason and stays as it was, without a try through
// exiftool; the photo beside it is written.
TEST_F(PhotoBatchTest, APhotoWithTwoExifSegmentsIsNamedAndLeftAlone) {
  REQUIRE_PHOTO_TOOLS();
  const fs::path log = root / "exiftool-runs";
  SetExiftoolProgram(photofix::Q(CountingExiftool(root, log)));
  const fs::path one = Jpeg("one.jpg", "2008:05:01 10:00:00");
  const fs::path two = Jpeg("two.jpg", "2008:05:01 10:00:00");
  std::string bytes = testenv::ReadFile(two);
  const size_t app1 = bytes.find("\xFF\xE1");
  ASSERT_NE(app1, std::string::npos);
  ASSERT_EQ(bytes.compare(app1 + 4, 4, "Exif"), 0);
  const size_t end = app1 + 2 + (size_t(uint8_t(bytes[app1 + 2])) << 8 | uint8_t(bytes[app1 + 3]));
  bytes.insert(end, bytes.substr(app1, end - app1));
  { std::ofstream(two, std::ios::binary | std::ios::trunc) << bytes; }
  for (const fs::path& p : {one, two}) {
    CPhoto* photo = Add(p);
    ASSERT_NE(photo, nullptr);
    photo->SetFoundPosition(8.0, 47.0, 400);
  }
  mgr.WriteGpsToPhotos(nullptr, nullptr);
  SetExiftoolProgram(QString());

  EXPECT_FALSE(fs::exists(log)) << "exiftool was tried";
  EXPECT_EQ(testenv::ReadFile(two), bytes);
  EXPECT_NEAR(std::stod("0" + photofix::Tag(one, "GPSLatitude")), 47.0, 1e-6);
  ASSERT_EQ(shell.lists.size(), 1u);
  ASSERT_EQ(shell.lists[0].size(), 1);
  EXPECT_EQ(shell.lists[0][0],
            QStringLiteral("two.jpg (it holds two EXIF blocks, and programs differ on which one "
                           "they read)"));
}

// Many threads parse XMP at once while they write: 400 copies of one photo
// with XMP, written twice from the same start, all end as the same bytes
// both times, and none is handed to exiftool.
TEST_F(PhotoBatchTest, ManyXmpPhotosAreWrittenAlikeWithoutExiftool) {
  REQUIRE_PHOTO_TOOLS();
  const fs::path log = root / "exiftool-runs";
  SetExiftoolProgram(photofix::Q(CountingExiftool(root, log)));
  const fs::path model = photofix::MakeJpeg(
      root, "model.jpg", 64, 48,
      {"-DateTimeOriginal=2008:05:01 10:00:00", "-XMP-dc:Title=a walk", "-XMP-dc:Subject=hills",
       "-XMP-photoshop:City=Bern", "-XMP-xmpRights:Marked=true"});
  const std::string original = testenv::ReadFile(model);
  std::string first;
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    mgr.Clear();
    shell.messages.clear();
    fs::remove_all(pics);
    fs::create_directories(pics);
    std::vector<fs::path> paths;
    for (int k = 0; k < 400; ++k) {
      paths.push_back(pics / ("x" + std::to_string(k) + ".jpg"));
      fs::copy_file(model, paths.back());
      CPhoto* photo = Add(paths.back());
      ASSERT_NE(photo, nullptr);
      photo->SetFoundPosition(8.5, 47.25, 400);
    }
    mgr.WriteGpsToPhotos(nullptr, nullptr);
    EXPECT_TRUE(shell.messages.empty());
    const std::string written = testenv::ReadFile(paths[0]);
    EXPECT_NE(written, original);
    if (run == 0) first = written;
    EXPECT_EQ(written, first);
    int differing = 0;
    for (const fs::path& p : paths) differing += testenv::ReadFile(p) != written;
    EXPECT_EQ(differing, 0);
  }
  SetExiftoolProgram(QString());
  EXPECT_FALSE(fs::exists(log)) << "exiftool was run";
  EXPECT_NEAR(std::stod("0" + photofix::Tag(pics / "x399.jpg", "GPSLatitude")), 47.25, 1e-6);
  EXPECT_EQ(photofix::Tag(pics / "x399.jpg", "XMP-dc:Title"), "a walk");
}

// Puts an XMP segment after the APP segments at the head of a JPEG: a
// packet with many namespaces of the program that wrote it (each unknown to
// the reader, which registers it as it parses), different for each source.
void AddOwnXmp(const fs::path& jpeg, int source) {
  std::string namespaces, values;
  for (int k = 0; k < 24; ++k) {
    const std::string prefix = "p" + std::to_string(source) + "n" + std::to_string(k);
    namespaces += " xmlns:" + prefix + "=\"http://example.org/editor" + std::to_string(source) +
                  "/" + std::to_string(k) + "/\"";
    values += "<" + prefix + ":Place>Bern " + std::to_string(k) + "</" + prefix + ":Place>";
  }
  const std::string packet =
      "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?><x:xmpmeta "
      "xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
      "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description rdf:about=\"\"" +
      namespaces + ">" + values + "</rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end=\"w\"?>";
  const std::string payload = std::string("http://ns.adobe.com/xap/1.0/") + '\0' + packet;
  ASSERT_LT(payload.size() + 2, 65536u);
  std::string segment = "\xFF\xE1";
  segment += char((payload.size() + 2) >> 8);
  segment += char((payload.size() + 2) & 0xFF);
  std::string bytes = testenv::ReadFile(jpeg);
  size_t at = 2;  // after the APP segments at the head
  while (at + 4 <= bytes.size() && uint8_t(bytes[at]) == 0xFF &&
         (uint8_t(bytes[at + 1]) & 0xF0) == 0xE0)
    at += 2 + (size_t(uint8_t(bytes[at + 2])) << 8 | uint8_t(bytes[at + 3]));
  bytes.insert(at, segment + payload);
  std::ofstream(jpeg, std::ios::binary | std::ios::trunc) << bytes;
}

// Several threads read and write at once, as the program runs them: copies
// of photos with real cameras' EXIF of many makers (maker notes of every
// kind side by side) and of photos with XMP of their editors' own
// namespaces, added from their folder and written three times from the same
// start, end as the same bytes for each source every time, with the
// position, and none is handed to exiftool.
TEST_F(PhotoBatchTest, CameraAndXmpPhotosAreWrittenAlikeEveryTime) {
  REQUIRE_PHOTO_TOOLS();
  const fs::path log = root / "exiftool-runs";
  SetExiftoolProgram(photofix::Q(CountingExiftool(root, log)));
  const fs::path models = root / "models";
  fs::create_directories(models);
  std::vector<fs::path> sources;
  std::vector<int> copies;
  for (const cameraexif::Camera& c : cameraexif::kCameras) {
    sources.push_back(cameraexif::MakeJpeg(models, std::string(c.file) + ".jpg", c));
    copies.push_back(2);
  }
  for (int k = 0; k < 3; ++k) {
    sources.push_back(photofix::MakeJpeg(models, "xmp" + std::to_string(k) + ".jpg", 64, 48,
                                         {"-DateTimeOriginal=2008:05:01 10:00:00"}));
    AddOwnXmp(sources.back(), k);
    copies.push_back(40);
  }
  std::vector<std::string> first(sources.size());
  for (int run = 0; run < 3; ++run) {
    SCOPED_TRACE(run);
    mgr.Clear();
    shell.messages.clear();
    fs::remove_all(pics);
    fs::create_directories(pics);
    std::vector<std::pair<fs::path, size_t>> paths;  // each copy and its source
    for (int copy = 0; copy < 40; ++copy)
      for (size_t s = 0; s < sources.size(); ++s)
        if (copy < copies[s]) {
          paths.emplace_back(pics / (std::to_string(copy) + "-" + sources[s].filename().string()),
                             s);
          fs::copy_file(sources[s], paths.back().first);
        }
    mgr.AddMediaFromFolder(photofix::Q(pics), false, nullptr, nullptr);
    ASSERT_EQ(mgr.GetPhotoCount(), int(paths.size()));
    for (CPhoto* p = mgr.GetFirstPhoto(); p; p = p->m_pNext) p->SetFoundPosition(8.5, 47.25, 400);
    mgr.WriteGpsToPhotos(nullptr, nullptr);
    EXPECT_TRUE(shell.messages.empty()) << shell.messages[0].left(300).toStdString();
    int differing = 0;
    for (const auto& [path, s] : paths) {
      const std::string written = testenv::ReadFile(path);
      if (first[s].empty()) first[s] = written;
      differing += written != first[s];
    }
    EXPECT_EQ(differing, 0) << "of " << paths.size();
  }
  SetExiftoolProgram(QString());
  std::string runs;
  if (fs::exists(log)) runs = testenv::ReadFile(log);
  EXPECT_EQ(std::count(runs.begin(), runs.end(), '\n'), 0) << "exiftool was run:\n" << runs;
  for (size_t s = 0; s < sources.size(); ++s) {
    SCOPED_TRACE(sources[s].filename());
    ExifTags_S tags;
    ASSERT_TRUE(ExifReadTagsFromBytes(first[s], tags));
    ASSERT_TRUE(tags.lat && tags.lon);
    EXPECT_NEAR(ExifDmsDegrees(*tags.lat), 47.25, 1e-6);
    EXPECT_NEAR(ExifDmsDegrees(*tags.lon), 8.5, 1e-6);
  }
}
