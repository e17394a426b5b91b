/*
 * Tests a message box by running it for real and answering it from inside its own blocking call.
 * Once a box is shown, ShowXMessageBox does not return until it ends, so RunBox first starts a
 * polling timer that finds the visible box and hands it to the test's callback. The callback
 * clicks buttons, sends keys or invokes the box's timer slots; afterwards the test checks the
 * returned bits and, in some tests, the value kept in the settings store.
 */
#include "app/prod/frame/xmessagebox.h"

#include <gtest/gtest.h>

#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QDialog>
#include <QtWidgets/QPushButton>
#include <functional>

#include "app/prod/qtapp.h"
#include "settings/langstring.h"
#include "settings/registry.h"
#include "widgets/msgbox.h"

namespace {

QDialog* FindBox() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->objectName() == QLatin1String("XMessageBox") && w->isVisible())
      return qobject_cast<QDialog*>(w);
  return nullptr;
}

// Returns null when the box has no button with that id; tests use this to check that a button is
// absent.
QPushButton* Button(QDialog* box, uint32_t id) {
  return box->findChild<QPushButton*>(QStringLiteral("xmb_button_%1").arg(id));
}

QCheckBox* Check(QDialog* box) {
  return box->findChild<QCheckBox*>(QStringLiteral("xmb_check_5555"));
}

void Key(QDialog* box, Qt::Key key) {
  QKeyEvent ev(QEvent::KeyPress, key, Qt::NoModifier);
  QApplication::sendEvent(box, &ev);
}

// Calls the slot by name instead of waiting for its timer, so counting down takes no real seconds.
// The name is looked up at run time and must match the slot's.
void Tick(QDialog* box, int n = 1) {
  for (int i = 0; i < n; ++i)
    QMetaObject::invokeMethod(box, "OnCountdownTimer", Qt::DirectConnection);
}

struct BoxRun {
  uint32_t result = 0;
  // Stays false when ShowXMessageBox returns without a box, which is how a remembered answer is
  // told from a click.
  bool shown = false;
};

// Calls ShowXMessageBox and, once the box is on screen, lets `act` work on
// it. A box still open after a few seconds is closed, so a fault fails the
// test instead of hanging the run.
BoxRun RunBox(const XMessageBoxParams_S* p, std::function<void(QDialog*)> act,
              const QString& caption = QStringLiteral("Connecting to GPS module..."),
              const QString& message = QStringLiteral("Please connect to data logger.")) {
  BoxRun run;
  bool acted = false;
  QTimer poll;
  poll.setInterval(1);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    QDialog* box = FindBox();
    // The poll goes on firing while the box is open. This check, with acted set before the call,
    // lets act run at most once.
    if (!box || acted) return;
    acted = true;
    run.shown = true;
    if (act) act(box);
  });
  QTimer watchdog;
  watchdog.setSingleShot(true);
  QObject::connect(&watchdog, &QTimer::timeout, [&] {
    if (QDialog* box = FindBox()) {
      ADD_FAILURE() << "the box was left open";
      box->done(0);
    }
  });
  // Both timers must be running before the call below blocks, since they fire from the box's event
  // loop. As locals they end on return, together with the variables their lambdas refer to.
  poll.start();
  watchdog.start(5000);
  run.result = ShowXMessageBox(caption, p, nullptr, message);
  return run;
}

// The answer stored for a module and line, or 0.
uint32_t Stored(const char16_t* module, int line) {
  CRegistry key;
  if (!key.OpenKey(XMessageBoxKeyPath(QString()).c_str())) return 0;
  CRegEntry& e = key.Entry(XMessageBoxValueName(module, line));
  return e.Exists() ? e.Number() : 0;
}

XMessageBoxParams_S Remembering(const char16_t* module, int line) {
  XMessageBoxParams_S p;
  p.callerModule = module;
  p.callerLine = line;
  return p;
}

class XMessageBoxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureQtApp();
    // Answers are remembered in the settings store, which outlives a test.
    CRegistry key;
    // Tests use fixed module names, so an answer left by an earlier run would suppress the box
    // they wait for.
    if (key.OpenKey(XMessageBoxKeyPath(QString()).c_str())) key.DeleteKey();
  }
};

