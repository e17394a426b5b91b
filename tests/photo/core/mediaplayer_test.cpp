// The player pages: their status texts (what is a command, what it
// carries), their bytes, the addresses of media files in them, their names
// in turn and their folders.
#include "photo/core/mediaplayer.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "common/testenv.h"
#include "photomgr_fixture.h"

namespace {

TEST(MediaStatusTest, ReadsReportsAndRefusesTheRest) {
  using S = MediaStatus_E;
  // The cases fit a text split at '#' with empty parts dropped, so doubled or trailing marks do no
  // harm. updateMediaInfo needs exactly two values after it: "#a#b#c" has one too many, and a
  // sound without a size has one too few. Play, stop and pause share one result and tolerate an
  // extra part, while "Cmd" fails because case matters.
  const struct {
    const char* text;
    S result;
    const char* size;
    const char* duration;
  } cases[] = {
      {"cmd#updateMediaInfo#640 x 480#00:12", S::kMediaInfo, "640 x 480", "00:12"},
      {"##cmd###updateMediaInfo##640 x 480#01:02:03#", S::kMediaInfo, "640 x 480", "01:02:03"},
      {"cmd#updateMediaInfo##00:12", S::kNotCommand, "", ""},  // a sound: no size
      {"cmd#updateMediaInfo#640 x 480#", S::kNotCommand, "", ""},
      {"cmd#updateMediaInfo#a#b#c", S::kNotCommand, "", ""},
      {"cmd#ntPlayEvent", S::kPlayEvent, "", ""},
      {"cmd#ntStopEvent#x", S::kPlayEvent, "", ""},
      {"cmd#ntPauseEvent", S::kPlayEvent, "", ""},
      {"Cmd#ntPlayEvent", S::kNotCommand, "", ""},
      {"cmd#somethingElse", S::kNotCommand, "", ""},
      {"cmd", S::kNotCommand, "", ""},
      {"", S::kNotCommand, "", ""},
      {"###", S::kNotCommand, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Both start empty, so a refused text must leave them without a value.
    QString size, duration;
    EXPECT_EQ(ParseMediaStatus(QString::fromUtf8(c.text), &size, &duration), c.result);
    EXPECT_EQ(size, QString::fromUtf8(c.size));
    EXPECT_EQ(duration, QString::fromUtf8(c.duration));
  }
}

}  // namespace

namespace {

namespace fs = std::filesystem;

fs::path GoldenDir() {
  return fs::path(OMBRIX_SOURCE_DIR) / "tests" / "photo" / "golden";
}

// Compares with the golden file; OMBRIX_UPDATE_GOLDEN=1 rewrites it instead.
void ExpectGolden(const fs::path& file, const std::string& golden) {
  const fs::path want = GoldenDir() / golden;
  const std::string got = testenv::ReadFile(file);
  // Any value counts, even an empty one, since only the variable's presence is tested. Nothing is
  // compared in such a run.
  if (std::getenv("OMBRIX_UPDATE_GOLDEN")) {
    testenv::WriteFile(want, got);
    return;
  }
  // A failed ASSERT leaves only this helper, so the caller's loop still goes on to its next page.
  ASSERT_TRUE(fs::exists(want)) << want;
  EXPECT_EQ(got, testenv::ReadFile(want)) << "differs from " << want;
}

// The path passes through MediaFileUrl first, as the page builder takes an address and not a file
// path. The message is fixed so that the golden bytes stay the same.
std::u16string Page(MediaPage_E kind, const char* path) {
  return BuildMediaPage(kind, MediaFileUrl(QString::fromUtf8(path)),
                        u"This type of file cannot be played here.");
}

// The search resumes one character after each hit, so overlapping matches count too: "aa" is found
// twice in "aaa".
size_t Count(const std::u16string& text, const std::u16string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::u16string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(MediaPageTest, PagesMatchTheirGoldenBytes) {
  const struct {
    MediaPage_E kind;
    const char* media;
    const char* golden;
  } cases[] = {
      {MediaPage_E::kEmpty, "", "mediaPlayerInit.htm"},
      {MediaPage_E::kMediaPlayer, "/media/trip/a b #1.avi", "MediaPlayerTemp.htm"},
      {MediaPage_E::kQuickTime, "/media/trip/it's.mov", "QuickTimePlayerTemp.htm"},
  };
  const fs::path dir = testenv::MakeTempDir("mediapages");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.golden);
    const fs::path out = dir / c.golden;
    ASSERT_TRUE(WriteMediaPageFile(out.u16string(), Page(c.kind, c.media)));
    const std::string bytes = testenv::ReadFile(out);
    // UTF-16 little-endian behind its mark, lines ending in a bare line feed.
    ASSERT_GE(bytes.size(), 4u);
    // The length is given because the literal holds a zero byte, at which a plain C string would
    // end. The four bytes are the mark and '<' as one UTF-16 unit.
    EXPECT_EQ(bytes.substr(0, 4), std::string("\xFF\xFE<\0", 4));
    EXPECT_EQ(bytes.find(std::string("\r\0", 2)), std::string::npos);
    ExpectGolden(out, c.golden);
  }
}

TEST(MediaPageTest, AddressesSurviveAndNothingOfThemEndsTheScript) {
  // The address stands inside a single-quoted script string, so a quote, backslash or semicolon
  // must arrive percent-encoded. Slashes stay as separators, yet "</script>" cannot survive
  // because its angle brackets become %3C and %3E. A percent sign is encoded itself (100% gives
  // 100%25), and é gives one escape for each of its two UTF-8 bytes.
  const struct {
    const char* path;
    const char16_t* literal;
  } cases[] = {
      {"/m/a b.avi", u"'file:///m/a%20b.avi'"},
      {"/m/#1?.avi", u"'file:///m/%231%3F.avi'"},
      {"/m/100%.avi", u"'file:///m/100%25.avi'"},
      {"/m/it's.avi", u"'file:///m/it%27s.avi'"},
      {"/m/</script>/x.avi", u"'file:///m/%3C/script%3E/x.avi'"},
      {"/m/a\\b'; alert(1); '.avi", u"'file:///m/a%5Cb%27%3B%20alert%281%29%3B%20%27.avi'"},
      {"/m/\xc3\xa9t\xc3\xa9.avi", u"'file:///m/%C3%A9t%C3%A9.avi'"},
  };
  // The page of a harmless name sets how many closing script tags belong there; a path that
  // slipped one in would raise the count.
  const std::u16string plain = Page(MediaPage_E::kMediaPlayer, "/m/x.avi");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const std::u16string player = Page(MediaPage_E::kMediaPlayer, c.path);
    // The closing tag right after the semicolon shows that the literal is the whole assigned
    // value.
    EXPECT_NE(player.find(u"\tPlayer.URL = " + std::u16string(c.literal) + u";</script>"),
              std::u16string::npos);
    EXPECT_EQ(Count(player, u"</script>"), Count(plain, u"</script>"));
    const std::u16string qt = Page(MediaPage_E::kQuickTime, c.path);
    EXPECT_NE(qt.find(u"QT_WriteOBJECT(" + std::u16string(c.literal) + u", '100%'"),
              std::u16string::npos);
  }
}

