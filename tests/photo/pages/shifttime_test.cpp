// The shift time dialog: each run starts at "+" and zeros, the fields turn
// into the request (an empty one is 0, an over-long or foreign one refused),
// and Cancel reads nothing.
#include <gtest/gtest.h>

#include <QtCore/QTimer>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>

#include "common/testenv.h"
#include "pagesfixture.h"
#include "photo/shifttimedlg.h"

namespace {

using photopagestest::EnsureWidgetApp;

TEST(ShiftFieldTest, ParsesDigitsAndRefusesTheRest) {
  // Blanks around the number and a leading plus are accepted, and blanks alone count as 0. The
  // largest value is 999999; one more is refused, as is a number too long for an int. Digits of
  // other scripts are refused too.
  const struct {
    const char* text;
    bool ok;
    int value;
  } cases[] = {
      {"", true, 0},
      {"0", true, 0},
      {"30", true, 30},
      {" 7 ", true, 7},
      {"+7", true, 7},
      {"   ", true, 0},
      {"999999", true, 999999},
      {"1000000", false, 0},
      {"99999999999999999999", false, 0},
      {"-1", false, 0},
      {"1.5", false, 0},
      {"1e3", false, 0},
      {"١٢", false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // A marker no case yields, which shows that a refused text leaves the caller's variable
    // untouched.
    int value = -42;
    EXPECT_EQ(ParseShiftField(QString::fromUtf8(c.text), &value), c.ok);
    EXPECT_EQ(value, c.ok ? c.value : -42);
  }
}

struct ShiftDlgTest : ::testing::Test {
  // Qt needs an application object before the first widget is built.
  static void SetUpTestSuite() { EnsureWidgetApp(); }
};

TEST_F(ShiftDlgTest, OpensAtPlusAndZeros) {
  CShiftPhotoTimeDlg dlg;
  EXPECT_TRUE(dlg.PlusButton()->isChecked());
  EXPECT_FALSE(dlg.MinusButton()->isChecked());
  for (int i = 0; i < 4; ++i) EXPECT_EQ(dlg.Field(i)->text(), QStringLiteral("0"));
  EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Shifting photo/media time..."));
  dlg.show();
  EXPECT_TRUE(dlg.grab().save(QString::fromStdString(testenv::ShotPath("dlg-shifttime.png"))));
}

TEST_F(ShiftDlgTest, MinusOneDayThirtyMinutesAndAnEmptyField) {
  CShiftPhotoTimeDlg dlg;
  // Exec blocks until the dialog closes, so the input is queued first and runs in the dialog's own
  // event loop.
  QTimer::singleShot(0, &dlg, [&] {
    dlg.MinusButton()->click();
    dlg.Field(0)->setText(QStringLiteral("1"));
    dlg.Field(1)->clear();
    dlg.Field(2)->setText(QStringLiteral("30"));
    dlg.OkButton()->click();
  });
  ASSERT_TRUE(dlg.Exec());
  // False stands for minus. Fields 0 to 3 are days, hours, minutes and seconds, and the cleared
  // hours field reads as 0.
  EXPECT_FALSE(dlg.m_bSign);
  EXPECT_EQ(dlg.m_nDays, 1);
  EXPECT_EQ(dlg.m_nHours, 0);
  EXPECT_EQ(dlg.m_nMinutes, 30);
  EXPECT_EQ(dlg.m_nSeconds, 0);
  // Back to "+".
  dlg.PlusButton()->click();
  EXPECT_TRUE(dlg.m_bSign);
  EXPECT_FALSE(dlg.MinusButton()->isChecked());
}

TEST_F(ShiftDlgTest, AnOverLongFieldKeepsTheDialogOpen) {
  CShiftPhotoTimeDlg dlg;
  dlg.show();
  dlg.Field(3)->setText(QStringLiteral("12345678"));
  // OnOK is called directly on a dialog opened with show, so the test can look at it between the
  // two attempts. Eight digits are over the limit: the dialog stays open and m_nSeconds keeps its
  // 0.
  dlg.OnOK();
  EXPECT_TRUE(dlg.isVisible());
  EXPECT_EQ(dlg.m_nSeconds, 0);
  dlg.Field(3)->setText(QStringLiteral("45"));
  dlg.OnOK();
  EXPECT_FALSE(dlg.isVisible());
  EXPECT_EQ(dlg.result(), QDialog::Accepted);
  EXPECT_EQ(dlg.m_nSeconds, 45);
}

TEST_F(ShiftDlgTest, CancelReadsNothing) {
  CShiftPhotoTimeDlg dlg;
  QTimer::singleShot(0, &dlg, [&] {
    dlg.Field(0)->setText(QStringLiteral("5"));
    dlg.CancelButton()->click();
  });
  EXPECT_FALSE(dlg.Exec());
  // The typed 5 stays in the edit field; the members are filled by OK alone.
  EXPECT_EQ(dlg.m_nDays, 0);
  EXPECT_TRUE(dlg.m_bSign);
}

}  // namespace
