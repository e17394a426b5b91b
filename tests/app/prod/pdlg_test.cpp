#include "app/prod/frame/pdlg.h"

#include <gtest/gtest.h>

#include <QtCore/QEvent>
#include <QtCore/QPointer>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QLabel>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <functional>
#include <memory>
#include <vector>

#include "app/prod/frame/shellui.h"
#include "app/prod/qtapp.h"

namespace {

using std::chrono::milliseconds;
using namespace std::chrono_literals;

// A clock the test moves by hand; delayed calls run when their time passes.
class FakeClock : public PDlgClock_V {
 public:
  milliseconds Now() override { return m_now; }
  void RunLater(milliseconds delay, QObject* ctx, std::function<void()> fn) override {
    m_pending.push_back({m_now + delay, QPointer<QObject>(ctx), std::move(fn)});
  }
  void Advance(milliseconds d) {
    m_now += d;
    for (size_t i = 0; i < m_pending.size();) {
      if (m_pending[i].at <= m_now) {
        Pending p = std::move(m_pending[i]);
        m_pending.erase(m_pending.begin() + static_cast<long>(i));
        if (p.ctx) p.fn();
      } else {
        ++i;
      }
    }
  }

 private:
  struct Pending {
    milliseconds at;
    QPointer<QObject> ctx;
    std::function<void()> fn;
  };
  milliseconds m_now{1'000'000};
  std::vector<Pending> m_pending;
};

class PDlgTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureQtApp();
    PDlgSetClock(&clock);
  }
  void TearDown() override {
    // A dialog whose command ended waits on this clock for its last second:
    // it goes now, so no later test finds it still on screen.
    clock.Advance(std::chrono::seconds(2));
    PDlgSetClock(nullptr);
    FlushDeletes();
  }
  static void FlushDeletes() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  // The steps every command takes before its work.
  static void Begin(PDlgRunner_S& r, const QString& title) {
    r.SetTitle(title);
    r.SetButtonText(QStringLiteral("Cancel"));
    r.SetText(1, title);
    r.SetProgress(100, 0);
    r.StartShow();
  }

  // A progress callback as the commands write it.
  static bool Progress(PDlgRunner_S& r, int pos, const QString& text) {
    if (r.CancelRequested()) return false;
    r.SetText(2, text);
    r.SetProgress(r.m_nRange, pos);
    return true;
  }

  // Runs the command's work for a duration in 100 ms steps; returns the
  // time from the start at which the dialog first was on screen (-1: never).
  milliseconds Work(PDlgRunner_S& r, milliseconds total, milliseconds start = 0ms) {
    milliseconds shownAt{-1};
    for (milliseconds t = start + 100ms; t <= total; t += 100ms) {
      clock.Advance(100ms);
      EXPECT_TRUE(Progress(r, static_cast<int>(t.count() * 100 / total.count()),
                           QStringLiteral("item %1").arg(t.count())));
      if (shownAt < 0ms && r.m_pDlg->HasWindow()) {
        shownAt = t;
        EXPECT_TRUE(r.m_pDlg->isVisible());
      }
    }
    return shownAt;
  }

  FakeClock clock;
};

TEST_F(PDlgTest, ShortCommandNeverShowsTheDialogAndFreesItAtOnce) {
  PDlgRunner_S r;
  QPointer<CPDlg> dlg = r.m_pDlg;
  Begin(r, QStringLiteral("Add Photos..."));
  EXPECT_EQ(Work(r, 100ms), -1ms);
  EXPECT_FALSE(dlg->isVisible());
  r.Finish();
  EXPECT_TRUE(dlg.isNull());
  r.Finish();  // a second Finish (and the destructor) find nothing to free
  EXPECT_EQ(r.m_pDlg, nullptr);
}

