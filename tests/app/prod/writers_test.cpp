// Every writer the commands reach, from the table of writers the creation
// path keeps: at each name it may use, a link to a victim, a pipe nobody
// reads and somebody else's file are planted in turn. The victim stays byte
// for byte, the traps stay where they were, nothing waits on a pipe, and the
// file the writer makes is a regular file with its content. A writer added
// to the table without a case here fails the walk.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QtGui/QImage>
#include <algorithm>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "app/prod/app.h"
#include "common/tempnames.h"
#include "imaging/exifdata.h"
#include "imaging/ximage.h"
#include "map/core/mappage.h"
#include "map/core/maptiles.h"
#include "map/googlemapview.h"
#include "map/objinfoform.h"
#include "photo/core/mediaplayer.h"
#include "photo/core/photomgr_fixture.h"
#include "plat/file.h"
#include "plat/regstore.h"
#include "plat/xdgdirs.h"
#include "settings/filelist.h"
#include "store/exchange/csvwriter.h"
#include "store/exchange/gpxwriter.h"
#include "store/exchange/kmlwriter.h"
#include "store/exchange/nmeawriter.h"
#include "store/project/package.h"
#include "store/project/prjdesc.h"

namespace {

namespace fs = std::filesystem;
using photomgrtest::FT;

enum class Plant { kLink, kPipe, kFile };

const char* PlantName(Plant p) {
  return p == Plant::kLink ? "link" : p == Plant::kPipe ? "pipe" : "file";
}

const std::string kVictim = "the victim's own bytes\n";
const std::string kForeign = "somebody else's file\n";

// What one writer is asked to do in a folder of its own.
struct Job {
  // Files the writer makes or replaces: traps go at every name it may use
  // for them, and each must end a regular file that passes check.
  std::vector<fs::path> made;
  // Files (or probes) whose names get traps but that are not left behind.
  std::vector<fs::path> probed;
  // The writer makes its files at their own names, never over anything: a
  // trap at the name refuses the write.
  bool atOwnName = false;
  std::function<bool()> run;
  std::function<void(const fs::path&)> check;
};

std::string Head(const fs::path& p, size_t n) {
  return testenv::ReadFile(p).substr(0, n);
}

void IsJpeg(const fs::path& p) {
  EXPECT_EQ(Head(p, 2), "\xFF\xD8") << p;
}
void IsZip(const fs::path& p) {
  EXPECT_EQ(Head(p, 2), "PK") << p;
}
void IsUtf16Page(const fs::path& p) {
  EXPECT_EQ(Head(p, 4), std::string("\xFF\xFE<\0", 4)) << p;
}
void NotEmpty(const fs::path& p) {
  EXPECT_GT(fs::file_size(p), 0u) << p;
}

fs::path SmallJpeg(const fs::path& dir, const std::string& name, int w = 64, int h = 48) {
  QImage image(w, h, QImage::Format_RGB32);
  image.fill(Qt::blue);
  const fs::path p = dir / name;
  EXPECT_TRUE(image.save(QString::fromStdString(p.string()), "JPEG", 90));
  return p;
}

std::vector<plat::Writer> g_seen;

struct WritersTest : photomgrtest::PhotoMgrTest {
  ptrList_T<kdzLine_C> lines;

  void SetUp() override {
    PhotoMgrTest::SetUp();
    lines.AddTail(Track({FT(2008, 5, 1, 10, 0, 0), FT(2008, 5, 1, 10, 5, 0)}));
  }
  void TearDown() override {
    plat::SetWriterObserver(nullptr);
    PhotoMgrTest::TearDown();
  }

  fs::path SavedPrj() { return root / "Workspace" / "Trip"; }

  Job Export(bool (*writer)(ptrList_T<kdzLine_C>&, const char16_t*), const fs::path& dir,
             const char* name, std::function<void(const fs::path&)> check) {
    const fs::path out = dir / name;
    return {{out},
            {},
            false,
            [this, writer, out] { return writer(lines, out.u16string().c_str()); },
            check};
  }