TEST_F(XMessageBoxTest, TickedAnswerIsRememberedAndReturnedWithoutABox) {
  const auto p = Remembering(u".\\gpsCmdObj", 238);
  BoxRun first = RunBox(&p, [](QDialog* box) {
    Check(box)->click();
    Button(box, kXmbOK)->click();
  });
  EXPECT_TRUE(first.shown);
  EXPECT_EQ(first.result, kXmbOK | kXmbDontShowAgain);
  // 0x4000001 is the button, 1, plus the flag 0x4000000; the next call returns the stored number
  // unchanged.
  EXPECT_EQ(Stored(u".\\gpsCmdObj", 238), 0x4000001u);

  BoxRun second = RunBox(&p, nullptr);
  EXPECT_FALSE(second.shown);
  EXPECT_EQ(second.result, 0x4000001u);

  // Another line of the same module has no answer yet.
  const auto other = Remembering(u".\\gpsCmdObj", 239);
  EXPECT_TRUE(RunBox(&other, [](QDialog* box) { Button(box, kXmbOK)->click(); }).shown);
}

TEST_F(XMessageBoxTest, EscapeStoresNothingEvenWithTheBoxTicked) {
  const auto p = Remembering(u"escape.cpp", 10);
  // Both rounds use the same module and line, so a box in round 1 proves that round 0 left no
  // answer.
  for (int round = 0; round < 2; ++round) {
    BoxRun run = RunBox(&p, [](QDialog* box) {
      Check(box)->click();
      Key(box, Qt::Key_Escape);
    });
    EXPECT_TRUE(run.shown) << round;  // shown again the second time
    EXPECT_EQ(run.result, kXmbOK);
    EXPECT_EQ(Stored(u"escape.cpp", 10), 0u);
  }
}

TEST_F(XMessageBoxTest, UntickedAnswerIsNotRemembered) {
  const auto p = Remembering(u"plain.cpp", 5);
  EXPECT_EQ(RunBox(&p, [](QDialog* box) { Button(box, kXmbOK)->click(); }).result, kXmbOK);
  EXPECT_EQ(Stored(u"plain.cpp", 5), 0u);
  EXPECT_TRUE(RunBox(&p, [](QDialog* box) { Button(box, kXmbOK)->click(); }).shown);
}

TEST_F(XMessageBoxTest, StoredValueWithoutAnswerBitsIsIgnored) {
  {
    // The key has to be created here because SetUp deletes it. The stored 1 has the button bit but
    // not 0x4000000, so it does not count as a remembered answer.
    CRegistry key(kRegCreateKey);
    ASSERT_TRUE(key.OpenKey(XMessageBoxKeyPath(QString()).c_str()));
    key.Entry(XMessageBoxValueName(u"stale.cpp", 1)).SetNumber(1);
  }
  const auto p = Remembering(u"stale.cpp", 1);
  EXPECT_TRUE(RunBox(&p, [](QDialog* box) { Button(box, kXmbOK)->click(); }).shown);
}

struct CountdownCase {
  int seconds;
  bool ticked;
  // Expected return value, and the stored value too when ticked. 0x80000001 is button 1 with
  // 0x80000000 for a countdown that ran out; ticking adds 0x4000000 and gives 0x84000001.
  uint32_t result;
};

class XMessageBoxCountdownTest : public XMessageBoxTest,
                                 public ::testing::WithParamInterface<CountdownCase> {};

