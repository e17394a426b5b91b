// Read Log, Clear Log and Config GPS run from the main frame's commands as a
// user runs them, offscreen, against the logger simulator (the loggersim
// tool on a pseudo-terminal) that a fake sysfs names as a CP210x bridge.
// A scripted user answers the hint box, the track picker, the configuration
// dialog and every message box, so nothing waits for a person.
#include <gtest/gtest.h>

#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QThread>
#include <QtCore/QTimer>
#include <QtGui/QAction>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "app/prod/app.h"
#include "app/prod/appfixture.h"
#include "app/prod/document/mydoc.h"
#include "app/prod/frame/mainframe.h"
#include "app/prod/frame/pdlg.h"
#include "app/prod/framecommand.h"
#include "app/prod/joins/loggerjoin.h"
#include "app/prod/joins/mapjoin.h"
#include "app/prod/logreadfixture.h"
#include "app/prod/qtapp.h"
#include "app/prod/shelltest.h"
#include "logger/core/gpslink.h"
#include "logger/core/loggerclock.h"
#include "logger/gpsconfigdlg.h"
#include "logger/selecttrackdlg.h"
#include "map/mainmapview.h"
#include "map/mapviewwnd.h"
#include "plat/portscan.h"
#include "settings/notify.h"
#include "settings/options.h"
#include "store/command/prjcmdobj.h"
#include "store/db/kdzlib.h"
#include "store/model/kdzmodel.h"
#include "store/project/prjmgr.h"

namespace fs = std::filesystem;

namespace {

// Three tracks of one day (gaps of two and three hours), the second with a
// push-to-log point.
const char kThreeTracks[] =
    "mask 0x2003F\n"
    "repeat 10 5 t=1718000000 lat=48.1 lon=11.5 ele=500 speed=4\n"
    "repeat 4 5 t=1718007245 lat=48.2 lon=11.6 ele=510 speed=4\n"
    "point t=1718007265 lat=48.25 lon=11.6 ele=510 push=1\n"
    "repeat 5 5 t=1718007270 lat=48.3 lon=11.6 ele=510 speed=4\n"
    "repeat 10 5 t=1718018000 lat=48.4 lon=11.7 ele=520 speed=4\n";

using apptest::Q;
using namespace logreadtest;

struct LogReadListener {
  LogReadListener() { id = NotifySubscribe(&LogReadListener::On, this); }
  ~LogReadListener() { NotifyUnsubscribe(id); }
  static void On(int, int event, void* data, void* user) {
    if (event != NTF_LOG_READ) return;
    auto* self = static_cast<LogReadListener*>(user);
    ++self->count;
    self->value = data ? *static_cast<int*>(data) : -1;
  }
  int id = 0, count = 0, value = -1;
};

class ReadLogFromFrame : public apptest::AppTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::is_regular_file(kSimulator)) << "build the loggersim_cli target first";
    AppTest::SetUp();
    SetDefaultLoggerClock(&clock);
    ASSERT_TRUE(Start());
    SetSeparateTrackMinute(60);
    SetLoggerPhotoBinder([this] { ++binds; });
  }
  void TearDown() override {
    SetLoggerPhotoBinder(nullptr);
    Exit();
    AppTest::TearDown();
    SetDefaultLoggerClock(nullptr);
  }
  void Run(int id) { apptest::RunCommand(app->MainFrame(), id); }
  int Live(const char* table) {
    const fs::path db = prjMgr_C::g_GetPrjMgr().GetActivePrjFolder() / "qmuser.poi";
    prjMgr_C::g_GetPrjMgr().GetObjLib()->GetDB()->Commit();
    std::string out;
    testenv::Run(
        {"sqlite3", db.string(), std::string("SELECT COUNT(*) FROM ") + table + " WHERE fZero=0;"},
        &out);
    return std::atoi(out.c_str());
  }

  shelltest::FreshUser user;
  shelltest::ScriptedUser answers;
  ScaledLoggerClock_C clock{kSpeedup};
  LogReadListener listener;
  int binds = 0;
};