TEST_F(PDlgTest, LongCommandShowsAtHalfSecondAndLingersOneSecond) {
  auto r = std::make_unique<PDlgRunner_S>();
  QPointer<CPDlg> dlg = r->m_pDlg;
  Begin(*r, QStringLiteral("Generating KMZ file..."));
  EXPECT_EQ(Work(*r, 3000ms), 500ms);
  r->SetText(2, QStringLiteral("last item"));
  r->SetProgress(100, 100);
  r.reset();  // Finish, through the record's end, returns at once

  ASSERT_FALSE(dlg.isNull());
  EXPECT_TRUE(dlg->isVisible());
  EXPECT_EQ(dlg->m_wndLine2->text(), QStringLiteral("last item"));
  EXPECT_EQ(dlg->m_wndProgress->value(), 100);
  clock.Advance(900ms);
  FlushDeletes();
  ASSERT_FALSE(dlg.isNull());
  EXPECT_TRUE(dlg->isVisible());
  clock.Advance(100ms);
  FlushDeletes();
  EXPECT_TRUE(dlg.isNull());
}

TEST_F(PDlgTest, CancelButtonMakesTheNextProgressCallReturnFalse) {
  PDlgRunner_S r;
  Begin(r, QStringLiteral("Connecting to GPS module..."));
  Work(r, 600ms);
  ASSERT_TRUE(r.m_pDlg->HasWindow());
  r.SetButtonText(QStringLiteral("Stopping..."));

  // The click arrives while the command runs and is delivered by its next
  // progress call.
  QMetaObject::invokeMethod(r.m_pDlg->m_btnCancel, "click", Qt::QueuedConnection);
  clock.Advance(100ms);
  EXPECT_TRUE(Progress(r, 70, QStringLiteral("item")));
  clock.Advance(100ms);
  EXPECT_FALSE(Progress(r, 80, QStringLiteral("item")));
  EXPECT_TRUE(r.m_pDlg->HasWindow());  // the dialog stays open
  EXPECT_EQ(r.m_pDlg->m_btnCancel->text(), QStringLiteral("Stopping..."));
}