TEST_P(XMessageBoxCountdownTest, DefaultButtonCountsDownAndPressesItself) {
  const auto c = GetParam();
  auto p = Remembering(u"countdown.cpp", 100 + c.ticked);
  p.countdownSeconds = c.seconds;
  BoxRun run = RunBox(&p, [&](QDialog* box) {
    QPushButton* ok = Button(box, kXmbOK);
    EXPECT_EQ(ok->text(), QStringLiteral("OK"));
    if (c.ticked) Check(box)->setChecked(true);
    // The first tick shows 10, nine more lead to 1, and the eleventh presses the button. They run
    // inside one callback, so the real timer cannot slip in a tick between them. The case with
    // 5000 expects the same texts as the one with 10.
    Tick(box);
    EXPECT_EQ(ok->text(), QStringLiteral("OK = 10"));
    Tick(box, 9);
    EXPECT_EQ(ok->text(), QStringLiteral("OK = 1"));
    Tick(box);  // ends the box
  });
  EXPECT_EQ(run.result, c.result);
  EXPECT_EQ(Stored(u"countdown.cpp", 100 + c.ticked), c.ticked ? c.result : 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, XMessageBoxCountdownTest,
                         ::testing::Values(CountdownCase{10, false, 0x80000001u},
                                           CountdownCase{5000, true, 0x84000001u}));

TEST_F(XMessageBoxTest, ClickOnTheBoxStopsTheCountdown) {
  XMessageBoxParams_S p;
  p.countdownSeconds = 10;
  RunBox(&p, [](QDialog* box) {
    auto* timer = box->findChild<QTimer*>(QStringLiteral("xmb_countdown"));
    // A failed ASSERT leaves just the lambda, not the test; the box then stays open until the
    // watchdog ends it.
    ASSERT_TRUE(timer && timer->isActive());
    Tick(box, 2);
    EXPECT_EQ(Button(box, kXmbOK)->text(), QStringLiteral("OK = 9"));
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(2, 2), box->mapToGlobal(QPointF(2, 2)),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(box, &press);
    EXPECT_FALSE(timer->isActive());
    EXPECT_EQ(Button(box, kXmbOK)->text(), QStringLiteral("OK"));
    Button(box, kXmbOK)->click();
  });
}

TEST_F(XMessageBoxTest, AtMostFourCustomButtonsAndEscapeDoesNothing) {
  XMessageBoxParams_S p;
  p.customButtons = QStringLiteral("One\nTwo\nThree\nFour\nFive");
  BoxRun run = RunBox(&p, [](QDialog* box) {
    EXPECT_EQ(Button(box, kXmbOK), nullptr);
    // Ids start at 23 in list order: One is 23, Four is 26, and Five gets no button.
    for (uint32_t id = 23; id <= 26; ++id) EXPECT_NE(Button(box, id), nullptr) << id;
    EXPECT_EQ(Button(box, 27), nullptr);
    EXPECT_EQ(Button(box, 26)->text(), QStringLiteral("Four"));
    Key(box, Qt::Key_Escape);
    // Neither Escape nor close() ends this box, so the click on 25, Three, is what gives the
    // result.
    box->close();
    EXPECT_TRUE(box->isVisible());
    Button(box, 25)->click();
  });
  EXPECT_EQ(run.result, 25u);
}

TEST_F(XMessageBoxTest, EmptyCaptionReadsError) {
  QString title;
  RunBox(
      nullptr,
      [&](QDialog* box) {
        title = box->windowTitle();
        Button(box, kXmbOK)->click();
      },
      QString());
  EXPECT_EQ(title, QStringLiteral("Error"));
}

// Captions longer than their slots are cut, never written past them.
TEST_F(XMessageBoxTest, OverlongCaptionsAreCut) {
  XMessageBoxParams_S p;
  p.useCaptions = 1;
  p.captions[kXmbCapDontShowAgain] = QString(150, u'x');
  // The limit applies to a single line, not to the whole list: the 300 characters are cut, yet No
  // still becomes button 24.
  p.customButtons = QString(300, u'y') + u'\n' + QStringLiteral("No");
  RunBox(&p, [](QDialog* box) {
    EXPECT_EQ(Check(box)->text(), QString(kXmbMaxCaption, u'x'));
    EXPECT_EQ(Button(box, 23)->text(), QString(kXmbMaxCaption, u'y'));
    Button(box, 24)->click();
  });
}

TEST_F(XMessageBoxTest, ReportButtonCallsBackAndKeepsTheBoxOpen) {
  // Static so that the lambda below can reach both variables without a capture.
  static QString reported;
  static uint32_t reportedValue = 0;
  XMessageBoxParams_S p;
  p.reportValue = 77;
  p.reportCallback = [](const QString& message, uint32_t value) {
    reported = message;
    reportedValue = value;
  };
  BoxRun run = RunBox(&p, [](QDialog* box) {
    QPushButton* report = Button(box, kXmbReport);
    ASSERT_NE(report, nullptr);
    EXPECT_EQ(report->text(), QStringLiteral("Re&port"));
    report->click();
    EXPECT_TRUE(box->isVisible());
    Button(box, kXmbOK)->click();
  });
  EXPECT_EQ(reported, QStringLiteral("Please connect to data logger."));
  EXPECT_EQ(reportedValue, 77u);
  EXPECT_EQ(run.result, kXmbOK);
}

TEST_F(XMessageBoxTest, DisabledSecondsKeepTheButtonsOff) {
  XMessageBoxParams_S p;
  p.disabledSeconds = 3;
  RunBox(&p, [](QDialog* box) {
    EXPECT_FALSE(Button(box, kXmbOK)->isEnabled());
    // Closing is refused as long as the buttons are off. Calling OnEnableTimer directly replaces
    // the three-second wait.
    box->close();
    EXPECT_TRUE(box->isVisible());
    QMetaObject::invokeMethod(box, "OnEnableTimer", Qt::DirectConnection);
    EXPECT_TRUE(Button(box, kXmbOK)->isEnabled());
    Button(box, kXmbOK)->click();
  });
}

TEST_F(XMessageBoxTest, ValueNamesAndKey) {
  const std::u16string a = XMessageBoxValueName(u".\\gpsCmdObj", 238);
  EXPECT_EQ(a, XMessageBoxValueName(u".\\gpsCmdObj", 238));
  EXPECT_NE(a, XMessageBoxValueName(u".\\gpsCmdObj", 239));
  EXPECT_NE(a, XMessageBoxValueName(u".\\gpsCmdObk", 238));
  // The module's characters become letters and digits; the line follows.
  ASSERT_EQ(a.size(), std::u16string(u".\\gpsCmdObj238").size());
  // The range is tested first because isalnum is undefined for values that do not fit an unsigned
  // char.
  for (char16_t c : a) EXPECT_TRUE((c < 128) && std::isalnum(static_cast<int>(c))) << int(c);
  EXPECT_EQ(a.substr(a.size() - 3), u"238");

  EXPECT_EQ(XMessageBoxKeyPath(QString()), u"Software\\test_prod\\XMessageBox");
  EXPECT_EQ(XMessageBoxKeyPath(QStringLiteral("Vornik")),
            u"Software\\Vornik\\test_prod\\XMessageBox");
}

// A box with a short message is still as wide as its title needs in the
// title bar (bold, with the bar's buttons beside it), in every language:
// the window manager would otherwise shorten the title in its middle.
TEST_F(XMessageBoxTest, ABoxIsWideEnoughForItsTitle) {
  QFont bold = QApplication::font("QMdiSubWindowTitleBar");
  bold.setBold(true);
  const QFontMetrics fm(bold);
  for (const LangInfo_S& lang : GetInterfaceLanguages()) {
    SetDesiredLanguage(lang.id);
    // Lang(125) is evaluated after SetDesiredLanguage, so this title is in the language of the
    // current round.
    for (const QString& title : {Lang(125), QString::fromUtf16(kAppTitle)}) {
      int width = 0;
      XMessageBoxParams_S p;
      const BoxRun run = RunBox(
          &p,
          [&](QDialog* box) {
            width = box->width();
            Button(box, kXmbOK)->click();
          },
          title, QStringLiteral("OK"));
      ASSERT_TRUE(run.shown);
      // Leaves 72 pixels for the title bar's buttons: a title 200 pixels wide needs a box of at
      // least 272.
      EXPECT_GE(width, fm.horizontalAdvance(title) + 3 * 24)
          << lang.table << ": " << title.toStdString();
    }
  }
  SetDesiredLanguage(0);
}

}  // namespace