TEST_F(ReadLogFromFrame, KeepsTheTickedTracksAndTheSavedProjectHoldsThem) {
  Simulator sim(kThreeTracks);
  ASSERT_FALSE(sim.Path().empty());
  FakeBridge bridge(sim.Path());
  ModalUser person;
  person.On(HintOk);
  QStringList names;
  person.On([&](QDialog* dlg) {
    auto* picker = qobject_cast<CSelectTrackDlg*>(dlg);
    if (!picker) return false;
    for (int r = 0; r < picker->Grid()->rowCount(); ++r)
      names << picker->Grid()->item(r, CSelTrackGridListWnd::kColName)->text();
    picker->Grid()->SetRowChecked(0, false);  // the first track is not wanted
    picker->OkButton()->click();
    return true;
  });
  app->MainFrame()->SelectLowerPage(3);
  ASSERT_FALSE(app->Document()->IsModified());
  HurriedClock hurried;
  PDlgClock_V* old = PDlgSetClock(&hurried);

  Run(ID_READ_LOG);
  PDlgSetClock(old);

  EXPECT_EQ(person.seen, (std::vector<QString>{"XMessageBox", "CSelectTrackDlg"}));
  // The progress dialog was on screen while the log came in.
  EXPECT_FALSE(person.progressLines.filter("Retrieve log data").isEmpty())
      << person.progressLines.join("|").toStdString();
  ASSERT_EQ(names.size(), 3);
  EXPECT_TRUE(answers.messages.empty()) << answers.LastMessage().toStdString();
  EXPECT_EQ(listener.count, 1);
  EXPECT_EQ(listener.value, 0);
  EXPECT_EQ(binds, 1);
  EXPECT_TRUE(app->Document()->IsModified());
  EXPECT_EQ(app->MainFrame()->m_wndLowerTabs->currentIndex(), 0);
  EXPECT_EQ(GetGPSPortPath(), bridge.Node());

  // The project saved now holds exactly the two kept tracks, their 20
  // points and the push point's place mark.
  ASSERT_EQ(prjMgr_C::g_GetPrjMgr().SaveActivePrj(), 0);
  const fs::path saved = prjMgr_C::g_GetPrjMgr().GetSavedPrjFolder() / "qmuser.poi";
  std::string out;
  ASSERT_EQ(
      testenv::Run(
          {"sqlite3", saved.string(), "SELECT fName FROM Line WHERE fZero=0 ORDER BY fID;"}, &out),
      0);
  EXPECT_EQ(QString::fromStdString(out).split('\n', Qt::SkipEmptyParts),
            (QStringList{names[1], names[2]}));
  ASSERT_EQ(testenv::Run({"sqlite3", saved.string(),
                          "SELECT (SELECT COUNT(*) FROM WP WHERE fZero=0), (SELECT COUNT(*) FROM "
                          "POI WHERE fZero=0), (SELECT COUNT(*) FROM VP WHERE fZero=0);"},
                         &out),
            0);
  EXPECT_EQ(out, "20|1|1\n");
}

TEST_F(ReadLogFromFrame, CancelInThePickerLeavesTheProjectAsItWas) {
  Simulator sim(kThreeTracks);
  FakeBridge bridge(sim.Path());
  ModalUser person;
  person.On(HintOk);
  person.On([](QDialog* dlg) {
    if (!qobject_cast<CSelectTrackDlg*>(dlg)) return false;
    dlg->reject();
    return true;
  });
  Run(ID_READ_LOG);
  EXPECT_EQ(listener.count, 0);
  EXPECT_EQ(binds, 0);
  EXPECT_FALSE(app->Document()->IsModified());
  EXPECT_EQ(Live("Line"), 0);
  EXPECT_EQ(Live("WP"), 0);
  EXPECT_EQ(Live("POI"), 0);
  EXPECT_EQ(Live("VP"), 0);
}

TEST_F(ReadLogFromFrame, ClearLogYesErasesNoLeaves) {
  Simulator sim(kThreeTracks);
  FakeBridge bridge(sim.Path());
  ModalUser person;
  person.On(HintOk);
  int pickers = 0;
  person.On([&](QDialog* dlg) {
    if (!qobject_cast<CSelectTrackDlg*>(dlg)) return false;
    ++pickers;
    dlg->reject();
    return true;
  });
  // No: the log is still there for Read Log.
  answers.Answer(kIdNo);
  Run(ID_CLEAR_LOG);
  ASSERT_EQ(answers.messages.size(), 1u);
  EXPECT_EQ(answers.messages[0], "Are you sure you want to clear all data?");
  Run(ID_READ_LOG);
  EXPECT_EQ(pickers, 1);

  // Yes: erased, and Read Log finds nothing.
  answers.Answer(kIdYes);
  Run(ID_CLEAR_LOG);
  ASSERT_EQ(answers.messages.size(), 3u);
  EXPECT_EQ(answers.messages[2], "Data log storage is empty now!");
  EXPECT_EQ(answers.types[2] & 0xF0, kMbIconInformation);
  Run(ID_READ_LOG);
  EXPECT_EQ(pickers, 1);
  EXPECT_EQ(answers.LastMessage(), "No data in device.");
  EXPECT_EQ(answers.types.back() & 0xF0, kMbIconError);
}

