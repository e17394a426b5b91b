// Message and question boxes: the one builder titles them with the program's
// name and shows their text as it is, and no other code builds a box.
#include "widgets/msgbox.h"

#include <gtest/gtest.h>

#include <QtCore/QDirIterator>
#include <QtCore/QFile>
#include <QtCore/QRegularExpression>
#include <QtCore/QTimer>
#include <QtGui/QScreen>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollBar>

#include "common/testenv.h"
#include "widgetstest.h"

namespace {

struct Seen {
  bool shown = false;
  QString title, text;
  Qt::TextFormat format = Qt::AutoText;
  QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
};

// Answers the next box with the given button and notes what it showed.
void AnswerNextBox(Seen& seen, QMessageBox::StandardButton answer) {
  QTimer::singleShot(0, [&seen, answer] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      auto* box = qobject_cast<QMessageBox*>(w);
      if (!box || !box->isVisible()) continue;
      seen.shown = true;
      seen.title = box->windowTitle();
      seen.text = box->text();
      seen.format = box->textFormat();
      if (QAbstractButton* d = box->defaultButton()) seen.defaultButton = box->standardButton(d);
      box->button(answer)->click();
    }
  });
}

TEST(ProgramMessageBox, CarriesTheProgramsTitleAndPlainText) {
  EnsureQtApp();
  struct Case {
    QMessageBox::Icon icon;
    QMessageBox::StandardButtons buttons;
    QMessageBox::StandardButton first, answer;
  } cases[] = {
      {QMessageBox::Question, QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes,
       QMessageBox::No},
      {QMessageBox::Warning, QMessageBox::Ok, QMessageBox::NoButton, QMessageBox::Ok},
      {QMessageBox::Critical, QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Ok,
       QMessageBox::Cancel},
  };
  const QString text = QStringLiteral("Remove <b>a.jpg</b> & 2 more?");
  for (const Case& c : cases) {
    Seen seen;
    AnswerNextBox(seen, c.answer);
    EXPECT_EQ(ProgramMessageBox(nullptr, c.icon, text, c.buttons, c.first), c.answer);
    ASSERT_TRUE(seen.shown);
    EXPECT_EQ(seen.title, QString::fromUtf16(kAppTitle));
    EXPECT_NE(seen.title, QStringLiteral("ombrix"));
    EXPECT_EQ(seen.text, text);
    EXPECT_EQ(seen.format, Qt::PlainText);
    if (c.first != QMessageBox::NoButton) {
      EXPECT_EQ(seen.defaultButton, c.first);
    }
  }
}

// A question of one word is still as wide as the program's title needs in
// a title bar, bold and with the bar's buttons beside it.
TEST(ProgramMessageBox, IsWideEnoughForItsTitle) {
  EnsureQtApp();
  QFont bold = QApplication::font("QMdiSubWindowTitleBar");
  bold.setBold(true);
  const int need = QFontMetrics(bold).horizontalAdvance(QString::fromUtf16(kAppTitle)) + 3 * 24;
  for (QMessageBox::StandardButtons buttons :
       {QMessageBox::StandardButtons(QMessageBox::Ok), QMessageBox::Yes | QMessageBox::No}) {
    int width = 0;
    QTimer::singleShot(0, [&] {
      for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(w);
        if (!box || !box->isVisible()) continue;
        width = box->width();
        box->done(QMessageBox::Ok);
      }
    });
    ProgramMessageBox(nullptr, QMessageBox::Information, QStringLiteral("Done."), buttons);
    EXPECT_GE(width, need);
  }
  ProgramListBox list(nullptr, QMessageBox::Information, QStringLiteral("Done."), {});
  list.show();
  EXPECT_GE(list.width(), need);
}

