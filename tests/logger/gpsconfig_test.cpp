// The logger configuration dialog against a simulated logger: the status it
// shows, what OK and Apply store and write, mode switching, the manual port
// choice, and a screenshot.
#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>

#include "common/testenv.h"
#include "core/gpslink_fixture.h"
#include "logger/gpsconfigdlg.h"
#include "qtapp.h"
#include "settings/langstring.h"
#include "settings/numbertext.h"
#include "settings/options.h"

using namespace gpslinktest;

namespace {

template <class W>
W* Ctl(QWidget* dlg, int id) {
  W* w = dlg->findChild<W*>(QString::number(id));
  EXPECT_NE(w, nullptr) << id;
  return w;
}

class GpsConfigTest : public testing::Test {
 protected:
  void SetUp() override {
    EnsureQtApp();
    SetGPSAutoScan(true);
    SetGPSLogMode(0);
    DataLogOptionArray defaults(4);
    defaults[0] = {true, false, false, 0, 5, 0, 0, 0, 0};
    defaults[2] = {true, true, false, 0, 5, 0, 5, 0, 0};
    SetGPSLogOptions(defaults);
  }
  loggersim::LoggerSim& Logger(loggersim::Config cfg = loggersim::Config()) {
    loggersim::LoggerSim& sim = bench.Add(cfg);
    sys.Add("ttyUSB0", sim.DevicePath());
    return sim;
  }