TEST(MediaPageTest, EachKindTakesItsFiveNamesInTurn) {
  // The counters outlive a single test, so they are reset here for a known start and again at the
  // end for whatever runs next.
  ResetMediaPageCounters();
  std::vector<std::u16string> names;
  // Six calls give the numbers 0 to 4 and then 0 again. The media player's counter then stands at
  // 1, which the last check of this test relies on after the other two kinds have taken their own
  // 0.
  for (int i = 0; i < 6; ++i) names.push_back(NextMediaPageName(MediaPage_E::kMediaPlayer));
  EXPECT_EQ(names.front(), u"MediaPlayerTemp0.htm");
  EXPECT_EQ(names[4], u"MediaPlayerTemp4.htm");
  EXPECT_EQ(names[5], names[0]);
  // The other kinds count on their own.
  EXPECT_EQ(NextMediaPageName(MediaPage_E::kEmpty), u"mediaPlayerInit0.htm");
  EXPECT_EQ(NextMediaPageName(MediaPage_E::kQuickTime), u"QuickTimePlayerTemp0.htm");
  EXPECT_EQ(NextMediaPageName(MediaPage_E::kMediaPlayer), u"MediaPlayerTemp1.htm");
  ResetMediaPageCounters();
}

TEST(MediaPageTest, PageThatCannotBeWrittenSaysWhy) {
  const fs::path dir = testenv::MakeTempDir("mediapages");
  int error = 0;
  EXPECT_FALSE(WriteMediaPageFile((dir / "missing" / "p.htm").u16string(), u"x", &error));
  EXPECT_EQ(error, ENOENT);
  // A folder already holding the page's name must make the write fail as well.
  fs::create_directory(dir / "taken.htm");
  EXPECT_FALSE(WriteMediaPageFile((dir / "taken.htm").u16string(), u"x", &error));
  EXPECT_NE(error, 0);
}

// Gives these cases the fixture's prj, whose active project they need open at the start.
struct MediaPageFolderTest : photomgrtest::PhotoMgrTest {};

TEST_F(MediaPageFolderTest, QuickTimeBesideItsScriptTheOthersInTheProject) {
  // The expected folders end in a slash, so a page name can be appended directly.
  const std::u16string project = prj.GetActivePrjFolder().generic_u16string() + u"/";
  EXPECT_EQ(MediaPageFolder(MediaPage_E::kEmpty), project);
  EXPECT_EQ(MediaPageFolder(MediaPage_E::kMediaPlayer), project);
  EXPECT_EQ(MediaPageFolder(MediaPage_E::kQuickTime),
            prj.GetProgramFolder().generic_u16string() + u"/");
  // With no project open the media player's folder is empty, not the one of the project just
  // closed.
  prj.CloseActivePrj();
  EXPECT_EQ(MediaPageFolder(MediaPage_E::kMediaPlayer), u"");
}

}  // namespace
