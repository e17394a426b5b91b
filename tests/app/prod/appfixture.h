#pragma once
// Fixtures of the tests that drive the whole program: its one Qt application
// kept alive between tests, the program object, and the project it leaves
// open closed after each test.
#include <gtest/gtest.h>

#include <QtCore/QElapsedTimer>
#include <QtCore/QTimer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>
#include <filesystem>
#include <functional>
#include <memory>

#include "app/prod/app.h"
#include "app/prod/frame/mainframe.h"
#include "app/prod/qtapp.h"
#include "app/prod/shelltest.h"
#include "settings/notify.h"
#include "store/db/kdzlib.h"
#include "store/db/kdzobj.h"
#include "store/model/kdzmodel.h"
#include "store/project/prjmgr.h"
#include "utDM/filetime.h"

namespace apptest {

inline prjMgr_C& Mgr() {
  return prjMgr_C::g_GetPrjMgr();
}

// A category only the project that made it has: tells projects apart.
inline bool HasCategory(const char16_t* name) {
  kdzLib_C* lib = Mgr().GetObjLib();
  if (!lib) return false;
  for (kdzObj_S* o = kdzLib_C::FirstObj(lib, OBJ_TYPED); o; o = kdzLib_C::NextObj(o, lib)) {
    auto* t = static_cast<kdzTypeD_S*>(o);
    if (!t->IsDeleted() && t->fName && std::u16string(t->fName) == name) return true;
  }
  return false;
}

// A track of five logged points a minute apart in the open project, starting
// `hour` hours after 1 May 2008 10:00 UTC.
inline kdzLine_C* AddLoggedTrack(const char16_t* name, double lon0, int hour) {
  prjObjLib_S* prj = Mgr().GetPrjObjLib();
  kdzLine_C* line = prj->NewLine(nullptr, GetRouteRootType(), name);
  EXPECT_NE(line, nullptr);
  kdzWayPoint_C* last = nullptr;
  for (int i = 0; i < 5; ++i) {
    const uint64_t ft =
        kFileTimeUnixEpoch + (1209636000ull + 3600ull * uint64_t(hour) + 60ull * i) * 10000000ull;
    last = kdzLine_C::InsertWayPointWithLog(
        prj, line, 0, 0, GeoPt_S(lon0 + 0.01 * i, 47 + 0.005 * i, 400 + i), prj->globalMap, last,
        uint32_t(ft >> 32), uint32_t(ft), 5.0f);
  }
  prj->CalcBounds();
  return line;
}

// A trip as the window-fit tests show it: three logged points ten minutes
// and four degrees of longitude apart (a long distance), starting `hour`
// hours after 10 Jun 2024 06:13:20 UTC, with a colour of its own as a track
// read from the logger has.
inline kdzLine_C* AddLongTrip(const char16_t* name, int hour) {
  prjObjLib_S* prj = Mgr().GetPrjObjLib();
  kdzLine_C* line = prj->NewLine(nullptr, GetRouteRootType(), name);
  EXPECT_NE(line, nullptr);
  if (kdzVStyle_S* style = NewObjStyle(prj, line)) {
    uint8_t r = 0, g = 0, b = 0, a = 0;
    GetTrackColor(hour, &r, &g, &b, &a);
    SetStyleFillColor(style, r, g, b, a);
  }
  kdzWayPoint_C* last = nullptr;
  const uint64_t start = kFileTimeUnixEpoch + (1718000000ull + 3600ull * hour) * 10000000ull;
  for (int i = 0; i < 3; ++i) {
    const uint64_t ft = start + 600ull * i * 10000000ull;
    last = kdzLine_C::InsertWayPointWithLog(prj, line, 0, 0, GeoPt_S(11.6 + 4.0 * i, 48.25, 510),
                                            prj->globalMap, last, uint32_t(ft >> 32), uint32_t(ft),
                                            5.0f);
  }
  line->SetTimes(uint32_t(start >> 32), uint32_t(start));
  prj->CalcBounds();
  return line;
}

// A path as Qt takes it.
inline QString Q(const std::filesystem::path& p) {
  return QString::fromStdString(p.string());
}

// The program not started yet: a test starts it itself once it has set up
// what the start reads.
class AppTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureQtApp();
    QApplication::setQuitOnLastWindowClosed(false);
  }
  void TearDown() override {
    app.reset();
    prjMgr_C::g_GetPrjMgr().CloseActivePrj();
  }
  // Starts the program as the user does, args after its name, and handles
  // what the start posted; false when the start ends the program.
  bool Start(QStringList args = {}) {
    args.prepend(QStringLiteral("ombrix"));
    app = std::make_unique<CrevAzudavaApp>();
    const bool ok = app->InitInstance(args);
    QApplication::processEvents();
    return ok;
  }
  // Closes the main window as the user does, which it must accept, and ends
  // the program.
  void Stop() {
    ASSERT_TRUE(app->MainFrame()->close());
    app->ExitInstance();
    app.reset();
  }
  // Closes the main window and ends the program, whatever the window says;
  // nothing when it is not running (for a TearDown).
  void Exit() {
    if (!app) return;
    app->MainFrame()->close();
    app->ExitInstance();
    app.reset();
  }
  CMainFrame* Frame() { return app->MainFrame(); }
  std::unique_ptr<CrevAzudavaApp> app;
};

// The program started for a fresh user whose answers the test scripts.
class RunningAppTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    ASSERT_TRUE(Start());
  }

  shelltest::FreshUser user;
  shelltest::ScriptedUser answers;
};

// Counts the hub's notices that a project is loaded while it lives.
class LoadNotices {
 public:
  LoadNotices()
      : m_hub(NotifySubscribe(
            [](int, int event, void*, void* count) {
              if (event == NTF_PRJ_LOADED) ++*static_cast<int*>(count);
            },
            &m_count)) {}
  ~LoadNotices() { NotifyUnsubscribe(m_hub); }
  LoadNotices(const LoadNotices&) = delete;
  LoadNotices& operator=(const LoadNotices&) = delete;
  int Count() const { return m_count; }

 private:
  int m_count = 0;
  int m_hub;
};

// Runs fn on the dialog of class T once it shows (its modal loop runs the
// check). A dialog that never shows fails the test, and whatever modal
// window is open then is closed so nothing hangs.
template <class T>
void WhenShown(std::function<void(T*)> fn, bool* ran) {
  auto* timer = new QTimer(qApp);
  auto clock = std::make_shared<QElapsedTimer>();
  clock->start();
  QObject::connect(timer, &QTimer::timeout, [=] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      T* d = qobject_cast<T*>(w);
      if (!d || !d->isVisible()) continue;
      timer->stop();
      timer->deleteLater();
      *ran = true;
      fn(d);
      return;
    }
    if (clock->elapsed() > 30000) {
      timer->stop();
      timer->deleteLater();
      ADD_FAILURE() << "the dialog did not show";
      if (QWidget* m = QApplication::activeModalWidget()) m->close();
    }
  });
  timer->start(10);
}

}  // namespace apptest