// The link's clock as seen by a progress window's painting: it counts the
// milliseconds the link sleeps on the GUI thread while a progress window is
// on screen (the link waits for the logger there, in slices) and the most
// of them that pass between two of the window's paints. It asks the window
// to paint again every 10 ms, as a window that is covered and uncovered
// would. What the link asks to sleep does not change with the machine's
// load: a wait that paints between its slices shows a slice or two between
// paints however slow the machine, a frozen wait the whole of it.
class PaintsInWaits : public QObject, public LoggerClock_I {
 public:
  explicit PaintsInWaits(LoggerClock_I& clock) : m_clock(clock) {
    qApp->installEventFilter(this);
    m_timer.setInterval(10);
    QObject::connect(&m_timer, &QTimer::timeout, [] {
      if (CPDlg* dlg = Shown()) dlg->update();
    });
    m_timer.start();
  }
  ~PaintsInWaits() override { qApp->removeEventFilter(this); }
  int64_t NowMs() override { return m_clock.NowMs(); }
  void SleepMs(int64_t ms) override {
    if (QThread::currentThread() == qApp->thread() && Shown()) {
      asleep += ms;
      m_unpainted += ms;
      longestUnpainted = std::max(longestUnpainted, m_unpainted);
    }
    m_clock.SleepMs(ms);
  }

  int paints = 0;
  int64_t asleep = 0;            // slept while a progress window was up
  int64_t longestUnpainted = 0;  // the most of it slept between two paints

 protected:
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() == QEvent::Paint && qobject_cast<CPDlg*>(o)) {
      ++paints;
      m_unpainted = 0;
    }
    return false;
  }

 private:
  static CPDlg* Shown() {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* dlg = qobject_cast<CPDlg*>(w); dlg && dlg->isVisible()) return dlg;
    return nullptr;
  }

  LoggerClock_I& m_clock;
  QTimer m_timer;
  int64_t m_unpainted = 0;
};

TEST_F(ReadLogFromFrame, ClearLogsProgressWindowKeepsPaintingWhileTheLoggerErases) {
  Simulator sim(kThreeTracks);
  FakeBridge bridge(sim.Path());
  ModalUser person;
  answers.Answer(kIdYes);
  HurriedClock hurried;
  PDlgClock_V* old = PDlgSetClock(&hurried);
  // The link's pauses in real time: the erase waits whole seconds for the
  // logger, with no progress to report.
  clock.SetSpeedup(1);
  PaintsInWaits paints(clock);
  SetDefaultLoggerClock(&paints);
  Run(ID_CLEAR_LOG);
  SetDefaultLoggerClock(&clock);
  PDlgSetClock(old);
  ASSERT_EQ(answers.LastMessage(), "Data log storage is empty now!");
  // The erase waited for the logger with its window up: at least the second
  // after the erase is sent.
  ASSERT_GE(paints.asleep, 1000);
  ASSERT_GE(paints.paints, 10);
  // A wait that does not paint sleeps its whole 1000 ms unpainted; one that
  // paints between its slices of 25 ms, a slice or two.
  EXPECT_LE(paints.longestUnpainted, 200)
      << paints.paints << " paints in " << paints.asleep << " ms asleep";
}

TEST_F(ReadLogFromFrame, SilentLoggerIsReportedNotAwaited) {
  Simulator sim(kThreeTracks, {QStringLiteral("--silent")});
  FakeBridge bridge(sim.Path());
  ModalUser person;
  person.On(HintOk);
  Run(ID_READ_LOG);
  EXPECT_EQ(answers.LastMessage(), "Switch is not turned on or incompatible GPS device!");
  EXPECT_EQ(listener.count, 0);
}