// Walks the program's sources: a box built anywhere but in the one builder
// would go without the program's title.
TEST(ProgramMessageBox, IsTheOnlyPlaceABoxIsBuilt) {
  const QString src = QStringLiteral(OMBRIX_SOURCE_DIR "/src");
  const QRegularExpression built(
      QStringLiteral(R"(\bQMessageBox\s+\w+\s*[({;]|new\s+QMessageBox\b|)"
                     R"(QMessageBox::(warning|question|information|critical|about|aboutQt)\s*\()"));
  const QString builder = src + QStringLiteral("/widgets/msgbox.cpp");
  int files = 0;
  QDirIterator it(src, {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    ++files;
    const QString code = QString::fromUtf8(f.readAll());
    const QRegularExpressionMatch m = built.match(code);
    if (path == builder) {
      EXPECT_TRUE(m.hasMatch()) << "the walk no longer finds the builder's own box";
      continue;
    }
    EXPECT_FALSE(m.hasMatch()) << path.toStdString() << ": " << m.captured(0).toStdString()
                               << " (use ProgramMessageBox)";
  }
  EXPECT_GT(files, 100);
}

// A message over many files fits the screen it shows on, OK button and all:
// the text stays whole above, the names scroll in the list below. The
// offscreen screen is no taller than 900 px (a laptop's).
TEST(ProgramListBox, FitsTheScreenHoweverManyFilesItNames) {
  EnsureQtApp();
  const QString text = QStringLiteral(
      "GPS data was written to 342 photos. 658 photos were not written:\n"
      "cancelled before it was written: 600\n"
      "the file is read-only: 57\n"
      "the disk is full: 1");
  auto names = [](int n, int length) {
    QStringList lines;
    for (int i = 0; i < n; ++i)
      lines << QStringLiteral("IMG_%1%2.JPG (cancelled before it was written)")
                   .arg(i, 4, 10, QChar(u'0'))
                   .arg(QString(length, u'x'));
    return lines;
  };
  const struct {
    const char* what;
    QStringList lines;
  } cases[] = {
      {"no names", {}},
      {"one name", names(1, 0)},
      {"a thousand names", names(1000, 0)},
      {"a thousand very long names", names(1000, 600)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A cancelled write's summary: the information icon.
    ProgramListBox box(nullptr, QMessageBox::Information, text, c.lines);
    box.show();
    QApplication::processEvents();
    const QRect screen = box.screen()->availableGeometry();
    ASSERT_LE(screen.height(), 900);
    EXPECT_TRUE(screen.contains(box.frameGeometry()))
        << box.frameGeometry().width() << "x" << box.frameGeometry().height() << " on "
        << screen.width() << "x" << screen.height();
    EXPECT_EQ(box.windowTitle(), QString::fromUtf16(kAppTitle));
    EXPECT_EQ(box.Text()->text(), text);
    EXPECT_EQ(box.Text()->textFormat(), Qt::PlainText);
    const QPushButton* ok = box.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
    ASSERT_NE(ok, nullptr);
    EXPECT_TRUE(ok->isVisible());
    EXPECT_TRUE(screen.contains(QRect(ok->mapToGlobal(QPoint(0, 0)), ok->size())));
    // The whole text is shown, not cut by the room the list takes.
    EXPECT_GE(box.Text()->height(), box.Text()->heightForWidth(box.Text()->width()));
    EXPECT_EQ(box.List()->count(), c.lines.size());
    EXPECT_EQ(box.List()->isVisible(), !c.lines.isEmpty());
    if (c.lines.size() > 100) {
      EXPECT_TRUE(box.List()->verticalScrollBar()->isVisible());
      EXPECT_GE(box.List()->height(), 3 * box.List()->sizeHintForRow(0));
    }
    if (c.lines.size() == 1000 && c.lines[0].size() < 100) {
      EXPECT_TRUE(box.grab().save(QString::fromStdString(testenv::ShotPath("msg-filelist.png"))));
    }
  }
}

// The box ends with its OK button and with Escape.
TEST(ProgramListBox, EndsWithOkAndEscape) {
  EnsureQtApp();
  for (bool escape : {false, true}) {
    bool seen = false;
    QTimer::singleShot(0, [&] {
      for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* box = dynamic_cast<ProgramListBox*>(w);
        if (!box || !box->isVisible()) continue;
        seen = true;
        if (escape)
          box->reject();
        else
          box->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
      }
    });
    ProgramListMessageBox(nullptr, QMessageBox::Warning,
                          QStringLiteral("These files were not added:"),
                          {QStringLiteral("a.jpg (it is a pipe)")});
    EXPECT_TRUE(seen);
  }
}

}  // namespace
