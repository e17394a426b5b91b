// The thin frame: it takes its page's place, keeps the page filling it less
// the edge, and passes the focus on.
#include "widgets/thinframe.h"

#include <gtest/gtest.h>

#include <QtCore/QPointer>
#include <QtGui/QImage>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QVBoxLayout>

#include "widgetstest.h"

namespace {

// Drives CThinFrame with real widgets: each test that hosts a page builds a parent, attaches a new
// frame to a widget in it, then reads back geometry, focus, pixels or lifetime. The frame is made
// without a parent and gets its place from the attached widget, so Attach comes before any sizing.
// The fixture makes sure the application object exists first, since Qt cannot construct a widget
// without one.
class ThinFrameTest : public ::testing::Test {
 protected:
  void SetUp() override { EnsureQtApp(); }
};

TEST_F(ThinFrameTest, TakesTheControlsPlaceAndNameAndHostsItLessTheEdge) {
  QWidget dialog;
  auto* layout = new QVBoxLayout(&dialog);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* before = new QWidget;
  auto* control = new QLineEdit;
  control->setObjectName(QStringLiteral("1069"));
  layout->addWidget(before);
  layout->addWidget(control);
  dialog.resize(300, 200);
  dialog.show();

  auto* frame = new CThinFrame;
  ASSERT_TRUE(frame->Attach(control));
  EXPECT_FALSE(frame->Attach(control));  // once only
  // Layout changes are posted as events, so the geometry is settled only once these have run.
  QApplication::processEvents();

  // The search stops at direct children: the control now sits one level deeper, so only the frame
  // can answer to the name.
  EXPECT_EQ(dialog.findChild<QWidget*>(QStringLiteral("1069"), Qt::FindDirectChildrenOnly), frame);
  EXPECT_EQ(layout->indexOf(frame), 1);
  EXPECT_EQ(layout->indexOf(control), -1);
  EXPECT_EQ(control->parentWidget(), frame);
  EXPECT_EQ(frame->Hosted(), control);
  EXPECT_EQ(CThinFrame::FrameOf(control), frame);
  // Two pixels go on each side: a frame 300 wide leaves its page 296, starting at 2.
  EXPECT_EQ(control->geometry(), QRect(2, 2, frame->width() - 4, frame->height() - 4));

  dialog.resize(500, 400);
  QApplication::processEvents();
  EXPECT_EQ(control->geometry(), QRect(2, 2, frame->width() - 4, frame->height() - 4));

  frame->setFocus();
  EXPECT_EQ(dialog.focusWidget(), control);
}

TEST_F(ThinFrameTest, MinimisingLeavesTheHostedSizeAlone) {
  QWidget window;
  window.resize(300, 200);
  auto* page = new QWidget(&window);
  auto* frame = new CThinFrame;
  ASSERT_TRUE(frame->Attach(page));
  frame->setGeometry(0, 0, 300, 200);
  window.show();
  QApplication::processEvents();
  const QSize size = page->size();
  window.showMinimized();
  QApplication::processEvents();
  // Without a minimised window the resize below would be an ordinary one, and the page would
  // rightly follow it.
  if (!window.isMinimized()) GTEST_SKIP() << "the platform does not minimise";
  frame->resize(10, 10);
  EXPECT_EQ(page->size(), size);
}

TEST_F(ThinFrameTest, DrawsTheEdgeInShadowAndFaceColours) {
  QWidget parent;
  auto* page = new QWidget(&parent);
  auto* frame = new CThinFrame;
  frame->Attach(page);
  frame->setGeometry(0, 0, 40, 30);
  QPalette pal = frame->palette();
  pal.setColor(QPalette::Button, QColor(10, 200, 10));
  pal.setColor(QPalette::Dark, QColor(200, 10, 10));
  frame->setPalette(pal);
  page->setAutoFillBackground(true);
  QPalette pagePal = page->palette();
  pagePal.setColor(QPalette::Window, QColor(10, 10, 200));
  page->setPalette(pagePal);
  QImage img = frame->grab().toImage();
  EXPECT_EQ(img.pixelColor(0, 0), QColor(200, 10, 10));    // outer line: shadow
  EXPECT_EQ(img.pixelColor(1, 5), QColor(10, 200, 10));    // second: face
  EXPECT_EQ(img.pixelColor(20, 15), QColor(10, 10, 200));  // inside: the page
  // The last pixel of the 40 by 30 frame: the outer line reaches the far corner too.
  EXPECT_EQ(img.pixelColor(39, 29), QColor(200, 10, 10));
}

// A page of plain widgets that never asked to fill its background still
// shows its window colour inside the frame, not what lay there before.
TEST_F(ThinFrameTest, APlainPageShowsItsWindowColourInside) {
  QWidget parent;
  QPalette parentPal = parent.palette();
  parentPal.setColor(QPalette::Window, Qt::black);
  parent.setPalette(parentPal);
  parent.resize(60, 50);
  auto* page = new QWidget(&parent);
  auto* frame = new CThinFrame;
  frame->Attach(page);
  frame->setGeometry(0, 0, 40, 30);
  QPalette pagePal = page->palette();
  pagePal.setColor(QPalette::Window, QColor(10, 10, 200));
  page->setPalette(pagePal);
  // The parent is grabbed, not the frame, so its black lies underneath: a page left unfilled would
  // show black here.
  QImage img = parent.grab().toImage();
  EXPECT_EQ(img.pixelColor(20, 15), QColor(10, 10, 200));
}

TEST_F(ThinFrameTest, GoesWithItsParentAndTakesItsPageAlong) {
  auto* parent = new QWidget;
  auto* page = new QWidget(parent);
  auto* frame = new CThinFrame;
  frame->Attach(page);
  QPointer<CThinFrame> f = frame;
  QPointer<QWidget> p = page;
  // The parent owns the frame and the frame owns the page, so one delete clears both QPointers.
  delete parent;
  EXPECT_TRUE(f.isNull());
  EXPECT_TRUE(p.isNull());
  CThinFrame lone;
  EXPECT_FALSE(lone.Attach(nullptr));
  EXPECT_EQ(lone.Hosted(), nullptr);
}

}  // namespace
