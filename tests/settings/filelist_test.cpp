/*
 * Exercises folder listing, file operations and path helpers on a small real folder tree. SetUp
 * writes that tree before each fixture test, so a test may delete, rename or overwrite its files.
 * Listings go into a CFileInfoArray, either in the order of the walk or sorted by path or size.
 * The Shell functions return success and leave the reason for a failure in ShellLastError, which
 * has to be read before the next operation.
 */
#include "settings/filelist.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "common/testenv.h"
#include "utDM/utf.h"

namespace fs = std::filesystem;
using testenv::ReadFile;
using testenv::WriteFile;

namespace {

// The listing functions take UTF-16, while the file system paths here are narrow text that is read
// as UTF-8.
std::u16string U(const fs::path& p) {
  return FromUtf8(p.string());
}

// Shortens each path to the part below base. It cuts by length without comparing, so every entry
// must lie under base.
std::vector<std::u16string> Names(const CFileInfoArray& a, const fs::path& base) {
  std::vector<std::u16string> out;
  const std::u16string prefix = U(base) + u"/";
  for (const auto& e : a) out.push_back(e.path.substr(prefix.size()));
  return out;
}

class FileListTest : public testing::Test {
 protected:
  void SetUp() override {
    // Links in the temporary path are resolved, since a later test compares dir_ with the current
    // directory, which the system reports in resolved form.
    dir_ = fs::canonical(testenv::MakeTempDir("list"));
    // The sizes 300, 100 and 200 make the order by size differ from the order by name, and the
    // capitals in C.JPG show whether a pattern ignores case.
    WriteFile(dir_ / "b.jpg", std::string(300, 'b'));
    WriteFile(dir_ / "a.jpg", std::string(100, 'a'));
    WriteFile(dir_ / "notes.txt", "n");
    WriteFile(dir_ / "sub" / "C.JPG", std::string(200, 'c'));
  }
  fs::path dir_;
};

TEST_F(FileListTest, RecursiveListingBySize) {
  for (bool addFolders : {false, true}) {
    CFileInfoArray a;
    std::atomic<int> counter{0};
    // The pattern filters files only: "sub" is added although it does not match "*.jpg". A folder
    // has size 0 and therefore comes first in ascending size order.
    const int n = a.AddFolderFiles((U(dir_) + u"/").c_str(), u"*.jpg", true, FILEINFO_SIZE_ASC,
                                   addFolders, nullptr, &counter);
    if (!addFolders) {
      EXPECT_EQ(n, 3);
      EXPECT_EQ(Names(a, dir_), (std::vector<std::u16string>{u"a.jpg", u"sub/C.JPG", u"b.jpg"}));
    } else {
      EXPECT_EQ(n, 4);
      EXPECT_EQ(Names(a, dir_),
                (std::vector<std::u16string>{u"sub", u"a.jpg", u"sub/C.JPG", u"b.jpg"}));
      EXPECT_TRUE(a[0].IsFolder());
      EXPECT_EQ(a[0].size, 0u);
    }
    // Folders count as entries, both in the return value and in the shared counter.
    EXPECT_EQ(counter.load(), n);
    for (const auto& e : a) EXPECT_EQ(e.userValue, 0);
  }
}

TEST_F(FileListTest, AppendOrderPutsSubFoldersBeforeParentFiles) {
  CFileInfoArray a;
  // No trailing "/" is needed; "*.*" matches names without a dot too.
  EXPECT_EQ(a.AddFolderFiles(U(dir_).c_str(), u"*.*", true, 0, true), 5);
  // Order 0 sorts nothing afterwards: the folder entry comes first, then its contents, then the
  // files beside it by name.
  EXPECT_EQ(Names(a, dir_),
            (std::vector<std::u16string>{u"sub", u"sub/C.JPG", u"a.jpg", u"b.jpg", u"notes.txt"}));
  // Order does not depend on the file system's: the same listing again.
  CFileInfoArray b;
  b.AddFolderFiles(U(dir_).c_str(), u"*.*", true, 0, true);
  EXPECT_EQ(Names(b, dir_), Names(a, dir_));
}

TEST_F(FileListTest, NonRecursiveListingAndMissingFolder) {
  CFileInfoArray a;
  // Without recursion "sub" itself is still listed, but C.JPG inside it is not, which makes four
  // entries.
  EXPECT_EQ(a.AddFolderFiles(U(dir_).c_str(), u"*", false, FILEINFO_PATH_ASC, true), 4);
  EXPECT_EQ(Names(a, dir_),
            (std::vector<std::u16string>{u"a.jpg", u"b.jpg", u"notes.txt", u"sub"}));
  EXPECT_EQ(a.AddFolderFiles((U(dir_) + u"/none/").c_str(), u"*", true, 0, true), 0);
  // A missing folder adds nothing, and the entries from the call before stay, because a listing
  // adds to the array.
  EXPECT_EQ(a.GetSize(), 4);
}

TEST_F(FileListTest, AbortStopsAfterTheCurrentEntry) {
  WriteFile(dir_ / "0dir" / "d.jpg", "d");  // the first entry
  std::atomic<int> abortFlag{1};
  std::atomic<int> counter{0};
  CFileInfoArray a;
  // The flag is set before the call, yet one entry arrives: the walk looks at it only after adding
  // an entry. It then stops before going into the folder, so d.jpg is not listed.
  EXPECT_EQ(a.AddFolderFiles(U(dir_).c_str(), u"*", true, 0, true, &abortFlag, &counter), 1);
  EXPECT_EQ(Names(a, dir_), (std::vector<std::u16string>{u"0dir"}));
  EXPECT_EQ(counter.load(), 1);
}

TEST(FileInfoArray, SortedInsertion) {
  // Sorting needs only path and size, so these entries stand for no file on disk.
  auto item = [](const char16_t* p, uint64_t size) {
    CFileInfo f;
    f.path = p;
    f.size = size;
    return f;
  };
  CFileInfoArray byPath;
  byPath.AddSorted(item(u"/x/apple", 1), FILEINFO_PATH_ASC);
  // AddSorted returns the index where the entry went. Paths compare by character code, and "B"
  // (66) lies before "a" (97).
  EXPECT_EQ(byPath.AddSorted(item(u"/x/Banana", 2), FILEINFO_PATH_ASC), 0);  // upper case first
  EXPECT_EQ(byPath.AddSorted(item(u"/x/cherry", 3), FILEINFO_PATH_ASC), 2);
  CFileInfoArray desc;
  desc.AddSorted(item(u"/x/apple", 1), FILEINFO_PATH_DESC);
  EXPECT_EQ(desc.AddSorted(item(u"/x/Banana", 2), FILEINFO_PATH_DESC), 1);

  CFileInfoArray bySize;
  bySize.AddSorted(item(u"a", 5), FILEINFO_SIZE_ASC);
  bySize.AddSorted(item(u"b", 1), FILEINFO_SIZE_ASC);
  EXPECT_EQ(bySize.AddSorted(item(u"c", 5), FILEINFO_SIZE_ASC), 1);  // before the equal one
  EXPECT_EQ(bySize[2].path, u"a");
  CFileInfoArray bySizeDesc;
  bySizeDesc.AddSorted(item(u"a", 5), FILEINFO_SIZE_DESC);
  EXPECT_EQ(bySizeDesc.AddSorted(item(u"b", 9), FILEINFO_SIZE_DESC), 0);
  EXPECT_EQ(bySizeDesc.AddSorted(item(u"c", 1), FILEINFO_SIZE_DESC), 2);
  // By size, 7 would belong at index 1, between 9 and 5; the unknown order puts it at the end
  // instead.
  EXPECT_EQ(bySizeDesc.AddSorted(item(u"d", 7), 99), 3);  // unknown order appends
}

TEST_F(FileListTest, FileInfoFromPathAndParts) {
  CFileInfo f;
  EXPECT_FALSE(f.SetFromPath((U(dir_) + u"/none.jpg").c_str(), 7));
  EXPECT_EQ(f.attributes, -1);
  // A path with a trailing slash names a folder and is refused. The same object is filled again
  // below, so a failure must not spoil later use.
  EXPECT_FALSE(f.SetFromPath((U(dir_) + u"/sub/").c_str(), 7));
  ASSERT_TRUE(f.SetFromPath((U(dir_) + u"/b.jpg").c_str(), 7));
  EXPECT_EQ(f.userValue, 7);
  EXPECT_EQ(f.size, 300u);
  EXPECT_FALSE(f.IsFolder());
  EXPECT_EQ(f.GetDrivePart(), u"");
  // The folder keeps its closing slash and the extension its dot, so that folder, name and
  // extension joined give the path again.
  EXPECT_EQ(f.GetFolderPart(), U(dir_) + u"/");
  EXPECT_EQ(f.GetNamePart(), u"b");
  EXPECT_EQ(f.GetExtPart(), u".jpg");

  // The extension starts at the last dot after the last slash: the dot in "/a.b/c" belongs to the
  // folder, and ".bashrc" is all extension with an empty name.
  const struct {
    const char16_t *path, *folder, *name, *ext;
  } cases[] = {
      {u"/a.b/c", u"/a.b/", u"c", u""},
      {u"/p/x.tar.gz", u"/p/", u"x.tar", u".gz"},
      {u"/p/.bashrc", u"/p/", u"", u".bashrc"},
      {u"plain", u"", u"plain", u""},
  };
  for (const auto& c : cases) {
    CFileInfo g;
    g.path = c.path;
    EXPECT_EQ(g.GetFolderPart(), c.folder);
    EXPECT_EQ(g.GetNamePart(), c.name);
    EXPECT_EQ(g.GetExtPart(), c.ext);
  }
}

TEST_F(FileListTest, ShellFileOperationsRefuseFolders) {
  const std::u16string sub = U(dir_ / "sub");
  EXPECT_FALSE(ShellDeleteFile(sub.c_str()));
  EXPECT_EQ(ShellLastError(), SHELL_ERR_FOLDER_SOURCE);
  EXPECT_FALSE(ShellCopyFile(sub.c_str(), U(dir_ / "x").c_str()));
  EXPECT_EQ(ShellLastError(), SHELL_ERR_FOLDER_SOURCE);
  EXPECT_FALSE(ShellRenameFile(sub.c_str(), U(dir_ / "x").c_str()));
  EXPECT_EQ(ShellLastError(), SHELL_ERR_FOLDER_SOURCE);
  EXPECT_TRUE(fs::exists(dir_ / "sub" / "C.JPG"));
  // 1 stands for a folder and 2 for a file. A path with "*" gives 0 although a.jpg and b.jpg would
  // match it, as no file has that very name.
  EXPECT_EQ(GetPathMatchKind(sub.c_str()), 1);
  EXPECT_EQ(GetPathMatchKind(U(dir_ / "a.jpg").c_str()), 2);
  EXPECT_EQ(GetPathMatchKind(U(dir_ / "*.jpg").c_str()), 0);

  // Deleting a folder takes its contents along, and success resets the last error to 0.
  EXPECT_TRUE(ShellDeleteFolder(sub.c_str()));
  EXPECT_EQ(ShellLastError(), 0);
  EXPECT_FALSE(fs::exists(dir_ / "sub"));
}

TEST_F(FileListTest, ShellOperationsTakeNamesLiterally) {
  WriteFile(dir_ / "*.jpg", "star");
  EXPECT_TRUE(ShellDeleteFile(U(dir_ / "*.jpg").c_str()));
  EXPECT_TRUE(fs::exists(dir_ / "a.jpg"));
  EXPECT_TRUE(fs::exists(dir_ / "b.jpg"));
  // Read as a pattern, "?.jpg" would match a.jpg and b.jpg; as a plain name it matches nothing,
  // hence ENOENT.
  EXPECT_FALSE(ShellDeleteFile(U(dir_ / "?.jpg").c_str()));
  EXPECT_EQ(ShellLastError(), ENOENT);
  EXPECT_TRUE(fs::exists(dir_ / "a.jpg"));
}

TEST_F(FileListTest, ShellCopyMoveRename) {
  // Copying replaces an existing target: b.jpg shrinks from 300 to 100 bytes. Renaming onto an
  // existing file is refused below with EEXIST.
  EXPECT_TRUE(ShellCopyFile(U(dir_ / "a.jpg").c_str(), U(dir_ / "b.jpg").c_str()));
  EXPECT_EQ(ReadFile(dir_ / "b.jpg"), std::string(100, 'a'));
  EXPECT_TRUE(ShellRenameFile(U(dir_ / "b.jpg").c_str(), U(dir_ / "renamed.jpg").c_str()));
  EXPECT_FALSE(ShellRenameFile(U(dir_ / "renamed.jpg").c_str(), U(dir_ / "a.jpg").c_str()));
  EXPECT_EQ(ShellLastError(), EEXIST);
  EXPECT_TRUE(ShellCopyFolder(U(dir_ / "sub").c_str(), U(dir_ / "copy").c_str()));
  EXPECT_TRUE(ShellMoveFolder(U(dir_ / "copy").c_str(), U(dir_ / "moved").c_str()));
  EXPECT_EQ(ReadFile(dir_ / "moved" / "C.JPG"), std::string(200, 'c'));
  EXPECT_FALSE(fs::exists(dir_ / "copy"));

  // Common Linux file systems allow 255 bytes for one name, so 300 characters are too long.
  const std::u16string tooLong = U(dir_) + u"/" + std::u16string(300, u'n');
  EXPECT_FALSE(ShellCopyFile(U(dir_ / "a.jpg").c_str(), tooLong.c_str()));
  EXPECT_EQ(ShellLastError(), ENAMETOOLONG);
}

TEST_F(FileListTest, DeletingTheCurrentDirectoryMovesToItsParent) {
  const fs::path before = fs::current_path();
  fs::current_path(dir_ / "sub");
  EXPECT_TRUE(ShellDeleteFolder(U(dir_ / "sub").c_str()));
  EXPECT_EQ(fs::current_path(), dir_);
  // The current directory belongs to the whole process, so it is put back for the tests that
  // follow.
  fs::current_path(before);
}

TEST(PathHelpers, TrailingSlashAndFolderPath) {
  // Mode 0 adds a slash unless one is there or the text is empty. Mode 1 removes a single slash,
  // so "/a/b//" keeps one.
  const struct {
    const char16_t* in;
    int mode;
    const char16_t* out;
  } cases[] = {
      {u"/a/b", 0, u"/a/b/"}, {u"/a/b/", 0, u"/a/b/"}, {u"", 0, u""}, {u"/a/b//", 1, u"/a/b/"},
      {u"/a/b/", 1, u"/a/b"}, {u"/a/b", 1, u"/a/b"},   {u"", 1, u""},
  };
  for (const auto& c : cases) {
    std::u16string s = c.in;
    SetTrailingSlash(s, c.mode);
    EXPECT_EQ(s, c.out);
    WStr_C w = WStr_C::FromW(c.in);
    SetTrailingSlash(w, c.mode);
    EXPECT_EQ(std::u16string(w.c_str()), c.out);
    // The WStr_C overload has to update the stored length together with the text.
    EXPECT_EQ(w.length, static_cast<int>(s.size()));
  }
  WStr_C p = WStr_C::FromW(u"/work/");
  EXPECT_EQ(std::u16string(MakeFolderPath(p, u"prj")), u"/work/prj/");
}

TEST_F(FileListTest, ExistenceChecks) {
  // Each check accepts only its own kind: a folder is no existing file and a file is no existing
  // folder. A null path counts as not existing.
  EXPECT_TRUE(CheckFileExists(U(dir_ / "a.jpg").c_str()));
  EXPECT_FALSE(CheckFileExists(U(dir_ / "sub").c_str()));
  EXPECT_TRUE(CheckFolderExists(WStr_C::FromW(U(dir_ / "sub").c_str())));
  EXPECT_FALSE(CheckFolderExists(U(dir_ / "a.jpg").c_str()));
  EXPECT_FALSE(CheckFileExists(static_cast<const char16_t*>(nullptr)));
}

}  // namespace