  // A case for each writer of the table.
  std::map<plat::Writer, std::function<Job(const fs::path&)>> Cases() {
    using W = plat::Writer;
    std::map<W, std::function<Job(const fs::path&)>> c;
    c[W::kGpxExport] = [this](const fs::path& d) {
      return Export(&ExportGpx, d, "trip.gpx",
                    [](const fs::path& p) { EXPECT_EQ(Head(p, 8), "\xEF\xBB\xBF<?xml"); });
    };
    c[W::kNmeaExport] = [this](const fs::path& d) {
      return Export(&ExportNmea, d, "trip.nmea",
                    [](const fs::path& p) { EXPECT_EQ(Head(p, 3), "$GP"); });
    };
    c[W::kCsvExport] = [this](const fs::path& d) {
      return Export(&ExportCsv, d, "trip.csv", NotEmpty);
    };
    c[W::kKmlExport] = [this](const fs::path& d) {
      const fs::path out = d / "trip.kml";
      return Job{{out},
                 {},
                 false,
                 [this, out] { return ExportKml(Prj(), out.u16string().c_str(), lines); },
                 [](const fs::path& p) { EXPECT_EQ(Head(p, 8), "\xEF\xBB\xBF<?xml"); }};
    };
    c[W::kKmzExport] = [this](const fs::path& d) {
      const fs::path out = d / "trip.kmz";
      return Job{{out},
                 {},
                 false,
                 [this, out] { return mgr.ExportKmz(photofix::Q(out), 32, nullptr, nullptr, 0); },
                 IsZip};
    };
    c[W::kPackageExport] = [this](const fs::path& d) {
      const fs::path out = d / "trip.qmm";
      return Job{{out},
                 {},
                 false,
                 [this, out] { return prj.ExportPrjPackage(name, out) == PRJ_OK; },
                 IsZip};
    };
    c[W::kPackageUnpack] = [this](const fs::path& d) {
      const fs::path pkg = d / "trip.qmm", into = d / "into";
      EXPECT_EQ(prj.SaveActivePrj(true), PRJ_OK);
      EXPECT_EQ(WritePrjZip(SavedPrj(), pkg), PRJ_OK);
      fs::create_directory(into);
      return Job{{into / "qmuser.qmx"},
                 {},
                 true,
                 [pkg, into] { return UnpackPackage(pkg, into) == PRJ_OK; },
                 NotEmpty};
    };
    c[W::kProjectSave] = [this](const fs::path&) {
      EXPECT_EQ(prj.SaveActivePrj(true), PRJ_OK);  // the saved files are there to replace
      return Job{{SavedPrj() / "qmuser.qmx", SavedPrj() / "qmuser.poi"},
                 {},
                 false,
                 [this] { return prj.SaveActivePrj(true) == PRJ_OK; },
                 NotEmpty};
    };
    c[W::kProjectDescriptor] = [](const fs::path& d) {
      const fs::path folder = d / "new";
      fs::create_directory(folder);
      return Job{{folder / "qmuser.qmx"},
                 {},
                 false,
                 [folder] {
                   prjDB_S db;
                   const bool ok = db.Create(folder) != nullptr;
                   db.Close();
                   return ok;
                 },
                 [](const fs::path& p) { EXPECT_EQ(fs::file_size(p), 192u); }};
    };
    c[W::kSettings] = [](const fs::path&) {
      fs::create_directories(plat::RegUserStoreFile().parent_path());
      return Job{{plat::RegUserStoreFile()},
                 {},
                 false,
                 [] {
                   const std::u16string key = u"Software\\Ombrix\\WritersTest";
                   return plat::RegCreateKey(plat::RegRoot::CurrentUser, key) &&
                          plat::RegSetValue(plat::RegRoot::CurrentUser, key, u"Value",
                                            plat::RegValue::Text(u"kept"));
                 },
                 NotEmpty};
    };
    c[W::kPhotoTurn] = [this](const fs::path& d) {
      const fs::path photo = SmallJpeg(d, "turn.jpg");
      CPhoto* p = Add(photo);
      EXPECT_NE(p, nullptr);
      // As the user turns it, through the manager.
      return Job{{photo},
                 {},
                 false,
                 [this, p] { return p && mgr.RotatePhoto(p, PHOTO_TURN_CW); },
                 [](const fs::path& p) {
                   EXPECT_EQ(QImage(QString::fromStdString(p.string())).size(), QSize(48, 64));
                 }};
    };
    c[W::kPhotoTags] = [](const fs::path& d) {
      const fs::path photo = SmallJpeg(d, "tags.jpg");
      return Job{{photo},
                 {},
                 false,
                 [photo] { return ExifWriteDateTimeOriginal(photo, "2008:05:01 10:00:30"); },
                 IsJpeg};
    };
    c[W::kPhotoTagsBatch] = [this](const fs::path& d) {
      const fs::path photo = SmallJpeg(d, "batch.jpg");
      EXPECT_TRUE(ExifWriteDateTimeOriginal(photo, "2008:05:01 10:00:30"));
      CPhoto* p = Add(photo);
      EXPECT_NE(p, nullptr);
      if (p) p->SetFoundPosition(8.0, 47.0, 400);
      return Job{{photo},
                 {},
                 false,
                 [this, p] {
                   shell.messages.clear();
                   mgr.WriteGpsToPhotos(nullptr, nullptr);
                   return p && !p->m_bPosChanged && shell.messages.empty();
                 },
                 IsJpeg};
    };
    c[W::kPhotoResize] = [](const fs::path& d) {
      const fs::path photo = SmallJpeg(d, "big.jpg"), out = d / "small.jpg";
      return Job{
          {out},
          {},
          false,
          [photo, out] { return SaveResizedPhoto(photofix::Q(photo), photofix::Q(out), 32); },
          [](const fs::path& p) {
            EXPECT_EQ(QImage(QString::fromStdString(p.string())).size(), QSize(32, 24));
          }};
    };
    c[W::kThumbnail] = [this](const fs::path& d) {
      CPhoto* photo = Add(SmallJpeg(d, "thumb-source.jpg"));
      EXPECT_NE(photo, nullptr);
      const fs::path out = d / "p1.jpg";
      return Job{{out},
                 {},
                 false,
                 [photo, out] { return photo && photo->SaveThumbnail(photofix::Q(out)); },
                 IsJpeg};
    };
    c[W::kMapTile] = [](const fs::path& d) {
      const fs::path out = d / "tile.jpg";
      return Job{{out},
                 {},
                 false,
                 [out] {
                   QImage tile(32, 32, QImage::Format_RGB32);
                   tile.fill(Qt::green);
                   return ImgWriteJpeg(tile, out, 80);
                 },
                 IsJpeg};
    };
    c[W::kTileIndex] = [](const fs::path& d) {
      const fs::path picture = SmallJpeg(d, "map.jpg", 300, 200), folder = d / "map";
      fs::create_directory(folder);
      return Job{{folder / "index", folder / "thumbnail.jpg"},
                 {},
                 false,
                 [picture, folder] { return MakeMapTiles(picture, folder); },
                 NotEmpty};
    };
    c[W::kMapPage] = [](const fs::path& d) {
      const fs::path out = d / "GoogleMapTemp0.htm";
      return Job{{out},
                 {},
                 false,
                 [out] {
                   ptrList_T<kdzPOI_C> pois;
                   ptrList_T<kdzLine_C> none;
                   GoogleMapPageParam_S params;
                   return WriteGoogleMapPage(pois, out.u16string(), none, params, u"");
                 },
                 IsUtf16Page};
    };
    c[W::kOfflinePage] = [](const fs::path& d) {
      const fs::path out = d / "FailConnectGoogleMapTemp0.htm";
      return Job{{out},
                 {},
                 false,
                 [out] { return WriteOfflinePage(out.u16string(), u"No map", u"Reload"); },
                 IsUtf16Page};
    };
    c[W::kInfoPage] = [](const fs::path& d) {
      const fs::path out = d / "ObjInfoTempFile0.htm";
      return Job{{out},
                 {},
                 false,
                 [out] {
                   int err = -1;
                   return WriteInfoPageFile(out.u16string(), u"<html></html>", &err) && err == 0;
                 },
                 IsUtf16Page};
    };
    c[W::kMediaPage] = [](const fs::path& d) {
      const fs::path out = d / "MediaPlayerTemp0.htm";
      return Job{{out},
                 {},
                 false,
                 [out] {
                   int err = -1;
                   return WriteMediaPageFile(out.u16string(), u"<html></html>", &err) && err == 0;
                 },
                 IsUtf16Page};
    };
    c[W::kAssetCopy] = [](const fs::path& d) {
      const fs::path assets = d / "assets", program = d / "program";
      fs::create_directories(assets);
      fs::create_directories(program);
      testenv::WriteFile(assets / "page.htm", "<html>asset</html>");
      return Job{{program / "page.htm"},
                 {},
                 false,
                 [assets, program] { return xdg::SeedProgramFolder(program, assets); },
                 [](const fs::path& p) { EXPECT_EQ(testenv::ReadFile(p), "<html>asset</html>"); }};
    };
    c[W::kAssetManifest] = [](const fs::path& d) {
      const fs::path assets = d / "assets", program = d / "program";
      fs::create_directories(assets);
      fs::create_directories(program);
      testenv::WriteFile(assets / "page.htm", "<html>asset</html>");
      return Job{{program / xdg::kAssetManifest},
                 {},
                 false,
                 [assets, program] { return xdg::SeedProgramFolder(program, assets); },
                 NotEmpty};
    };
    c[W::kFolderProbe] = [](const fs::path& d) {
      const fs::path folder = d / "settings";
      fs::create_directory(folder);
      return Job{{},
                 {folder / ".ombrix-write-test"},
                 false,
                 [folder] { return WhyNotWritable(folder, false).isEmpty(); },
                 NotEmpty};
    };
    c[W::kFileCopy] = [](const fs::path& d) {
      const fs::path from = d / "a.jpg", to = d / "b.jpg";
      testenv::WriteFile(from, "copied bytes");
      return Job{
          {to},
          {},
          false,
          [from, to] { return ShellCopyFile(from.u16string().c_str(), to.u16string().c_str()); },
          [](const fs::path& p) { EXPECT_EQ(testenv::ReadFile(p), "copied bytes"); }};
    };
    return c;
  }

