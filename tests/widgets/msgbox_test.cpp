// Message and question boxes: the one builder titles them with the program's
// name and shows their text as it is, and no other code builds a box.
#include "widgets/msgbox.h"

#include <gtest/gtest.h>

#include <QtCore/QDirIterator>
#include <QtCore/QFile>
#include <QtCore/QRegularExpression>
#include <QtCore/QTimer>
#include <QtWidgets/QPushButton>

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
    if (c.first != QMessageBox::NoButton) EXPECT_EQ(seen.defaultButton, c.first);
  }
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

}  // namespace
