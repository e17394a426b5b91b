/*
 * Lets the user set the connection to the logger, the logging criteria of four modes and what
 * happens when the memory is full. The first show reads the logger's status; m_bStatusRead records
 * whether that worked and gates both the memory controls and the writing of settings. The entry
 * boxes show one mode at a time, so their text has to go into m_options through StoreModeControls
 * before m_nMode changes. OK and Apply share RunOK, which stores the choices first and then writes
 * to the logger; Apply ends by reading the status back, OK by closing.
 */
#include "logger/gpsconfigdlg.h"

#include <QtCore/QDir>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QPixmap>
#include <QtWidgets/QButtonGroup>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QVBoxLayout>
#include <climits>
#include <memory>
#include <vector>

#include "logger/core/gpslink.h"
#include "logger/core/loggershell.h"
#include "plat/portscan.h"
#include "settings/langstring.h"
#include "settings/numbertext.h"
#include "store/command/cmdsvc.h"

namespace {

constexpr uint32_t kStrLogEverySeconds = 41301;  // "Log every (seconds)"
constexpr uint32_t kStrLogEveryMetres = 41302;   // "Log every (meters)"

// Gives the widget its numeric control id as object name, so that it can be looked up by that id,
// and returns it so that creation and naming fit in one expression.
template <class W>
W* Named(W* w, int id) {
  w->setObjectName(QString::number(id));
  return w;
}

// Pictures of the three travel modes: a car, a bicycle, two walkers.
QPixmap ModePicture(int mode) {
  // The coordinates below are laid out for this 32 by 24 area. Mode 1 gives the car, 2 the bicycle
  // and any other value the walkers.
  QPixmap pm(32, 24);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(40, 60, 120), 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  if (mode == 1) {
    QPainterPath body;
    body.moveTo(2, 17);
    body.lineTo(2, 12);
    body.lineTo(8, 11);
    body.lineTo(12, 6);
    body.lineTo(22, 6);
    body.lineTo(26, 11);
    body.lineTo(30, 12);
    body.lineTo(30, 17);
    body.closeSubpath();
    p.setBrush(QColor(120, 160, 220));
    p.drawPath(body);
    p.setBrush(QColor(40, 40, 40));
    p.drawEllipse(QPointF(9, 18), 3, 3);
    p.drawEllipse(QPointF(23, 18), 3, 3);
  } else if (mode == 2) {
    p.drawEllipse(QPointF(7, 16), 5, 5);
    p.drawEllipse(QPointF(25, 16), 5, 5);
    p.drawLine(QPointF(7, 16), QPointF(13, 8));
    p.drawLine(QPointF(13, 8), QPointF(22, 8));
    p.drawLine(QPointF(22, 8), QPointF(25, 16));
    p.drawLine(QPointF(13, 8), QPointF(16, 16));
    p.drawLine(QPointF(16, 16), QPointF(22, 8));
    p.drawLine(QPointF(12, 5), QPointF(15, 5));
  } else {
    // A walker is centred on dx + 2, so the two stand at x = 8 and x = 22.
    for (int dx : {6, 20}) {
      p.drawEllipse(QPointF(dx + 2, 4), 2.5, 2.5);
      p.drawLine(QPointF(dx + 2, 7), QPointF(dx + 2, 14));
      p.drawLine(QPointF(dx + 2, 14), QPointF(dx - 1, 22));
      p.drawLine(QPointF(dx + 2, 14), QPointF(dx + 5, 22));
      p.drawLine(QPointF(dx - 2, 11), QPointF(dx + 6, 9));
    }
  }
  return pm;
}

// Keeps the progress dialog of one logger operation in the shape the
// dialog's handlers start it.
std::unique_ptr<LoggerProgress_I> StartProgress() {
  // The shell may have no dialog to offer. Null is passed on, so the handlers test the pointer
  // before they call it.
  std::unique_ptr<LoggerProgress_I> p = GetLoggerShell().NewProgress();
  if (!p) return p;
  p->SetTitle(Lang(125));
  p->SetText(1, Lang(125));
  p->SetButtonText(Lang(61196));
  p->SetProgress(100, 0);
  p->StartShow();
  return p;
}

}  // namespace