TEST_F(ReadLogFromFrame, ConfigGpsShowsAndWritesTheLoggersSettings) {
  Simulator sim(kThreeTracks);
  FakeBridge bridge(sim.Path());
  ModalUser person;
  QString interval;
  int round = 0;
  person.On([&](QDialog* dlg) {
    auto* cfg = qobject_cast<CGPSConfigDlg*>(dlg);
    if (!cfg) return false;
    EXPECT_TRUE(cfg->StatusRead());
    interval = cfg->findChild<QLabel*>(QStringLiteral("1302"))->text();
    if (round++ == 0) {
      cfg->findChild<QCheckBox*>(QStringLiteral("1185"))->setChecked(true);
      cfg->findChild<QLineEdit*>(QStringLiteral("1180"))->setText(QStringLiteral("17"));
      cfg->findChild<QRadioButton*>(QStringLiteral("1298"))->click();
      cfg->findChild<QPushButton*>(QStringLiteral("1299"))->click();  // Apply
      EXPECT_TRUE(cfg->isVisible());
      EXPECT_EQ(cfg->findChild<QLabel*>(QStringLiteral("1302"))->text(), "17");
      cfg->findChild<QPushButton*>(QStringLiteral("1"))->click();  // OK
    } else {
      EXPECT_TRUE(cfg->findChild<QRadioButton*>(QStringLiteral("1298"))->isChecked());
      cfg->reject();
    }
    return true;
  });
  Run(ID_CONFIG_GPS);
  EXPECT_EQ(interval, "5");
  // Opened again: the logger reports what was written.
  Run(ID_CONFIG_GPS);
  EXPECT_EQ(interval, "17");
  EXPECT_TRUE(answers.messages.empty()) << answers.LastMessage().toStdString();
}

}  // namespace

namespace {

// The first run a newcomer follows in the README: the simulator started with
// the README's own command line (real time, no speed-up), File > Config
// GPS... > Manual setting with the pseudo-terminal it prints, then File >
// Read Log..., every question answered as the README says.
class FirstRunFromReadme : public apptest::AppTest {
 protected:
  // The README's simulator command, run from the source folder.
  static QStringList ReadmeSimulatorCommand() {
    QFile readme(QStringLiteral(OMBRIX_SOURCE_DIR "/README.md"));
    if (!readme.open(QIODevice::ReadOnly)) return {};
    const QString prefix = QStringLiteral("build/tools/loggersim/loggersim ");
    for (const QString& line : QString::fromUtf8(readme.readAll()).split(u'\n')) {
      if (!line.startsWith(prefix)) continue;
      QStringList words = line.split(u' ', Qt::SkipEmptyParts);
      words[0].replace(0, 6, QStringLiteral(OMBRIX_BINARY_DIR "/"));
      return words;
    }
    return {};
  }

  void SetUp() override {
    AppTest::SetUp();
    // No serial bridge on this machine as far as the scan can tell.
    SetPortScanRoots(
        {testenv::MakeTempDir("sysfs").string(), testenv::MakeTempDir("dev").string()});
    ASSERT_TRUE(Start());
  }
  void TearDown() override {
    SetPortScanRoots({});
    Exit();
    AppTest::TearDown();
  }
  void Run(int id) { apptest::RunCommand(app->MainFrame(), id); }

  shelltest::FreshUser user;
  shelltest::ScriptedUser answers;
};

TEST_F(FirstRunFromReadme, ReadLogStoresTheSampleDaysTracks) {
  const QStringList command = ReadmeSimulatorCommand();
  ASSERT_FALSE(command.isEmpty()) << "README names no loggersim command";
  ASSERT_TRUE(fs::is_regular_file(command[0].toStdString())) << command[0].toStdString();
  QProcess sim;
  sim.setWorkingDirectory(QStringLiteral(OMBRIX_SOURCE_DIR));
  sim.start(command[0], command.mid(1));
  ASSERT_TRUE(sim.waitForStarted(20000) && sim.waitForReadyRead(20000));
  const QString pty = QString::fromLocal8Bit(sim.readLine()).trimmed();
  ASSERT_TRUE(pty.startsWith(QStringLiteral("/dev/"))) << pty.toStdString();

  ModalUser person;
  person.On(HintOk);
  bool connected = false;
  person.On([&](QDialog* dlg) {
    auto* cfg = qobject_cast<CGPSConfigDlg*>(dlg);
    if (!cfg) return false;
    // Manual setting, the printed path, Connect..., OK.
    cfg->findChild<QRadioButton*>(QStringLiteral("1177"))->click();
    cfg->findChild<QComboBox*>(QStringLiteral("1178"))->setEditText(pty);
    cfg->findChild<QPushButton*>(QStringLiteral("1221"))->click();
    connected = cfg->StatusRead();
    cfg->findChild<QPushButton*>(QStringLiteral("1"))->click();
    return true;
  });
  int listed = 0;
  person.On([&](QDialog* dlg) {
    auto* picker = qobject_cast<CSelectTrackDlg*>(dlg);
    if (!picker) return false;
    listed = picker->Grid()->rowCount();
    picker->OkButton()->click();
    return true;
  });

  Run(ID_CONFIG_GPS);
  // The automatic scan found no logger and said so, once.
  ASSERT_EQ(answers.messages.size(), 1u);
  EXPECT_EQ(answers.types[0] & 0xF0, kMbIconError);
  EXPECT_TRUE(connected);
  EXPECT_FALSE(GetGPSAutoScan());
  EXPECT_EQ(QString::fromStdString(GetGPSPortPath()), pty);

  Run(ID_READ_LOG);
  EXPECT_EQ(person.seen, (std::vector<QString>{"CGPSConfigDlg", "XMessageBox", "CSelectTrackDlg"}));
  EXPECT_EQ(answers.messages.size(), 1u) << answers.LastMessage().toStdString();
  EXPECT_EQ(listed, 3);
  EXPECT_EQ(app->Document()->GetTitle(), QStringLiteral("Untitled*"));

  // Saved: the project in the workspace holds the three tracks.
  answers.ChooseFile(testenv::MakeTempDir("out") / "Untitled.qmm");
  app->Document()->OnFileSave();
  const fs::path saved = prjMgr_C::g_GetPrjMgr().GetSavedPrjFolder() / "qmuser.poi";
  std::string out;
  ASSERT_EQ(
      testenv::Run({"sqlite3", saved.string(), "SELECT COUNT(*) FROM Line WHERE fZero=0;"}, &out),
      0);
  EXPECT_EQ(out, "3\n");

  sim.closeWriteChannel();
  EXPECT_TRUE(sim.waitForFinished(20000));
}

}  // namespace

