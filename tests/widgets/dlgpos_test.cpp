// Dialog placement in the settings store: restored where it was saved, one
// value per dialog class, nothing applied from a damaged or missing value.
#include "widgets/dlgpos.h"

#include <gtest/gtest.h>

#include <QtWidgets/QDialog>

#include "settings/registry.h"
#include "widgetstest.h"

namespace {

class DlgPosTest : public testing::Test {
 protected:
  void SetUp() override {
    EnsureQtApp();
    CRegistry key;
    if (key.OpenKey(DlgPositionKey())) key.DeleteKey();
  }
};

TEST_F(DlgPosTest, ReopensWhereItWasSavedUnderItsOwnName) {
  QRect savedAt;
  {
    QDialog dlg;
    dlg.show();
    dlg.setGeometry(140, 110, 520, 330);
    savedAt = dlg.geometry();
    ASSERT_TRUE(SaveDlgPosition(&dlg, QStringLiteral("CShiftPhotoTimeDlg")));
  }
  CRegistry key;
  ASSERT_TRUE(key.OpenKey(DlgPositionKey()));
  EXPECT_TRUE(key.Entry(u"CShiftPhotoTimeDlg-Saved-Position").Exists());

  QDialog again;
  ASSERT_TRUE(RestoreDlgPosition(&again, QStringLiteral("CShiftPhotoTimeDlg")));
  again.show();
  EXPECT_EQ(again.geometry(), savedAt);

  // Another dialog class has no saved place yet and keeps its own.
  QDialog other;
  other.resize(200, 100);
  EXPECT_FALSE(RestoreDlgPosition(&other, QStringLiteral("CRenameDlg")));
  EXPECT_EQ(other.size(), QSize(200, 100));
}

TEST_F(DlgPosTest, DamagedValueChangesNothing) {
  {
    CRegistry key(kRegCreateKey);
    ASSERT_TRUE(key.OpenKey(DlgPositionKey()));
    const uint8_t junk[] = {1, 2, 3, 4, 5};
    ASSERT_TRUE(key.Entry(u"COptionsDlg-Saved-Position").SetBinary(junk, sizeof junk));
  }
  QDialog dlg;
  dlg.resize(300, 150);
  EXPECT_FALSE(RestoreDlgPosition(&dlg, QStringLiteral("COptionsDlg")));
  EXPECT_EQ(dlg.size(), QSize(300, 150));
  EXPECT_FALSE(RestoreDlgPosition(nullptr, QStringLiteral("COptionsDlg")));
  EXPECT_FALSE(SaveDlgPosition(&dlg, QString()));
}

}  // namespace
