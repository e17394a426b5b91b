#pragma once
// The logger configuration dialog "Configure GPS module": how the logger is
// found (port scan or a chosen serial device), the log criteria of the four
// log modes, the logger's status (memory used, interval, distance, speed)
// and what it does when its memory is full. Showing it reads the logger's
// status; OK and Apply store the choices in the options and, when the status
// was read, write the current mode's criteria to the logger.
#include <QtWidgets/QDialog>

#include "settings/options.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;

class CGPSConfigDlg : public QDialog {
  Q_OBJECT

 public:
  explicit CGPSConfigDlg(QWidget* parent = nullptr);
  ~CGPSConfigDlg() override;

  // Control ids, also the widgets' object names.
  enum : int {
    IDC_CONNECT_GROUP = 1175,
    IDC_AUTO_SCAN = 1176,
    IDC_MANUAL = 1177,
    IDC_PORT = 1178,
    IDC_PORT_LABEL = 1182,
    IDC_RECONNECT = 1221,
    IDC_LOG_GROUP = 1184,
    IDC_MODE_GENERAL = 1269,
    IDC_MODE1 = 1266,
    IDC_MODE2 = 1267,
    IDC_MODE3 = 1268,
    IDC_CRITERIA = 1285,
    IDC_PERIOD_CHECK = 1185,
    IDC_PERIOD = 1180,
    IDC_DISTANCE_CHECK = 1275,
    IDC_DISTANCE = 1181,
    IDC_SPEED_CHECK = 1277,
    IDC_SPEED = 1278,
    IDC_STATUS_LABEL = 1301,
    IDC_STATUS_INTERVAL = 1302,
    IDC_STATUS_DISTANCE = 1303,
    IDC_STATUS_SPEED = 1304,
    IDC_MEMORY_GROUP = 1281,
    IDC_MEMORY_BAR = 1282,
    IDC_MEMORY_USED = 1283,
    IDC_FULL_LABEL = 1296,
    IDC_OVERWRITE = 1295,
    IDC_STOP_LOG = 1298,
    IDC_APPLY = 1299,
  };

  // The first show initialises the dialog before it appears.
  void setVisible(bool visible) override;

  // Handlers, run by the controls.
  void OnInitDialog();
  void OnAutoScan();
  void OnManualSetting();
  void OnReconnect();
  void OnModeGeneral() { OnMode(0); }
  void OnMode1() { OnMode(1); }
  void OnMode2() { OnMode(2); }
  void OnMode3() { OnMode(3); }
  void OnOK();
  void OnApply();

  // State, for the shell and tests.
  bool StatusRead() const { return m_bStatusRead; }
  int CurrentMode() const { return m_nMode; }
  int MemoryFullChoice() const { return m_nMemFull; }
  bool AutoScanChoice() const { return m_bAutoScan; }
  const DataLogOptionArray& LogOptions() const { return m_options; }
  // The device path the port box names: a typed name without "/" is taken
  // under /dev; empty when the text is no usable path.
  QString ChosenPort() const;

  // A criterion's edit as a whole number of 0 or more, read as every number
  // box reads (ReadTypedWhole); false when refused.
  static bool ReadCriterion(const QString& text, int* value);

 private:
  void LoadTexts();
  void ReadDeviceStatus();
  // Keeps the shown mode's criteria; false (the field named to the user)
  // when one of them is refused.
  bool StoreModeControls();
  void ShowMode();
  void EnableDeviceControls();
  void FillPortList();
  void StoreConnection();
  void OnMode(int mode);
  // Runs OK; with apply set Apply's ending instead of closing.
  void RunOK(bool apply);

  bool m_bInit = false;
  bool m_bAutoScan = true;
  bool m_bApply = false;
  bool m_bStatusRead = false;
  int m_nMode = 0;
  int m_nMemFull = 1;
  DataLogOptionArray m_options;

  QGroupBox* m_grpConnect;
  QRadioButton* m_radioAuto;
  QRadioButton* m_radioManual;
  QLabel* m_lblPort;
  QComboBox* m_cmbPort;
  QPushButton* m_btnReconnect;
  QGroupBox* m_grpLog;
  QButtonGroup* m_modeGroup;
  QRadioButton* m_radioMode[4];
  QLabel* m_lblModePicture[3];
  QLabel* m_lblCriteria;
  QCheckBox* m_chkPeriod;
  QCheckBox* m_chkDistance;
  QCheckBox* m_chkSpeed;
  QLineEdit* m_edtPeriod;
  QLineEdit* m_edtDistance;
  QLineEdit* m_edtSpeed;
  QLabel* m_lblPeriodUnit;
  QLabel* m_lblDistanceUnit;
  QLabel* m_lblSpeedUnit;
  QLabel* m_lblStatus;
  QLabel* m_lblInterval;
  QLabel* m_lblDistance;
  QLabel* m_lblSpeed;
  QLabel* m_lblIntervalUnit;
  QLabel* m_lblStatusDistanceUnit;
  QLabel* m_lblStatusSpeedUnit;
  QGroupBox* m_grpMemory;
  QProgressBar* m_barMemory;
  QLabel* m_lblMemoryUsed;
  QLabel* m_lblFull;
  QRadioButton* m_radioOverwrite;
  QRadioButton* m_radioStop;
  QPushButton* m_btnOK;
  QPushButton* m_btnCancel;
  QPushButton* m_btnApply;
};