namespace {

// The Track Editor tab as a person sees it: the tab brought to the front
// and the view's window captured.
QImage TrackEditorShot(CMainFrame* frame) {
  CMapViewWnd* wnd = GetMainMapWnd();
  if (!wnd) return QImage();
  frame->m_wndUpperTabs->setCurrentWidget(wnd);
  QApplication::processEvents();
  return wnd->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

int CountColour(const QImage& img, QRgb colour) {
  int n = 0;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) n += img.pixel(x, y) == colour;
  return n;
}

QRgb TrackColour(int n) {
  uint8_t r = 0, g = 0, b = 0, a = 0;
  GetTrackColor(n, &r, &g, &b, &a);
  return qRgb(r, g, b);
}

}  // namespace

TEST_F(ReadLogFromFrame, TrackEditorShowsTheTracksReadAndOpenedAgain) {
  Simulator sim(kThreeTracks);
  ASSERT_FALSE(sim.Path().empty());
  FakeBridge bridge(sim.Path());
  ModalUser person;
  person.On(HintOk);
  person.On([&](QDialog* dlg) {
    auto* picker = qobject_cast<CSelectTrackDlg*>(dlg);
    if (!picker) return false;
    picker->OkButton()->click();
    return true;
  });
  app->MainFrame()->resize(1100, 800);
  HurriedClock hurried;
  PDlgClock_V* old = PDlgSetClock(&hurried);
  Run(ID_READ_LOG);
  PDlgSetClock(old);
  ASSERT_EQ(Live("Line"), 3);

  const QImage shot = TrackEditorShot(app->MainFrame());
  ASSERT_FALSE(shot.isNull());
  for (int n = 0; n < 3; ++n) EXPECT_GT(CountColour(shot, TrackColour(n)), 0) << "track " << n;

  // Saved as a package and opened again: the tab shows the same tracks.
  const fs::path package = user.documents / "three.qmm";
  prjCmdObj_C& cmd = prjCmdObj_C::g_GetPrjCmdObj();
  ASSERT_EQ(prjMgr_C::g_GetPrjMgr().SaveActivePrj(), 0);
  app->Document()->SetModifiedFlag(false);
  ASSERT_TRUE(cmd.ExportPrj(app->Document()->GetPathName(), Q(package)))
      << answers.LastMessage().toStdString() << " " << answers.messages.size();
  ASSERT_TRUE(cmd.NewPrj(QStringLiteral("Blank"), QString()));
  EXPECT_EQ(CountColour(TrackEditorShot(app->MainFrame()), TrackColour(0)), 0);
  // The package is named like the saved project "three": replacing it is
  // asked first.
  answers.Answer(kIdYes);
  const QString imported = cmd.ImportPrj(Q(package));
  ASSERT_FALSE(imported.isEmpty());
  ASSERT_TRUE(cmd.OpenPrj(imported));
  const QImage again = TrackEditorShot(app->MainFrame());
  for (int n = 0; n < 3; ++n) EXPECT_GT(CountColour(again, TrackColour(n)), 0) << "track " << n;
}