// The same reading rule as in StoreModeControls, with the kind of fault reduced to false.
bool CGPSConfigDlg::ReadCriterion(const QString& text, int* value) {
  return ReadTypedWhole(text, false, INT_MAX, value) == TypedNumberFault::kNone;
}

CGPSConfigDlg::CGPSConfigDlg(QWidget* parent)
    : QDialog(parent), m_nMode(GetGPSLogMode()), m_options(GetGPSLogOptions()) {
  setObjectName(QStringLiteral("CGPSConfigDlg"));
  setSizeGripEnabled(true);
  // m_nMode indexes both m_radioMode and m_options, so a stored value outside 0 to 3 falls back to
  // mode 0. For the same reason the loop below pads a short stored list with default options up to
  // four entries.
  if (m_nMode < 0 || m_nMode > 3) m_nMode = 0;
  while (m_options.size() < 4) m_options.append(DataLogOption_S());

  // Connection.
  m_grpConnect = Named(new QGroupBox(this), IDC_CONNECT_GROUP);
  m_radioAuto = Named(new QRadioButton(m_grpConnect), IDC_AUTO_SCAN);
  m_radioManual = Named(new QRadioButton(m_grpConnect), IDC_MANUAL);
  m_lblPort = Named(new QLabel(m_grpConnect), IDC_PORT_LABEL);
  m_cmbPort = Named(new QComboBox(m_grpConnect), IDC_PORT);
  // Editable, so that a device missing from the list can be typed in. NoInsert keeps the typed
  // text from becoming a list item when Enter is pressed.
  m_cmbPort->setEditable(true);
  m_cmbPort->setInsertPolicy(QComboBox::NoInsert);
  m_cmbPort->setMinimumContentsLength(14);
  m_btnReconnect = Named(new QPushButton(m_grpConnect), IDC_RECONNECT);
  auto* connGrid = new QGridLayout(m_grpConnect);
  connGrid->addWidget(m_radioAuto, 0, 0, 1, 3);
  connGrid->addWidget(m_radioManual, 1, 0, 1, 3);
  connGrid->addWidget(m_lblPort, 2, 0);
  connGrid->addWidget(m_cmbPort, 2, 1);
  connGrid->addWidget(m_btnReconnect, 2, 2);
  connGrid->setColumnStretch(1, 1);
  auto* connBox = new QButtonGroup(this);
  connBox->addButton(m_radioAuto);
  connBox->addButton(m_radioManual);

  // Log criteria of the four modes.
  m_grpLog = Named(new QGroupBox(this), IDC_LOG_GROUP);
  m_modeGroup = new QButtonGroup(this);
  const int modeIds[4] = {IDC_MODE_GENERAL, IDC_MODE1, IDC_MODE2, IDC_MODE3};
  auto* modeRow = new QHBoxLayout;
  for (int i = 0; i < 4; ++i) {
    m_radioMode[i] = Named(new QRadioButton(m_grpLog), modeIds[i]);
    m_modeGroup->addButton(m_radioMode[i], i);
    modeRow->addWidget(m_radioMode[i]);
    // Mode 0 has no picture, so the picture of mode i sits at index i - 1 and the labels get the
    // ids 1270 to 1272.
    if (i > 0) {
      m_lblModePicture[i - 1] = Named(new QLabel(m_grpLog), 1269 + i);
      m_lblModePicture[i - 1]->setPixmap(ModePicture(i));
      modeRow->addWidget(m_lblModePicture[i - 1]);
    }
    modeRow->addSpacing(8);
  }
  modeRow->addStretch();
  m_lblCriteria = Named(new QLabel(m_grpLog), IDC_CRITERIA);
  m_chkPeriod = Named(new QCheckBox(m_grpLog), IDC_PERIOD_CHECK);
  m_edtPeriod = Named(new QLineEdit(m_grpLog), IDC_PERIOD);
  m_lblPeriodUnit = Named(new QLabel(m_grpLog), 1186);
  m_chkDistance = Named(new QCheckBox(m_grpLog), IDC_DISTANCE_CHECK);
  m_edtDistance = Named(new QLineEdit(m_grpLog), IDC_DISTANCE);
  m_lblDistanceUnit = Named(new QLabel(m_grpLog), 1188);
  m_chkSpeed = Named(new QCheckBox(m_grpLog), IDC_SPEED_CHECK);
  m_edtSpeed = Named(new QLineEdit(m_grpLog), IDC_SPEED);
  m_lblSpeedUnit = Named(new QLabel(m_grpLog), 1279);
  for (QLineEdit* e : {m_edtPeriod, m_edtDistance, m_edtSpeed}) {
    // Nine plain digits stay below INT_MAX: 999999999 against 2147483647.
    e->setMaxLength(9);
    e->setFixedWidth(e->fontMetrics().horizontalAdvance(QStringLiteral("0000000")));
  }
  m_lblStatus = Named(new QLabel(m_grpLog), IDC_STATUS_LABEL);
  m_lblInterval = Named(new QLabel(m_grpLog), IDC_STATUS_INTERVAL);
  m_lblIntervalUnit = Named(new QLabel(m_grpLog), 1187);
  m_lblDistance = Named(new QLabel(m_grpLog), IDC_STATUS_DISTANCE);
  m_lblStatusDistanceUnit = Named(new QLabel(m_grpLog), 1189);
  m_lblSpeed = Named(new QLabel(m_grpLog), IDC_STATUS_SPEED);
  m_lblStatusSpeedUnit = Named(new QLabel(m_grpLog), 1280);
  for (QLabel* l : {m_lblInterval, m_lblDistance, m_lblSpeed}) {
    l->setTextFormat(Qt::PlainText);
    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    l->setMinimumWidth(l->fontMetrics().horizontalAdvance(QStringLiteral("00000")));
  }
  auto* crit = new QGridLayout;
  crit->addWidget(m_lblCriteria, 0, 0, 1, 3);
  crit->addWidget(m_lblStatus, 0, 4, 1, 2);
  QCheckBox* checks[3] = {m_chkPeriod, m_chkDistance, m_chkSpeed};
  QLineEdit* edits[3] = {m_edtPeriod, m_edtDistance, m_edtSpeed};
  QLabel* units[3] = {m_lblPeriodUnit, m_lblDistanceUnit, m_lblSpeedUnit};
  QLabel* values[3] = {m_lblInterval, m_lblDistance, m_lblSpeed};
  QLabel* valueUnits[3] = {m_lblIntervalUnit, m_lblStatusDistanceUnit, m_lblStatusSpeedUnit};
  // A row is one criterion: check box, entry and unit in columns 0 to 2, the logger's own value
  // and its unit in columns 4 and 5. Column 3 stays empty and takes the spare width.
  for (int r = 0; r < 3; ++r) {
    crit->addWidget(checks[r], r + 1, 0);
    crit->addWidget(edits[r], r + 1, 1);
    crit->addWidget(units[r], r + 1, 2);
    crit->addWidget(values[r], r + 1, 4);
    crit->addWidget(valueUnits[r], r + 1, 5);
  }
  crit->setColumnMinimumWidth(3, 24);
  crit->setColumnStretch(3, 1);
  auto* logBox = new QVBoxLayout(m_grpLog);
  logBox->addLayout(modeRow);
  logBox->addLayout(crit);

  // Memory.
  m_grpMemory = Named(new QGroupBox(this), IDC_MEMORY_GROUP);
  m_barMemory = Named(new QProgressBar(m_grpMemory), IDC_MEMORY_BAR);
  m_barMemory->setRange(0, 100);
  m_barMemory->setValue(0);
  m_barMemory->setTextVisible(false);
  m_lblMemoryUsed = Named(new QLabel(m_grpMemory), IDC_MEMORY_USED);
  m_lblMemoryUsed->setTextFormat(Qt::PlainText);
  m_lblFull = Named(new QLabel(m_grpMemory), IDC_FULL_LABEL);
  m_radioOverwrite = Named(new QRadioButton(m_grpMemory), IDC_OVERWRITE);
  m_radioStop = Named(new QRadioButton(m_grpMemory), IDC_STOP_LOG);
  auto* fullBox = new QButtonGroup(this);
  // The button ids match the values of m_nMemFull: 0 overwrites old data, 1 stops logging.
  fullBox->addButton(m_radioOverwrite, 0);
  fullBox->addButton(m_radioStop, 1);
  auto* memGrid = new QGridLayout(m_grpMemory);
  memGrid->addWidget(m_barMemory, 0, 0, 1, 3);
  memGrid->addWidget(m_lblMemoryUsed, 1, 0, 1, 3);
  memGrid->addWidget(m_lblFull, 2, 0, 1, 3);
  memGrid->addWidget(m_radioOverwrite, 3, 0);
  memGrid->addWidget(m_radioStop, 3, 1);
  memGrid->setColumnStretch(2, 1);

  // Buttons.
  m_btnOK = Named(new QPushButton(this), 1);
  m_btnCancel = Named(new QPushButton(this), 2);
  m_btnApply = Named(new QPushButton(this), IDC_APPLY);
  m_btnOK->setDefault(true);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(m_btnOK);
  buttons->addWidget(m_btnCancel);
  buttons->addWidget(m_btnApply);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(m_grpConnect);
  layout->addWidget(m_grpLog);
  layout->addWidget(m_grpMemory);
  layout->addLayout(buttons);

  // The handlers hang on clicked, which setChecked does not emit. So ShowMode and
  // EnableDeviceControls can set the buttons without coming back into the handlers.
  connect(m_radioAuto, &QRadioButton::clicked, this, &CGPSConfigDlg::OnAutoScan);
  connect(m_radioManual, &QRadioButton::clicked, this, &CGPSConfigDlg::OnManualSetting);
  connect(m_btnReconnect, &QPushButton::clicked, this, &CGPSConfigDlg::OnReconnect);
  connect(m_radioMode[0], &QRadioButton::clicked, this, &CGPSConfigDlg::OnModeGeneral);
  connect(m_radioMode[1], &QRadioButton::clicked, this, &CGPSConfigDlg::OnMode1);
  connect(m_radioMode[2], &QRadioButton::clicked, this, &CGPSConfigDlg::OnMode2);
  connect(m_radioMode[3], &QRadioButton::clicked, this, &CGPSConfigDlg::OnMode3);
  connect(m_radioOverwrite, &QRadioButton::clicked, this, [this] { m_nMemFull = 0; });
  connect(m_radioStop, &QRadioButton::clicked, this, [this] { m_nMemFull = 1; });
  connect(m_btnOK, &QPushButton::clicked, this, &CGPSConfigDlg::OnOK);
  connect(m_btnCancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(m_btnApply, &QPushButton::clicked, this, &CGPSConfigDlg::OnApply);
}

CGPSConfigDlg::~CGPSConfigDlg() = default;

// Set-up waits for the first show because it talks to the logger and may raise message boxes, and
// it runs before the base call, so that the dialog appears filled. Later shows skip it.
void CGPSConfigDlg::setVisible(bool visible) {
  if (visible && !m_bInit) {
    // Set before the call, so that a nested setVisible during the set-up cannot start it a second
    // time.
    m_bInit = true;
    OnInitDialog();
  }
  QDialog::setVisible(visible);
}

// m_bAutoScan is loaded before the status is read, because ReadDeviceStatus ends in
// EnableDeviceControls, which puts that flag into the radio buttons. ShowMode is called here as
// well since ReadDeviceStatus reaches it only on success; without this call a failed read would
// leave the criteria boxes empty.
void CGPSConfigDlg::OnInitDialog() {
  cmdHideMapPopups();
  LoadTexts();
  m_bAutoScan = GetGPSAutoScan();
  FillPortList();
  ReadDeviceStatus();
  m_barMemory->setRange(0, 100);
  ShowMode();
  EnableDeviceControls();
}

// The entry column and the status column take the same unit strings (158, 160 and 266), so that
// both sides of a row read in one unit.
void CGPSConfigDlg::LoadTexts() {
  setWindowTitle(Lang(151));
  m_grpConnect->setTitle(Lang(152));
  m_radioAuto->setText(Lang(153));
  m_radioManual->setText(Lang(154));
  m_lblPort->setText(Lang(155));
  m_btnReconnect->setText(Lang(161));
  m_grpLog->setTitle(Lang(156));
  m_radioMode[0]->setText(Lang(264));
  m_lblCriteria->setText(Lang(265));
  m_chkPeriod->setText(Lang(157));
  m_lblPeriodUnit->setText(Lang(158));
  m_chkDistance->setText(Lang(348));
  m_lblDistanceUnit->setText(Lang(160));
  m_chkSpeed->setText(Lang(263));
  m_lblSpeedUnit->setText(Lang(266));
  m_lblStatus->setText(Lang(289));
  m_lblIntervalUnit->setText(Lang(158));
  m_lblStatusDistanceUnit->setText(Lang(160));
  m_lblStatusSpeedUnit->setText(Lang(266));
  m_grpMemory->setTitle(Lang(267));
  m_lblFull->setText(Lang(281));
  m_radioOverwrite->setText(Lang(282));
  m_radioStop->setText(Lang(283));
  m_btnOK->setText(Lang(61195));
  m_btnCancel->setText(Lang(61196));
  m_btnApply->setText(Lang(285));
}

void CGPSConfigDlg::FillPortList() {
  // The serial devices present, and the stored one even when it is not
  // plugged in now, so that it stays selected.
  std::vector<std::string> ports;
  EnumSerialPorts(ports);
  const QString stored = QString::fromStdString(GetGPSPortPath());
  m_cmbPort->clear();
  for (const std::string& p : ports) m_cmbPort->addItem(QString::fromStdString(p));
  if (!stored.isEmpty() && m_cmbPort->findText(stored) < 0) m_cmbPort->addItem(stored);
  // A stored port is in the list by now, whether found or just added. Without one the first entry
  // is chosen, and -1 leaves an empty list without a selection.
  if (!stored.isEmpty())
    m_cmbPort->setCurrentIndex(m_cmbPort->findText(stored));
  else
    m_cmbPort->setCurrentIndex(m_cmbPort->count() > 0 ? 0 : -1);
}

// Turns the entry into a clean absolute path; an empty result means nothing usable was entered. A
// bare name goes under the device directory, so "ttyUSB0" becomes "/dev/ttyUSB0" when no other
// directory is set. Text with a slash is taken as a path and must already be absolute:
// "dev/ttyUSB0" is refused.
QString CGPSConfigDlg::ChosenPort() const {
  QString text = m_cmbPort->currentText().trimmed();
  if (text.isEmpty()) return QString();
  if (!text.contains(u'/')) {
    QString dev = QString::fromStdString(GetPortScanRoots().dev);
    if (dev.isEmpty()) dev = QStringLiteral("/dev");
    text = QDir(dev).filePath(text);
  }
  // The length is counted in UTF-8 bytes, the form in which StoreConnection stores the path, and
  // not in characters.
  if (!QDir::isAbsolutePath(text) || text.toUtf8().size() > 4095) return QString();
  return QDir::cleanPath(text);
}

// Under auto scan the stored port is left alone. In manual mode an unusable entry leaves it alone
// too, so the old path is replaced only by one that ChosenPort accepted.
void CGPSConfigDlg::StoreConnection() {
  SetGPSAutoScan(m_bAutoScan);
  if (!m_bAutoScan) {
    const QString port = ChosenPort();
    if (!port.isEmpty()) SetGPSPortPath(port.toStdString());
  }
}

// Opens a link of its own and shows what the logger reports. The status labels, the memory bar and
// the choice for a full memory come from the logger; the criteria boxes are refilled from
// m_options by ShowMode.
void CGPSConfigDlg::ReadDeviceStatus() {
  std::unique_ptr<LoggerProgress_I> progress = StartProgress();
  gpsLink_C link(progress.get());
  LoggerSettings_S settings;
  settings.Reset();
  const int result = link.ReadSettings(&settings);
  // Hidden before a message box can come up, and finished further down once the outcome is shown.
  if (progress) progress->Hide();
  if (result != LOGGER_OK) {
    // From here on RunOK skips the logger, and the memory controls stay disabled, until a read
    // succeeds again.
    m_bStatusRead = false;
    ShowLoggerError(result);
    EnableDeviceControls();
  } else {
    // QProgressBar ignores a value outside its range, so a reading of 103 would leave the old bar
    // standing; clamped, it shows as 100.
    const int used = std::clamp(settings.memoryUsed, 0, 100);
    m_barMemory->setValue(used);
    QString text = Lang(261);
    // The text carries printf-style marks but is filled by replacement: %d takes the number and %s
    // a percent sign, so with 42 used they become "42" and "%".
    text.replace(QStringLiteral("%d"), QString::number(used));
    text.replace(QStringLiteral("%s"), QStringLiteral("%"));
    m_lblMemoryUsed->setText(text);
    m_lblInterval->setText(QString::number(settings.interval));
    m_lblDistance->setText(QString::number(settings.distance));
    m_lblSpeed->setText(QString::number(settings.speed));
    // A successful read stores its port in both connection modes, unlike StoreConnection, which
    // skips the port under auto scan.
    SetGPSPortPath(link.port);
    SetGPSBaudRate(gpsLink_C::kBaud);
    m_bStatusRead = true;
    // The two scales run opposite ways: recordMethod 1 becomes 0 (overwrite), and any other value
    // becomes 1 (stop). RunOK turns this back when it writes.
    m_nMemFull = settings.recordMethod == 1 ? 0 : 1;
    ShowMode();
    EnableDeviceControls();
  }
  if (progress) progress->Finish();
  link.Release();
}

// Copies the state into the controls, not the other way round. Text that was typed but not stored
// is replaced, which is why OnMode and RunOK call StoreModeControls first. The numbers are filled
// in for unticked criteria too, so that they are still there when the box is ticked again.
void CGPSConfigDlg::ShowMode() {
  m_radioMode[m_nMode]->setChecked(true);
  m_radioOverwrite->setChecked(m_nMemFull == 0);
  m_radioStop->setChecked(m_nMemFull == 1);
  const DataLogOption_S& o = m_options[m_nMode];
  m_chkPeriod->setChecked(o.periodChecked);
  m_chkDistance->setChecked(o.distanceChecked);
  m_chkSpeed->setChecked(o.speedChecked);
  m_edtPeriod->setText(QString::number(o.period));
  m_edtDistance->setText(QString::number(o.distance));
  m_edtSpeed->setText(QString::number(o.speed));
}

// Stores into m_options[m_nMode], so m_nMode must still name the mode whose values are in the
// boxes. All three numbers must be readable, even those of unticked criteria. False means that a
// message was shown and the refused box has the focus with its text selected.
bool CGPSConfigDlg::StoreModeControls() {
  // All three are read before any is kept, so a refusal leaves the mode's
  // options as they were.
  QLineEdit* const edits[3] = {m_edtPeriod, m_edtDistance, m_edtSpeed};
  // The seconds and the metres box share one label: a refusal names the
  // box by its unit.
  const QString names[3] = {Lang(kStrLogEverySeconds), Lang(kStrLogEveryMetres),
                            TypedFieldName(m_chkSpeed->text())};
  int values[3] = {};
  // Stops at the first refused box, so that the user gets one message and one place to correct.
  for (int i = 0; i < 3; ++i) {
    const TypedNumberFault fault = ReadTypedWhole(edits[i]->text(), false, INT_MAX, &values[i]);
    if (fault == TypedNumberFault::kNone) continue;
    cmdMessageBox(TypedNumberRefusal(fault, names[i], INT_MAX), kMbOK | kMbIconWarning);
    edits[i]->setFocus();
    edits[i]->selectAll();
    return false;
  }
  DataLogOption_S& o = m_options[m_nMode];
  o.periodChecked = m_chkPeriod->isChecked();
  o.distanceChecked = m_chkDistance->isChecked();
  o.speedChecked = m_chkSpeed->isChecked();
  o.period = values[0];
  o.distance = values[1];
  o.speed = values[2];
  return true;
}

// Two independent flags are applied here: m_bStatusRead for the memory part and m_bAutoScan for
// the port. The criteria boxes and Reconnect are left enabled, so options can be edited and a new
// attempt started without a logger.
void CGPSConfigDlg::EnableDeviceControls() {
  for (QWidget* w : std::initializer_list<QWidget*>{m_lblMemoryUsed, m_barMemory, m_lblFull,
                                                    m_radioOverwrite, m_radioStop})
    w->setEnabled(m_bStatusRead);
  m_radioAuto->setChecked(m_bAutoScan);
  m_radioManual->setChecked(!m_bAutoScan);
  m_lblPort->setEnabled(!m_bAutoScan);
  m_cmbPort->setEnabled(!m_bAutoScan);
}

void CGPSConfigDlg::OnAutoScan() {
  if (m_radioAuto->isChecked()) m_bAutoScan = true;
  EnableDeviceControls();
}

void CGPSConfigDlg::OnManualSetting() {
  if (m_radioManual->isChecked()) m_bAutoScan = false;
  EnableDeviceControls();
}

// Called while m_nMode still names the old mode. A change from 1 to 3 stores the boxes into
// m_options[1], then fills them from m_options[3]. The edits stay inside the dialog until RunOK
// puts them into the settings.
void CGPSConfigDlg::OnMode(int mode) {
  if (!StoreModeControls()) {
    // The refused text stays in front of the user, under its own mode.
    m_radioMode[m_nMode]->setChecked(true);
    return;
  }
  m_nMode = mode;
  ShowMode();
}

void CGPSConfigDlg::OnReconnect() {
  // The link that ReadDeviceStatus opens is not handed a port, so the choice has to be in the
  // settings before it starts.
  StoreConnection();
  ReadDeviceStatus();
}

void CGPSConfigDlg::OnOK() {
  RunOK(false);
}

void CGPSConfigDlg::OnApply() {
  m_bApply = true;
  RunOK(true);
  m_bApply = false;
}

// The connection is stored even when a number is then refused; mode and options are stored once
// all numbers are accepted. Both come before the logger is contacted, so a failed write does not
// lose them. Without a status read the logger is left out, and OK just stores and closes.
void CGPSConfigDlg::RunOK(bool apply) {
  StoreConnection();
  if (!StoreModeControls()) return;
  SetGPSLogMode(m_nMode);
  SetGPSLogOptions(m_options);

  if (m_bStatusRead) {
    std::unique_ptr<LoggerProgress_I> progress = StartProgress();
    gpsLink_C link(progress.get());
    const DataLogOption_S& o = m_options[m_nMode];
    LoggerSettings_S request;
    request.Reset();
    // An unticked criterion is sent as 0 while its number stays in m_options: with a period of 5
    // and the box off, the request carries interval 0 and the dialog still shows 5.
    request.interval = o.periodChecked ? o.period : 0;
    request.distance = o.distanceChecked ? o.distance : 0;
    request.speed = o.speedChecked ? o.speed : 0;
    request.recordMethod = m_nMemFull == 0 ? 1 : 0;
    const int result = link.WriteSettings(request);
    // Released at once, because Apply opens a second link in ReadDeviceStatus below.
    link.Release();
    if (result != LOGGER_OK) {
      // The dialog stays open after a failed write. A successful read, through Reconnect or Apply,
      // is needed before settings go to the logger again.
      m_bStatusRead = false;
      if (progress) progress->Hide();
      ShowLoggerError(result);
      EnableDeviceControls();
      if (progress) progress->Finish();
      return;
    }
    if (progress) progress->Finish();
  }
  // Reading back after Apply makes the status column show what the logger reports, not merely what
  // was asked for. If the earlier read had failed, this is also a new attempt to reach the logger.
  if (apply)
    ReadDeviceStatus();
  else
    accept();
}