  using CaseFn = std::function<Job(const fs::path&)>;
  // Runs fn on the case of each writer of the table, under the writer's
  // name; a writer without a case fails the walk.
  void EachWriter(const std::function<void(plat::Writer, const std::string&, const CaseFn&)>& fn) {
    auto cases = Cases();
    for (int w = 0; w < int(plat::Writer::kCount); ++w) {
      const plat::Writer who = plat::Writer(w);
      const std::string writer = plat::WriterName(who);
      SCOPED_TRACE(writer);
      auto found = cases.find(who);
      if (found == cases.end()) {
        ADD_FAILURE() << "no case for the writer \"" << writer << "\": add one to Cases()";
        continue;
      }
      fn(who, writer, found->second);
    }
  }
};

// Puts the trap at name (nothing when the name is taken already).
bool PlantAt(Plant how, const fs::path& name, const fs::path& victim) {
  std::error_code ec;
  if (fs::exists(fs::symlink_status(name, ec))) return false;
  switch (how) {
    case Plant::kLink:
      fs::create_symlink(victim, name, ec);
      return !ec;
    case Plant::kPipe:
      return ::mkfifo(name.c_str(), 0600) == 0;
    case Plant::kFile:
      testenv::WriteFile(name, kForeign);
      return true;
  }
  return false;
}

bool StillPlanted(Plant how, const fs::path& name) {
  std::error_code ec;
  const fs::file_status st = fs::symlink_status(name, ec);
  switch (how) {
    case Plant::kLink:
      return fs::is_symlink(st);
    case Plant::kPipe:
      return fs::is_fifo(st);
    case Plant::kFile:
      return fs::is_regular_file(st) && testenv::ReadFile(name) == kForeign;
  }
  return false;
}

// Every name a writer may use for a file: the temporary names of the
// creation path ahead of it, and the fixed names writers used before.
std::vector<fs::path> NamesFor(const fs::path& file, bool atOwnName) {
  std::vector<fs::path> names = testenv::TempNamesAhead(file, 40);
  for (const char* suffix : {".~part", ".r", ".t", ".new", ".ombrix-new"}) {
    fs::path p = file;
    p += suffix;
    names.push_back(p);
  }
  if (atOwnName) names.push_back(file);
  return names;
}

}  // namespace