  SimBench bench;
  FakePorts sys;
  RecordingShell shell;
};

TEST_F(GpsConfigTest, ShowsTheLoggersStatus) {
  loggersim::Config cfg;
  cfg.interval = 7;
  cfg.distance = 30;
  cfg.speed = 10;
  cfg.recordMethod = 2;  // stop when full
  loggersim::LoggerSim& sim = Logger(cfg);
  // A log filling 8 of the 64 data sectors: 12 %.
  sim.SetNextWriteAddress(8 * 0x10000 + 0x200);
  CGPSConfigDlg dlg;
  dlg.show();
  EXPECT_TRUE(dlg.StatusRead());
  EXPECT_TRUE(shell.messages.empty());
  EXPECT_EQ(Ctl<QLabel>(&dlg, 1302)->text(), "7");
  EXPECT_EQ(Ctl<QLabel>(&dlg, 1303)->text(), "30");
  EXPECT_EQ(Ctl<QLabel>(&dlg, 1304)->text(), "10");
  EXPECT_EQ(Ctl<QProgressBar>(&dlg, 1282)->value(), 12);
  EXPECT_EQ(Ctl<QLabel>(&dlg, 1283)->text(), "12 % Memory Used");
  EXPECT_TRUE(Ctl<QRadioButton>(&dlg, 1298)->isChecked());
  EXPECT_TRUE(Ctl<QRadioButton>(&dlg, 1295)->isEnabled());
  EXPECT_EQ(dlg.windowTitle(), "Configure GPS module");
  EXPECT_EQ(GetGPSPortPath(), (sys.DevRoot() / "ttyUSB0").string());
  EXPECT_EQ(shell.popupsHidden, 1);

  // The screenshot of the docs, with the port as a user's system names it.
  Ctl<QComboBox>(&dlg, 1178)->setEditText("/dev/ttyUSB0");
  dlg.adjustSize();
  const QString png = QString::fromStdString(testenv::ShotPath("gpsconfig.png"));
  EXPECT_TRUE(dlg.grab().save(png));
}

TEST_F(GpsConfigTest, ApplyWritesIntervalAndMemoryModeAndStaysOpen) {
  loggersim::LoggerSim& sim = Logger();  // interval 5, overwrite
  CGPSConfigDlg dlg;
  dlg.show();
  ASSERT_TRUE(dlg.StatusRead());
  Ctl<QCheckBox>(&dlg, 1185)->setChecked(true);
  Ctl<QLineEdit>(&dlg, 1180)->setText("15");
  Ctl<QRadioButton>(&dlg, 1298)->click();  // stop when full
  Ctl<QPushButton>(&dlg, 1299)->click();
  EXPECT_TRUE(shell.messages.empty());
  loggersim::State st = sim.GetState();
  EXPECT_EQ(st.interval, 15);
  EXPECT_EQ(st.recordMethod, 2);
  EXPECT_EQ(st.distance, 0);
  EXPECT_EQ(st.speed, 0);
  // Apply reads the status again and keeps the dialog open.
  EXPECT_TRUE(dlg.isVisible());
  EXPECT_EQ(dlg.result(), 0);
  EXPECT_EQ(Ctl<QLabel>(&dlg, 1302)->text(), "15");
  EXPECT_TRUE(Ctl<QRadioButton>(&dlg, 1298)->isChecked());
  EXPECT_EQ(GetGPSLogOptions()[0].period, 15);
}

TEST_F(GpsConfigTest, UncheckedCriteriaWriteFiveSecondsAndZero) {
  loggersim::Config cfg;
  cfg.interval = 9;
  cfg.distance = 40;
  cfg.speed = 20;
  loggersim::LoggerSim& sim = Logger(cfg);
  CGPSConfigDlg dlg;
  dlg.show();
  ASSERT_TRUE(dlg.StatusRead());
  Ctl<QCheckBox>(&dlg, 1185)->setChecked(false);
  Ctl<QCheckBox>(&dlg, 1275)->setChecked(false);
  Ctl<QCheckBox>(&dlg, 1277)->setChecked(false);
  Ctl<QPushButton>(&dlg, 1)->click();
  EXPECT_EQ(dlg.result(), QDialog::Accepted);
  loggersim::State st = sim.GetState();
  EXPECT_EQ(st.interval, 5);
  EXPECT_EQ(st.distance, 0);
  EXPECT_EQ(st.speed, 0);
}

TEST_F(GpsConfigTest, WithoutALoggerOkStillStoresTheOptions) {
  CGPSConfigDlg dlg;
  dlg.show();
  EXPECT_FALSE(dlg.StatusRead());
  ASSERT_EQ(shell.messages.size(), 1u);
  EXPECT_EQ(shell.messages[0], "Failed to connect GPS module!");
  for (int id : {1283, 1296}) EXPECT_FALSE(Ctl<QLabel>(&dlg, id)->isEnabled()) << id;
  EXPECT_FALSE(Ctl<QProgressBar>(&dlg, 1282)->isEnabled());
  EXPECT_FALSE(Ctl<QRadioButton>(&dlg, 1295)->isEnabled());
  EXPECT_FALSE(Ctl<QRadioButton>(&dlg, 1298)->isEnabled());
  Ctl<QRadioButton>(&dlg, 1267)->click();  // mode 2
  Ctl<QLineEdit>(&dlg, 1181)->setText("25");
  Ctl<QPushButton>(&dlg, 1)->click();
  EXPECT_EQ(dlg.result(), QDialog::Accepted);
  EXPECT_EQ(GetGPSLogMode(), 2);
  EXPECT_EQ(GetGPSLogOptions()[2].distance, 25);
  EXPECT_EQ(shell.messages.size(), 1u);  // the logger was not touched again
}

TEST_F(GpsConfigTest, SwitchingModesKeepsEachModesEdits) {
  CGPSConfigDlg dlg;
  dlg.show();
  Ctl<QRadioButton>(&dlg, 1267)->click();  // mode 2
  Ctl<QLineEdit>(&dlg, 1180)->setText("42");
  Ctl<QCheckBox>(&dlg, 1277)->setChecked(true);
  Ctl<QLineEdit>(&dlg, 1278)->setText(" 12 ");
  Ctl<QRadioButton>(&dlg, 1268)->click();  // mode 3
  EXPECT_EQ(dlg.CurrentMode(), 3);
  EXPECT_NE(Ctl<QLineEdit>(&dlg, 1180)->text(), "42");
  Ctl<QRadioButton>(&dlg, 1267)->click();  // back to mode 2
  EXPECT_EQ(Ctl<QLineEdit>(&dlg, 1180)->text(), "42");
  EXPECT_TRUE(Ctl<QCheckBox>(&dlg, 1277)->isChecked());
  EXPECT_EQ(Ctl<QLineEdit>(&dlg, 1278)->text(), "12");
  EXPECT_TRUE(Ctl<QRadioButton>(&dlg, 1267)->isChecked());
}

// A criterion that is no number is named to the user and kept in front of
// them: neither a mode switch nor OK reads it as some other number.
TEST_F(GpsConfigTest, AnUnreadableCriterionIsNamedAndNothingIsStored) {
  CGPSConfigDlg dlg;
  dlg.show();
  // Without a logger the dialog has told of that already.
  const size_t told = shell.messages.size();
  Ctl<QRadioButton>(&dlg, 1267)->click();  // mode 2
  Ctl<QLineEdit>(&dlg, 1278)->setText("12km");
  Ctl<QRadioButton>(&dlg, 1268)->click();  // mode 3, refused
  EXPECT_EQ(dlg.CurrentMode(), 2);
  EXPECT_TRUE(Ctl<QRadioButton>(&dlg, 1267)->isChecked());
  EXPECT_EQ(Ctl<QLineEdit>(&dlg, 1278)->text(), "12km");
  ASSERT_EQ(shell.messages.size(), told + 1);
  const QString name = TypedFieldName(Ctl<QCheckBox>(&dlg, 1277)->text());
  EXPECT_TRUE(shell.messages.back().contains(u'"' + name + u'"'))
      << shell.messages.back().toStdString();
  const DataLogOptionArray before = GetGPSLogOptions();
  Ctl<QPushButton>(&dlg, 1)->click();
  EXPECT_TRUE(dlg.isVisible());
  EXPECT_EQ(shell.messages.size(), told + 2);
  EXPECT_EQ(GetGPSLogOptions()[2].speed, before[2].speed);
  Ctl<QLineEdit>(&dlg, 1278)->setText("+12");
  Ctl<QPushButton>(&dlg, 1)->click();
  EXPECT_EQ(dlg.result(), QDialog::Accepted);
  EXPECT_EQ(GetGPSLogOptions()[2].speed, 12);
}

// The seconds and the metres box stand under one label: a refusal names the
// box meant by its unit, never the other's, in each language.
TEST_F(GpsConfigTest, ARefusalNamesTheBoxMeant) {
  const struct {
    int edit;
    int unit;  // the label of the box's unit
  } boxes[] = {{1180, 1186}, {1181, 1188}, {1278, 1279}};
  for (LangId lang : {kLangEnglish, LangId(0x407)}) {
    SetDesiredLanguage(lang);
    QStringList told;
    for (const auto& box : boxes) {
      SCOPED_TRACE(box.edit);
      CGPSConfigDlg dlg;
      dlg.show();
      const size_t before = shell.messages.size();
      Ctl<QLineEdit>(&dlg, box.edit)->setText("x");
      Ctl<QPushButton>(&dlg, 1)->click();
      ASSERT_EQ(shell.messages.size(), before + 1);
      const QString message = shell.messages.back();
      for (const auto& other : boxes) {
        const QString unit = Ctl<QLabel>(&dlg, other.unit)->text();
        if (other.unit == box.unit)
          EXPECT_TRUE(message.contains(unit) || other.edit == 1278) << message.toStdString();
        else
          EXPECT_FALSE(message.contains(unit)) << message.toStdString();
      }
      EXPECT_FALSE(told.contains(message)) << message.toStdString();
      told << message;
    }
  }
  SetDesiredLanguage(0);
}

TEST(GpsConfig, CriteriaReadAsEveryNumberBox) {
  const struct {
    const char* text;
    bool ok;
    int value;
  } cases[] = {{"12", true, 12},    {" 8 ", true, 8},         {"+3", true, 3},
               {"00042", true, 42}, {"12abc", false, 0},      {"", false, 0},
               {"abc", false, 0},   {"-7", false, 0},         {"1.5", false, 0},
               {"1,5", false, 0},   {"99999999999", false, 0}};
  for (const auto& c : cases) {
    int v = -1;
    EXPECT_EQ(CGPSConfigDlg::ReadCriterion(QString::fromUtf8(c.text), &v), c.ok) << c.text;
    EXPECT_EQ(v, c.ok ? c.value : -1) << c.text;
  }
}

TEST_F(GpsConfigTest, ManualChoiceListsSerialDevicesAndTakesATypedPath) {
  loggersim::LoggerSim& sim = bench.Add();
  sys.Add("ttyUSB0", "/nonexistent/a", "ftdi_sio");
  sys.Add("ttyUSB1", sim.DevicePath(), "cp210x");
  SetGPSAutoScan(false);
  ASSERT_TRUE(SetGPSComPort(255));  // a COM number from another system
  CGPSConfigDlg dlg;
  dlg.show();
  // Nothing named: "cannot connect" without touching a port.
  EXPECT_FALSE(dlg.StatusRead());
  EXPECT_TRUE(sim.Received().empty());
  auto* box = Ctl<QComboBox>(&dlg, 1178);
  EXPECT_TRUE(box->isEnabled());
  EXPECT_TRUE(box->isEditable());
  QStringList items;
  for (int i = 0; i < box->count(); ++i) items << box->itemText(i);
  EXPECT_TRUE(items.contains(QString::fromStdString((sys.DevRoot() / "ttyUSB0").string())));
  EXPECT_TRUE(items.contains(QString::fromStdString((sys.DevRoot() / "ttyUSB1").string())));

  // A typed name without a folder is a device of the device folder.
  box->setEditText("ttyUSB1");
  Ctl<QPushButton>(&dlg, 1221)->click();
  EXPECT_EQ(GetGPSPortPath(), (sys.DevRoot() / "ttyUSB1").string());
  EXPECT_FALSE(GetGPSAutoScan());
  EXPECT_TRUE(dlg.StatusRead());
  // A full path is taken as typed; a relative one with a folder is refused.
  box->setEditText(QString::fromStdString(sim.DevicePath()));
  EXPECT_EQ(dlg.ChosenPort(), QString::fromStdString(sim.DevicePath()));
  box->setEditText("dev/ttyUSB1");
  EXPECT_TRUE(dlg.ChosenPort().isEmpty());
  SetGPSAutoScan(true);
}

}  // namespace