// Escape, the close box and the button all ask the command to stop: the
// next progress call answers false, the dialog stays up showing the command's
// last state until the command finishes, then lingers its second and goes.
TEST_F(PDlgTest, EscapeAndTheCloseBoxCancelAsTheButtonDoes) {
  struct Case {
    const char* what;
    std::function<void(CPDlg*)> ask;
  };
  const Case cases[] = {
      {"Escape",
       [](CPDlg* dlg) {
         QCoreApplication::postEvent(
             dlg, new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
       }},
      // The window's close, as the close box asks it.
      {"close box",
       [](CPDlg* dlg) { QMetaObject::invokeMethod(dlg, "close", Qt::QueuedConnection); }},
      {"button",
       [](CPDlg* dlg) {
         QMetaObject::invokeMethod(dlg->m_btnCancel, "click", Qt::QueuedConnection);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = std::make_unique<PDlgRunner_S>();
    QPointer<CPDlg> dlg = r->m_pDlg;
    Begin(*r, QStringLiteral("Writing GPS info into photos..."));
    Work(*r, 600ms);
    ASSERT_TRUE(dlg->HasWindow());
    c.ask(dlg);
    clock.Advance(100ms);
    EXPECT_TRUE(Progress(*r, 70, QStringLiteral("item")));  // delivers the request
    EXPECT_TRUE(r->CancelRequested());
    clock.Advance(100ms);
    EXPECT_FALSE(Progress(*r, 80, QStringLiteral("item")));
    EXPECT_TRUE(dlg->HasWindow()) << "closed before the command stopped";
    EXPECT_TRUE(dlg->isVisible());
    r.reset();
    clock.Advance(1000ms);
    FlushDeletes();
    EXPECT_TRUE(dlg.isNull());
  }
}

TEST_F(PDlgTest, EndBeforeTheDialogIsDueKeepsItHidden) {
  PDlgRunner_S r;
  QPointer<CPDlg> dlg = r.m_pDlg;
  Begin(r, QStringLiteral("Connecting to GPS module..."));
  Work(r, 200ms);
  r.End();
  EXPECT_EQ(dlg->m_bBusy, 0);
  Work(r, 2000ms, 200ms);
  EXPECT_FALSE(dlg->isVisible());
  r.Finish();
  EXPECT_TRUE(dlg.isNull());
}

TEST_F(PDlgTest, EveryProgressWindowHasTheMessageBoxCaptionAndItsTitleInLineOne) {
  struct Case {
    const char* line1;  // null: the command sets none
    const char* shown;
  };
  const Case cases[] = {{"Clearing GPS log...", "Clear"}, {"Step one", "Step"}, {nullptr, "Clear"}};
  for (const Case& c : cases) {
    PDlgRunner_S r;
    r.SetTitle(QStringLiteral("Clearing GPS log..."));
    if (c.line1) r.SetText(1, QString::fromUtf8(c.line1));
    r.StartShow();
    Work(r, 600ms);
    ASSERT_TRUE(r.m_pDlg->HasWindow());
    EXPECT_EQ(r.m_pDlg->windowTitle(), QString::fromUtf16(kAppTitle));
    EXPECT_TRUE(r.m_pDlg->m_wndLine1->text().startsWith(QString::fromUtf8(c.shown)))
        << r.m_pDlg->m_wndLine1->text().toStdString();
  }
}

// Counts the paint events of one window.
class PaintCounter : public QObject {
 public:
  int paints = 0;

 protected:
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint) ++paints;
    return false;
  }
};

TEST_F(PDlgTest, PaintedWhenItAppearsAndWhileTheCommandWaitsWithoutReporting) {
  PDlgRunner_S r;
  PaintCounter counter;
  r.m_pDlg->installEventFilter(&counter);
  Begin(r, QStringLiteral("Clearing GPS log..."));
  clock.Advance(600ms);
  // The command waits for its device and reports nothing: the wait lets the
  // dialog appear, and it is drawn before the command goes on.
  r.KeepPainting();
  ASSERT_TRUE(r.m_pDlg->HasWindow());
  EXPECT_GE(counter.paints, 1);
  EXPECT_TRUE(r.m_pDlg->m_wndLine1->text().startsWith(QStringLiteral("Clear")));
  // Whatever needs drawing during the wait is drawn at its next turn.
  for (int i = 0; i < 3; ++i) {
    const int before = counter.paints;
    r.m_pDlg->update();
    clock.Advance(40ms);
    r.KeepPainting();
    EXPECT_GT(counter.paints, before) << i;
  }
  r.Finish();
  clock.Advance(1100ms);
}

struct RangeCase {
  int range, pos, barMax, barValue;
};

TEST_F(PDlgTest, BarTakesTheWholeRange) {
  // Ranges of 16 bits and more must not wrap (70000 would become 4464).
  const RangeCase cases[] = {{70000, 35000, 70000, 35000},
                             {65536, 65535, 65536, 65535},
                             {100, 150, 100, 100},
                             {100, -5, 100, 0},
                             {0, 0, 1, 0}};
  PDlgRunner_S r;
  r.StartShow();
  Work(r, 600ms);
  ASSERT_TRUE(r.m_pDlg->HasWindow());
  for (const auto& c : cases) {
    r.SetProgress(c.range, c.pos);
    EXPECT_EQ(r.m_nRange, c.range);
    EXPECT_EQ(r.m_pDlg->m_wndProgress->maximum(), c.barMax) << c.range;
    EXPECT_EQ(r.m_pDlg->m_wndProgress->value(), c.barValue) << c.range;
  }
}

TEST_F(PDlgTest, OnlyLinesOneAndTwoExist) {
  PDlgRunner_S r;
  r.SetText(1, QStringLiteral("one"));
  r.SetText(2, QStringLiteral("two"));
  r.SetText(3, QStringLiteral("three"));
  r.SetText(0, QStringLiteral("zero"));
  EXPECT_EQ(r.m_pDlg->m_strLine1, QStringLiteral("one"));
  EXPECT_EQ(r.m_pDlg->m_strLine2, QStringLiteral("two"));
}

// File names in the lines show as they are: markup in a name is not read.
TEST_F(PDlgTest, LinesShowFileNamesAsPlainText) {
  PDlgRunner_S r;
  Begin(r, QStringLiteral("Packing <h1>Big</h1>.jpg"));
  Work(r, 1000ms);
  ASSERT_TRUE(r.m_pDlg->HasWindow());
  r.SetText(2, QStringLiteral("<b>bold</b> & <i>x</i>.jpg"));
  for (QLabel* label : r.m_pDlg->findChildren<QLabel*>())
    EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
  r.End();
}

}  // namespace
