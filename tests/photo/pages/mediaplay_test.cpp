// The media list's player in the browser engine, over clips that ffmpeg
// makes for the test: the size and duration a video reports, a sound that
// reports none, file names that must not break the page, the page that
// cannot be written, and an item played again after the empty player.
#include <QtCore/QElapsedTimer>
#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtCore/QUrl>
#include <QtWebEngineCore/QWebEngineFullScreenRequest>
#include <QtWebEngineCore/QWebEnginePage>
#include <QtWebEngineWidgets/QWebEngineView>
#include <QtWidgets/QToolButton>
#include <functional>

#include "common/pagejs.h"
#include "common/qtwait.h"
#include "common/testenv.h"
#include "pagesfixture.h"
#include "photo/core/mediaitem.h"
#include "photo/core/mediaplayer.h"
#include "photo/medialistdlg.h"
#include "photo/mediaplayerctrl.h"
#include "photo/photopropgrid.h"
#include "plat/xdgdirs.h"
#include "settings/notify.h"

namespace photopagestest {
namespace {

using testenv::WaitFor;

// The answer of a script in the player's page.
QVariant Ask(CMediaPlayerHtmlCtrl* player, const QString& script) {
  return testenv::Js(player->page(), script);
}

bool Ffmpeg(const QStringList& args) {
  QProcess p;
  p.start(QStringLiteral("ffmpeg"),
          QStringList{QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y")} + args);
  return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// The clips, made once: H.264/AAC 640 x 480 for 12 s in an MP4 container
// (named as the tests need), a 2 s one and a 2 s tone as WAV.
struct Clips {
  fs::path dir = testenv::MakeTempDir("mediaclips");
  fs::path longClip = dir / "long.mp4";
  fs::path shortClip = dir / "short.mp4";
  fs::path tone = dir / "tone.wav";
  bool made = false;
  Clips() {
    auto video = [](int seconds, const fs::path& out) {
      const QString d = QString::number(seconds);
      return Ffmpeg(
          {"-f",        "lavfi",   "-i",      "testsrc=size=640x480:rate=10:duration=" + d,
           "-f",        "lavfi",   "-i",      "sine=frequency=440:duration=" + d,
           "-c:v",      "libx264", "-preset", "ultrafast",
           "-pix_fmt",  "yuv420p", "-c:a",    "aac",
           "-shortest", "-f",      "mp4",     photofix::Q(out)});
    };
    made = video(12, longClip) && video(2, shortClip) &&
           Ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:duration=2", photofix::Q(tone)});
  }
};

struct MediaPlayTest : PagesTest {
  static inline Clips* clips = nullptr;
  static void SetUpTestSuite() {
    PagesTest::SetUpTestSuite();
    if (!clips && !QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty())
      clips = new Clips;
  }
  void SetUp() override {
    PagesTest::SetUp();
    if (!clips || !clips->made) GTEST_SKIP() << "ffmpeg (scripts/setup installs it) made no clips";
    page = std::make_unique<CMediaListDlg>();
    page->resize(640, 480);
    page->show();
  }
  void TearDown() override {
    page.reset();
    PagesTest::TearDown();
  }
  // A copy of a clip under a name of the test's, as a media item.
  CMediaItem* Media(const fs::path& clip, const fs::path& relative) {
    const fs::path to = pics / relative;
    fs::create_directories(to.parent_path());
    fs::copy_file(clip, to, fs::copy_options::overwrite_existing);
    return mgr.AddMedia(photofix::Q(to));
  }
  QString Size() { return page->PropGrid()->Value(2); }
  QString Duration() { return page->PropGrid()->Value(3); }
  bool Reported() {
    return WaitFor([&] { return !Size().isEmpty(); });
  }
  // The video element of the shown page has its file's data, without error.
  bool Loaded(const QString& id) {
    return WaitFor([&] {
      return Ask(page->Player(), QStringLiteral("(function(){var v=document.getElementById('%1');"
                                                "return !!v && !v.error && v.readyState >= 1;})()")
                                     .arg(id))
          .toBool();
    });
  }
  std::unique_ptr<CMediaListDlg> page;
};

TEST_F(MediaPlayTest, VideoReportsItsSizeAndDurationIntoTheProperties) {
  CMediaItem* clip = Media(clips->longClip, "clip.avi");
  ASSERT_NE(clip, nullptr);
  page->RefreshList(true);
  ASSERT_TRUE(Reported());
  EXPECT_EQ(Size(), "640 x 480");
  EXPECT_EQ(Duration(), "00:12");
  EXPECT_EQ(page->PropGrid()->Value(0), "clip.avi");
  // Its page lies in the project's working folder.
  const QString pageFile = QString::fromStdU16String(page->Player()->LastPageFile());
  EXPECT_TRUE(pageFile.startsWith(photofix::Q(prj.GetActivePrjFolder())));
  EXPECT_TRUE(pageFile.endsWith(QStringLiteral(".htm")));
  EXPECT_TRUE(pageFile.contains(QStringLiteral("/MediaPlayerTemp")));
  // The first start is paused, as the page wants.
  EXPECT_TRUE(WaitFor([&] {
    return Ask(page->Player(), "typeof Player === 'object' && Player.playState").toInt() == 2;
  }));
}

// The QuickTime files play on the QuickTime page and report the same.
TEST_F(MediaPlayTest, QuickTimeFilesReportTheirSizeAndDurationToo) {
  ASSERT_TRUE(xdg::SeedProgramFolder(prj.GetProgramFolder(), xdg::InstalledAssetsFolder()));
  for (const char* name : {"clip.mp4", "clip.MOV"}) {
    CMediaItem* clip = Media(clips->longClip, name);
    ASSERT_NE(clip, nullptr);
    page->SelectMedia(clip, true);
    EXPECT_TRUE(
        QString::fromStdU16String(page->Player()->LastPageFile()).contains("/QuickTimePlayerTemp"))
        << name;
    ASSERT_TRUE(Reported()) << name;
    EXPECT_EQ(Size(), "640 x 480") << name;
    EXPECT_EQ(Duration(), "00:12") << name;
    EXPECT_EQ(page->PropGrid()->Value(0), name);
    // The next item starts with empty values.
    page->SelectMedia(nullptr, true);
    ASSERT_EQ(Size(), "");
  }
}

TEST_F(MediaPlayTest, SoundLeavesSizeAndDurationEmpty) {
  CMediaItem* tone = Media(clips->tone, "tone.wav");
  ASSERT_NE(tone, nullptr);
  page->RefreshList(true);
  // It played and paused: its report has gone by, and changed nothing.
  ASSERT_TRUE(WaitFor([&] {
    return Ask(page->Player(), "typeof Player === 'object' && Player.playState").toInt() == 2;
  }));
  WaitFor([] { return false; }, 300);
  EXPECT_EQ(page->PropGrid()->Value(0), "tone.wav");
  EXPECT_EQ(Size(), "");
  EXPECT_EQ(Duration(), "");
}

TEST_F(MediaPlayTest, FileTheEngineCannotPlayGetsANote) {
  testenv::WriteFile(pics / "old.avi", std::string(4096, 'x'));
  CMediaItem* old = mgr.AddMedia(photofix::Q(pics / "old.avi"));
  ASSERT_NE(old, nullptr);
  page->SelectMedia(old, true);
  EXPECT_TRUE(WaitFor([&] {
    return Ask(page->Player(),
               "(function(){var n=document.getElementById('PlayerNote');"
               "return !!n && getComputedStyle(n).display === 'block';})()")
        .toBool();
  }));
  EXPECT_EQ(Ask(page->Player(), "document.getElementById('PlayerNote').textContent").toString(),
            "This type of file cannot be played here.");
  EXPECT_EQ(Size(), "");
}

TEST_F(MediaPlayTest, NamesThatBreakScriptsPlayUnharmed) {
  // The QuickTime page comes from the program folder, where each start
  // brings the installed "AC_QuickTime.js".
  ASSERT_TRUE(xdg::SeedProgramFolder(prj.GetProgramFolder(), xdg::InstalledAssetsFolder()));
  ASSERT_TRUE(fs::exists(prj.GetProgramFolder() / "AC_QuickTime.js"));

  CMediaItem* quote = Media(clips->shortClip, "it's.mp4");
  ASSERT_NE(quote, nullptr);
  page->SelectMedia(quote, true);
  const QString qtPage = QString::fromStdU16String(page->Player()->LastPageFile());
  EXPECT_TRUE(qtPage.startsWith(photofix::Q(prj.GetProgramFolder()) + "/QuickTimePlayerTemp"));
  ASSERT_TRUE(Loaded("QuickTimeVideo"));
  EXPECT_EQ(
      QUrl(Ask(page->Player(), "document.getElementById('QuickTimeVideo').currentSrc").toString())
          .toLocalFile(),
      quote->m_strPath);
  // It reports its size as every video does; the next item starts empty.
  ASSERT_TRUE(Reported());
  EXPECT_EQ(Size(), "640 x 480");

  // Folders "<" and "script>" make "</script>" of the path.
  CMediaItem* hash = Media(clips->shortClip, fs::path("<") / "script>" / "a #1.avi");
  ASSERT_NE(hash, nullptr);
  page->SelectMedia(hash, true);
  ASSERT_TRUE(Reported());
  EXPECT_EQ(Size(), "640 x 480");
  EXPECT_EQ(QUrl(Ask(page->Player(), "Player.URL").toString()).toLocalFile(), hash->m_strPath);
  // The page holds its own scripts only, all of them whole.
  EXPECT_EQ(Ask(page->Player(), "document.scripts.length").toInt(), 3);
  EXPECT_EQ(Ask(page->Player(), "typeof SetFullScreen").toString(), "function");
}

TEST_F(MediaPlayTest, AfterTheEmptyPlayerTheSameItemPlaysAgain) {
  CMediaItem* clip = Media(clips->shortClip, "clip.avi");
  ASSERT_NE(clip, nullptr);
  page->SelectMedia(clip, true);
  ASSERT_TRUE(Reported());
  page->SelectMedia(nullptr, true);
  EXPECT_EQ(Size(), "");
  EXPECT_TRUE(
      QString::fromStdU16String(page->Player()->LastPageFile()).contains("/mediaPlayerInit"));
  page->SelectMedia(clip, true);
  EXPECT_TRUE(
      QString::fromStdU16String(page->Player()->LastPageFile()).contains("/MediaPlayerTemp"));
  ASSERT_TRUE(Reported());
  EXPECT_EQ(Duration(), "00:02");
  // Emptied as a project closes, the page stops playing; the item plays
  // again when it comes back.
  page->ClearList();
  EXPECT_TRUE(CMediaPlayerHtmlCtrl::LastMediaPath().isEmpty());
  EXPECT_TRUE(
      QString::fromStdU16String(page->Player()->LastPageFile()).contains("/mediaPlayerInit"));
  page->RefreshList(true);
  ASSERT_TRUE(Reported());
}

TEST_F(MediaPlayTest, TimeShiftKeepsThePlayingItemAndItsSize) {
  CMediaItem* clip = Media(clips->shortClip, "clip.avi");
  ASSERT_NE(clip, nullptr);
  page->RefreshList(true);
  ASSERT_TRUE(Reported());
  const std::u16string shown = page->Player()->LastPageFile();
  const QString before = page->PropGrid()->Value(1);
  ASSERT_TRUE(mgr.ShiftTimesBy(0, 0, 2, 0, 0, nullptr, nullptr));
  NtfObjChange_S change{};
  change.subCode = OBJCHG_TIMES_SHIFTED;
  NotifyBroadcast(0, NTF_OBJS_CHANGED, &change);
  EXPECT_NE(page->PropGrid()->Value(1), before);
  EXPECT_EQ(page->PropGrid()->Value(1), clip->GetDateText() + " " + clip->GetTimeText());
  EXPECT_EQ(Size(), "640 x 480");
  EXPECT_EQ(page->Player()->LastPageFile(), shown);
}

TEST_F(MediaPlayTest, PageThatCannotBeWrittenIsReportedAndPlaysNothingElse) {
  CMediaItem* a = Media(clips->shortClip, "a.avi");
  CMediaItem* b = Media(clips->shortClip, "b.avi");
  ASSERT_TRUE(a && b);
  ResetMediaPageCounters();
  // Six pages: the sixth would take the first one's name, which a folder
  // now holds.
  page->SelectMedia(a, true);
  const fs::path first(page->Player()->LastPageFile());
  ASSERT_TRUE(Reported());
  for (int i = 0; i < kMediaPageNames - 1; ++i) NextMediaPageName(MediaPage_E::kMediaPlayer);
  fs::remove(first);
  fs::create_directory(first);
  page->SelectMedia(b, true);
  ASSERT_EQ(shell.messages.size(), 1u);
  EXPECT_EQ(shell.messages[0],
            "Failed to create file - " + photofix::Q(first.generic_string()) + "!");
  // The empty player stands in, not the page of the other item.
  const QString empty = QString::fromStdU16String(page->Player()->LastPageFile());
  EXPECT_TRUE(empty.contains("/mediaPlayerInit"));
  EXPECT_TRUE(WaitFor([&] { return page->Player()->url().toLocalFile() == empty; }))
      << page->Player()->url().toString().toStdString() << " " << empty.toStdString();
  EXPECT_TRUE(CMediaPlayerHtmlCtrl::LastMediaPath().isEmpty());
  // Asked again, once the name is free, the item plays.
  fs::remove(first);
  ResetMediaPageCounters();
  page->SelectMedia(a, true);
  page->SelectMedia(b, true);
  EXPECT_EQ(fs::path(page->Player()->LastPageFile()).filename(), "MediaPlayerTemp1.htm");
}

TEST_F(MediaPlayTest, FullScreenOnlyWhilePlayingOrPausedAndBackAfterwards) {
  CMediaItem* clip = Media(clips->shortClip, "clip.avi");
  ASSERT_NE(clip, nullptr);
  int requests = 0;
  QObject::connect(page->Player()->page(), &QWebEnginePage::fullScreenRequested,
                   [&](const QWebEngineFullScreenRequest& r) { requests += r.toggleOn() ? 1 : 0; });
  // Nothing loaded in the empty player: the page does not ask.
  page->SelectMedia(nullptr, true);
  ASSERT_TRUE(WaitFor([&] { return Ask(page->Player(), "typeof Player").toString() == "object"; }));
  page->OnFullScreen();
  WaitFor([] { return false; }, 800);
  EXPECT_EQ(requests, 0);

  page->SelectMedia(clip, true);
  ASSERT_TRUE(Reported());
  QWidget* home = page->Player()->parentWidget();
  // The user's click comes to the active window.
  page->activateWindow();
  WaitFor([&] { return page->isActiveWindow(); }, 2000);
  page->FullScreenButton()->click();
  ASSERT_TRUE(WaitFor([&] { return requests > 0; }));
  EXPECT_EQ(requests, 1);
  // The player fills the screen, and goes back to its place when full
  // screen ends.
  EXPECT_TRUE(WaitFor([&] { return page->Player()->isWindow(); }));
  EXPECT_TRUE(page->Player()->isFullScreen());
  page->Player()->page()->triggerAction(QWebEnginePage::ExitFullScreen);
  EXPECT_TRUE(WaitFor([&] { return !page->Player()->isWindow(); }));
  EXPECT_EQ(page->Player()->parentWidget(), home);
  EXPECT_TRUE(page->Player()->isVisible());
  EXPECT_GT(page->Player()->width(), 100);
}

TEST_F(MediaPlayTest, ClosingTheListWhileFullScreenIsAskedForOrShown) {
  CMediaItem* clip = Media(clips->shortClip, "clip.avi");
  ASSERT_NE(clip, nullptr);
  // Closed at once after the button, a moment later, and while full screen
  // is shown: the player's answers still on their way find nothing to
  // touch, and the program goes on.
  for (int wait : {0, 0, 30, 120, 400, 1500}) {
    page->SelectMedia(clip, true);
    ASSERT_TRUE(Reported());
    page->activateWindow();
    page->FullScreenButton()->click();
    if (wait) WaitFor([] { return false; }, wait);
    page.reset();
    WaitFor([] { return false; }, 50);
    page = std::make_unique<CMediaListDlg>();
    page->resize(640, 480);
    page->show();
    // The new list plays the item again.
    page->SelectMedia(nullptr, true);
  }
  page->SelectMedia(clip, true);
  EXPECT_TRUE(Reported());
}

TEST_F(MediaPlayTest, MediaListScreenshotWithItsPlayer) {
  CMediaItem* clip = Media(clips->longClip, "harbour.avi");
  CMediaItem* tone = Media(clips->tone, "interview.wav");
  ASSERT_TRUE(clip && tone);
  clip->m_pPlaceMark = UserPlaceMark(u"Harbour", 8.5, 47.5);
  page->resize(760, 520);
  page->SelectMedia(clip, true);
  page->RefreshList(true);
  ASSERT_TRUE(Reported());
  WaitFor([] { return false; }, 500);
  EXPECT_TRUE(page->grab().save(QString::fromStdString(testenv::ShotPath("medialist.png"))));
}

}  // namespace
}  // namespace photopagestest