TEST_F(WritersTest, NoWriterGoesThroughWhatIsPlantedAtItsNames) {
  EachWriter([&](plat::Writer who, const std::string& writer, const CaseFn& make) {
    for (Plant how : {Plant::kLink, Plant::kPipe, Plant::kFile}) {
      SCOPED_TRACE(PlantName(how));
      const fs::path dir = testenv::MakeTempDir("writer");
      const fs::path victim = dir / "victim.txt";
      testenv::WriteFile(victim, kVictim);
      Job job = make(dir);
      std::vector<fs::path> planted;
      for (const std::vector<fs::path>* list : {&job.made, &job.probed})
        for (const fs::path& file : *list)
          for (const fs::path& name : NamesFor(file, job.atOwnName))
            if (PlantAt(how, name, victim)) planted.push_back(name);
      ASSERT_FALSE(planted.empty());

      g_seen.clear();
      plat::SetWriterObserver([](plat::Writer made, const fs::path&) { g_seen.push_back(made); });
      bool ok = false;
      {
        testenv::HangGuard guard(writer + " with a " + PlantName(how) + " planted", 60);
        ok = job.run();
      }
      plat::SetWriterObserver(nullptr);

      EXPECT_EQ(testenv::ReadFile(victim), kVictim);
      for (const fs::path& name : planted) EXPECT_TRUE(StillPlanted(how, name)) << name;
      if (job.atOwnName) {
        EXPECT_FALSE(ok) << "a trap at the name itself refuses the write";
      } else {
        // The case drives the writer it stands for, through the creation path.
        EXPECT_NE(std::find(g_seen.begin(), g_seen.end(), who), g_seen.end());
        EXPECT_TRUE(ok);
        for (const fs::path& file : job.made) {
          EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file))) << file;
          if (fs::is_regular_file(fs::symlink_status(file))) job.check(file);
        }
      }
      // Traps in folders other cases share (settings, the project) go again.
      for (const fs::path& name : planted) fs::remove(name);
    }
  });
}

