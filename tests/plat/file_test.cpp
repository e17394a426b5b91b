#include "plat/file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "common/testenv.h"

namespace fs = std::filesystem;

namespace {

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

// New files never replace or follow: a name that is taken, or a planted link,
// is refused; replacing truncates a real file but still refuses the link.
TEST(PlatFile, CreationRefusesTakenNamesAndLinks) {
  const fs::path dir = testenv::MakeTempDir("file");
  const fs::path target = dir / "victim", link = dir / "link", a = dir / "a";
  std::ofstream(target) << "keep";
  fs::create_symlink(target, link);
  std::ofstream(a) << "old contents";

  plat::File f;
  EXPECT_EQ(f.OpenWrite(a, plat::File::Create::kNew), std::errc::file_exists);
  EXPECT_FALSE(f.IsOpen());
  EXPECT_TRUE(f.OpenWrite(link, plat::File::Create::kNew));
  EXPECT_EQ(f.OpenWrite(link, plat::File::Create::kReplace),
            std::errc::too_many_symbolic_link_levels);
  EXPECT_EQ(ReadAll(target), "keep");

  ASSERT_FALSE(f.OpenWrite(a, plat::File::Create::kReplace));
  EXPECT_TRUE(f.WriteAll("new", 3));
  EXPECT_TRUE(f.Sync());
  EXPECT_TRUE(f.Close());
  EXPECT_EQ(ReadAll(a), "new");
  EXPECT_TRUE(f.Close());  // closing twice is harmless
}

TEST(PlatFile, ReadsToTheEndAndRefusesLinksWhenAsked) {
  const fs::path dir = testenv::MakeTempDir("file");
  std::ofstream(dir / "data") << "abcdef";
  fs::create_symlink(dir / "data", dir / "link");

  plat::File f;
  ASSERT_FALSE(f.OpenRead(dir / "link"));
  char buf[4];
  EXPECT_EQ(f.Read(buf, sizeof buf), 4);
  EXPECT_EQ(f.Read(buf, sizeof buf), 2);
  EXPECT_EQ(f.Read(buf, sizeof buf), 0);
  EXPECT_EQ(f.OpenRead(dir / "link", true), std::errc::too_many_symbolic_link_levels);
  EXPECT_EQ(f.OpenRead(dir / "missing"), std::errc::no_such_file_or_directory);
}

// A held lock keeps the file from the sweep; once released it can go.
TEST(PlatFile, DeleteUnlockedFileSparesHeldFiles) {
  const fs::path dir = testenv::MakeTempDir("file");
  const fs::path p = dir / "tmp";
  plat::File writer;
  ASSERT_FALSE(writer.OpenWrite(p, plat::File::Create::kNew));
  ASSERT_TRUE(writer.TryLock());
  EXPECT_FALSE(plat::DeleteUnlockedFile(p));
  EXPECT_TRUE(fs::exists(p));
  writer.Close();
  EXPECT_TRUE(plat::DeleteUnlockedFile(p));
  EXPECT_FALSE(fs::exists(p));
  EXPECT_FALSE(plat::DeleteUnlockedFile(p));

  // A link is never followed to delete what it points at.
  std::ofstream(dir / "real") << "x";
  fs::create_symlink(dir / "real", dir / "alias");
  EXPECT_FALSE(plat::DeleteUnlockedFile(dir / "alias"));
  EXPECT_TRUE(fs::exists(dir / "real"));
}

TEST(PlatFile, PrivateAndOwnFoldersAreClaimedOnce) {
  const fs::path dir = testenv::MakeTempDir("file");
  const fs::path a = plat::MakePrivateFolder(dir, "tmp-");
  const fs::path b = plat::MakePrivateFolder(dir, "tmp-");
  ASSERT_FALSE(a.empty());
  ASSERT_FALSE(b.empty());
  EXPECT_NE(a, b);
  EXPECT_EQ(a.parent_path(), dir);
  EXPECT_EQ(a.filename().string().rfind("tmp-", 0), 0u);
  struct stat st {};
  ASSERT_EQ(::stat(a.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_TRUE(plat::MakePrivateFolder(dir / "missing", "tmp-").empty());

  EXPECT_FALSE(plat::MakeOwnFolder(dir / "own"));
  EXPECT_EQ(plat::MakeOwnFolder(dir / "own"), std::errc::file_exists);
  EXPECT_EQ(plat::MakeOwnFolder(dir / "no" / "parent"), std::errc::no_such_file_or_directory);
}

// A temporary file beside a target is always a new file: names taken by a
// planted link, a file or a folder are passed over, and nothing they point
// to is written.
TEST(PlatFile, TempBesideATargetIsNewAndPassesOverPlantedNames) {
  const fs::path dir = testenv::MakeTempDir("file");
  const fs::path target = dir / "out.kmz", victim = dir / "victim";
  std::ofstream(victim) << "keep";
  ASSERT_EQ(testenv::PlantTempLinks(target, victim), 200);
  const std::string stem = ".~out.kmz." + std::to_string(::getpid()) + ".";
  // The next free names hold a file and a folder of somebody else's.
  for (int n = 201; n <= 400; n += 2) {
    std::ofstream(dir / (stem + std::to_string(n) + ".tmp")) << "other";
    fs::create_directory(dir / (stem + std::to_string(n + 1) + ".tmp"));
  }
  plat::File f;
  fs::path made;
  ASSERT_FALSE(plat::CreateTempBeside(target, &f, &made));
  EXPECT_EQ(made.parent_path(), dir);
  EXPECT_EQ(made.filename().string().rfind(stem, 0), 0u) << made;
  EXPECT_FALSE(fs::is_symlink(made));
  EXPECT_TRUE(f.WriteAll("new", 3));
  EXPECT_TRUE(f.Close());
  EXPECT_EQ(ReadAll(made), "new");
  EXPECT_EQ(ReadAll(victim), "keep");
  // Every planted name still is what it was.
  int links = 0, others = 0;
  for (const auto& e : fs::directory_iterator(dir)) {
    if (e.path() == made || e.path() == victim) continue;
    if (fs::is_symlink(e.symlink_status()))
      ++links;
    else if (e.is_directory() || ReadAll(e.path()) == "other")
      ++others;
  }
  EXPECT_EQ(links, 200);
  EXPECT_EQ(others, 200);
  // A folder that does not exist: an error, no name.
  fs::path none;
  EXPECT_TRUE(plat::CreateTempBeside(dir / "missing" / "x", &f, &none));
  EXPECT_TRUE(none.empty());
}

// A writer that goes back to fill in a header and cuts off a failed tail,
// as the zip writer does; and what it reads about a source file.
TEST(PlatFile, SeekTruncateAndInfo) {
  const fs::path dir = testenv::MakeTempDir("file");
  const fs::path p = dir / "archive";
  plat::File f;
  ASSERT_FALSE(f.OpenWrite(p, plat::File::Create::kReplace));
  ASSERT_TRUE(f.WriteAll("headerBODYtail", 14));
  ASSERT_TRUE(f.Seek(0));
  ASSERT_TRUE(f.WriteAll("HEADER", 6));
  ASSERT_TRUE(f.Truncate(10));
  ASSERT_TRUE(f.Seek(10));
  ASSERT_TRUE(f.WriteAll("!", 1));
  plat::FileInfo info;
  ASSERT_TRUE(f.Info(&info));
  EXPECT_EQ(info.size, 11u);
  EXPECT_TRUE(info.regular);
  EXPECT_TRUE(info.ownerWritable);
  EXPECT_GT(info.modified, 0);
  EXPECT_GT(info.created, 0);
  ASSERT_TRUE(f.Close());
  EXPECT_EQ(ReadAll(p), "HEADERBODY!");

  fs::permissions(p, fs::perms::owner_write, fs::perm_options::remove);
  ASSERT_FALSE(f.OpenRead(p));
  ASSERT_TRUE(f.Info(&info));
  EXPECT_FALSE(info.ownerWritable);
  ASSERT_FALSE(f.OpenRead(dir));
  ASSERT_TRUE(f.Info(&info));
  EXPECT_FALSE(info.regular);
}

// A path the user chose may be a link: the writer follows it when asked.
TEST(PlatFile, WritingThroughALinkOnlyWhenAsked) {
  const fs::path dir = testenv::MakeTempDir("file");
  std::ofstream(dir / "real") << "old";
  fs::create_symlink(dir / "real", dir / "chosen");
  plat::File f;
  EXPECT_TRUE(f.OpenWrite(dir / "chosen", plat::File::Create::kReplace));
  ASSERT_FALSE(f.OpenWrite(dir / "chosen", plat::File::Create::kReplace, 0644, true));
  ASSERT_TRUE(f.WriteAll("new", 3));
  ASSERT_TRUE(f.Close());
  EXPECT_EQ(ReadAll(dir / "real"), "new");
}

// A name a user or a project gives is read only when it is a regular file;
// a pipe with no writer, a folder or a device is refused at once, with what
// it was, and a link to a regular file is read through.
TEST(PlatFile, OpenRegularReadRefusesAnythingElseWithoutWaiting) {
  const fs::path dir = testenv::MakeTempDir("file");
  std::ofstream(dir / "photo.jpg") << "jpeg";
  fs::create_symlink(dir / "photo.jpg", dir / "link.jpg");
  ASSERT_EQ(::mkfifo((dir / "fifo.jpg").c_str(), 0600), 0);
  fs::create_directory(dir / "folder.jpg");
  fs::create_symlink(dir / "fifo.jpg", dir / "tofifo.jpg");

  struct Case {
    const char* name;
    std::errc error;  // errc{} for none
    plat::FileKind kind;
  };
  const Case cases[] = {
      {"photo.jpg", std::errc{}, plat::FileKind::kRegular},
      {"link.jpg", std::errc{}, plat::FileKind::kRegular},
      {"fifo.jpg", std::errc::invalid_seek, plat::FileKind::kPipe},
      {"tofifo.jpg", std::errc::invalid_seek, plat::FileKind::kPipe},
      {"folder.jpg", std::errc::is_a_directory, plat::FileKind::kFolder},
      {"missing.jpg", std::errc::no_such_file_or_directory, plat::FileKind::kMissing},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    plat::File f;
    plat::FileKind kind = plat::FileKind::kOther;
    const std::error_code ec = plat::OpenRegularRead(dir / c.name, &f, &kind);
    EXPECT_EQ(kind, c.kind);
    if (c.error == std::errc{}) {
      ASSERT_FALSE(ec) << ec.message();
      char buf[8];
      EXPECT_EQ(f.Read(buf, sizeof buf), 4);
    } else {
      EXPECT_EQ(ec, c.error);
      EXPECT_FALSE(f.IsOpen());
    }
  }
  plat::File dev;
  plat::FileKind kind = plat::FileKind::kOther;
  EXPECT_EQ(plat::OpenRegularRead("/dev/null", &dev, &kind), std::errc::no_such_device);
  EXPECT_EQ(kind, plat::FileKind::kDevice);
}