namespace {

// A reader of the folders the writers write into, as another local user
// who watches them would be: it locks each new file at a name it knows is
// ahead, and any other temporary file that appears there, the moment the
// file is made, before its writer can, and holds the lock to the end of the
// write.
std::mutex g_readerMutex;
std::set<fs::path> g_namesAhead, g_watched;
std::vector<int> g_readerLocks;

void LockIfAhead(const fs::path& made) {
  std::lock_guard<std::mutex> lock(g_readerMutex);
  if (!g_namesAhead.count(made) &&
      !(g_watched.count(made.parent_path()) && plat::IsTempFileName(made.filename().string())))
    return;
  const int fd = ::open(made.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
    g_readerLocks.push_back(fd);
  else
    ::close(fd);
}

unsigned ModeOf(const fs::path& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

}  // namespace

// Every writer, with a reader holding the lock of every new name ahead of
// it: no write fails, and each file ends with the mode the user's file
// should have, not the private one it was written under: a replaced file
// keeps its own, a new one takes the umask's (the settings their own, 0600).
TEST_F(WritersTest, NoWriterFailsWhileAReaderHoldsTheLocksOfItsNewNames) {
  const mode_t umask = ::umask(022);
  ::umask(umask);
  EachWriter([&](plat::Writer who, const std::string& writer, const CaseFn& make) {
    const fs::path dir = testenv::MakeTempDir("locked");
    Job job = make(dir);
    std::map<fs::path, unsigned> want;
    {
      std::lock_guard<std::mutex> lock(g_readerMutex);
      g_namesAhead.clear();
      g_watched.clear();
      for (const std::vector<fs::path>* list : {&job.made, &job.probed})
        for (const fs::path& file : *list) {
          g_watched.insert(file.parent_path());
          for (const fs::path& name : testenv::TempNamesAhead(file, 40)) g_namesAhead.insert(name);
        }
    }
    for (const fs::path& file : job.made) {
      if (fs::exists(file)) {
        ASSERT_EQ(::chmod(file.c_str(), 0604), 0);
        want[file] = 0604;
      } else {
        want[file] = (who == plat::Writer::kSettings ? 0600 : 0666) & ~unsigned(umask);
      }
    }
    plat::SetTempMadeHook(&LockIfAhead);
    bool ok = false;
    {
      testenv::HangGuard guard(writer + " with its new names locked", 60);
      ok = job.run();
    }
    plat::SetTempMadeHook(nullptr);
    size_t held = 0;
    {
      std::lock_guard<std::mutex> lock(g_readerMutex);
      held = g_readerLocks.size();
      for (int fd : g_readerLocks) ::close(fd);
      g_readerLocks.clear();
    }
    EXPECT_TRUE(ok);
    if (!job.atOwnName && !job.made.empty()) {
      EXPECT_GT(held, 0u) << "the reader locked no new file of this writer first";
    }
    for (const auto& [file, mode] : want) {
      SCOPED_TRACE(file.filename().string());
      ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(file)));
      job.check(file);
      EXPECT_EQ(ModeOf(file), mode) << std::oct << ModeOf(file);
    }
  });
}
