/*
 * Shows the program's options in a dialog and stores them on OK. The presenter's Load reads the
 * settings into plain fields and OnInitDialog copies those into the widgets; on OK, Gather copies
 * the widgets back and Apply checks and writes them. Unit choices reach the presenter as they are
 * clicked. A language change, a deleted account and a new account take effect at once, so Cancel
 * does not take them back. Work outside the settings, such as re-binding photos or rebuilding the
 * web map, goes through hooks that a caller can replace.
 */
#include "app/prod/dialogs/optionsdlg.h"

#include <QtGui/QRegularExpressionValidator>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QFrame>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QVBoxLayout>
#include <algorithm>
#include <limits>

#include "app/prod/frame/framesvc.h"
#include "app/prod/frame/shellui.h"
#include "map/googlemapview.h"
#include "photo/core/photomgr.h"
#include "photo/flickrauthdlg.h"
#include "settings/notify.h"
#include "settings/numbertext.h"
#include "settings/options.h"
#include "settings/viewoptions.h"
#include "store/command/cmdsvc.h"
#include "widgets/dlgpos.h"

namespace {

constexpr uint32_t kStrMetric = 93;
constexpr uint32_t kStrImperial = 94;
constexpr uint32_t kStrUnitGroup = 143;
constexpr uint32_t kStrLatLong = 145;
constexpr uint32_t kStrDms = 146;
constexpr uint32_t kStrDegrees = 147;
constexpr uint32_t kStrPhotoGroup = 148;
constexpr uint32_t kStrMeters = 160;
constexpr uint32_t kStrRemoveAccount = 185;
constexpr uint32_t kStrEarthGroup = 187;
constexpr uint32_t kStrChinaMap = 188;
constexpr uint32_t kStrFlickrGroup = 189;
constexpr uint32_t kStrDeleteAccount = 190;
constexpr uint32_t kStrNewAccount = 191;
constexpr uint32_t kStrAccountName = 202;
constexpr uint32_t kStrTrackGroup = 344;
constexpr uint32_t kStrSeparate = 345;
constexpr uint32_t kStrGroupPhotos = 346;
constexpr uint32_t kStrDistanceUnit = 61185;
constexpr uint32_t kStrPhotoZone = 61186;
constexpr uint32_t kStrMaxDiff = 61187;
constexpr uint32_t kStrMinutes = 61188;
constexpr uint32_t kStrKmzSize = 61190;
constexpr uint32_t kStrPixels = 61191;
constexpr uint32_t kStrLanguageGroup = 61192;
constexpr uint32_t kStrPreferred = 61193;
constexpr uint32_t kStrCaption = 61194;
constexpr uint32_t kStrOK = 61195;
constexpr uint32_t kStrCancel = 61196;

// Serves both as the dialog's object name and as the key its placement is stored under.
const QString kDlgClass = QStringLiteral("COptionsDlg");

QString W(const WStr_C& s) {
  return QString::fromUtf16(s.c_str());
}

// Does nothing on purpose: the presenter subscribes to get an id for its own broadcast, not to
// hear events.
void EmptyHubCallback(int, int, void*, void*) {}

// A hook given by the caller wins, then the program's, then a built-in one, so the presenter can
// call these hooks without testing them. The program's hooks are copied here; setting them later
// does not reach a presenter that already exists.
OptionsHooks_S WithDefaults(OptionsHooks_S hooks) {
  const OptionsHooks_S& program = OptionsProgramHooks();
  if (!hooks.rebind) hooks.rebind = [] { CPhotoManager::g_GetPhotoMgr().BindByTime(); };
  if (!hooks.reloadLanguage) hooks.reloadLanguage = program.reloadLanguage;
  if (!hooks.reloadLanguage) hooks.reloadLanguage = [] {};
  if (!hooks.rebuildWebMap) hooks.rebuildWebMap = program.rebuildWebMap;
  if (!hooks.rebuildWebMap) hooks.rebuildWebMap = [] {};
  if (!hooks.newAccount)
    hooks.newAccount = [] {
      // Used when the presenter runs without COptionsDlg, which puts in a hook of its own before
      // this point.
      CFlickrAuthDlg dlg(GetMainWindow());
      return dlg.DoModal() == kIdOK;
    };
  if (!hooks.loadTimeSettings) hooks.loadTimeSettings = program.loadTimeSettings;
  if (!hooks.loadTimeSettings)
    hooks.loadTimeSettings = [] { AppViewOptions_S::g_GetViewOptions().LoadTimeSettings(); };
  return hooks;
}

}  // namespace

// One shared set for the whole program, empty until someone fills it. It has to be filled before a
// presenter is made.
OptionsHooks_S& OptionsProgramHooks() {
  static OptionsHooks_S hooks;
  return hooks;
}

// Reads with the same arguments as Apply, so a text accepted here is accepted there too.
bool ParseOptionNumber(const QString& text, int* value) {
  return ReadTypedWhole(text, false, std::numeric_limits<int>::max(), value) ==
         TypedNumberFault::kNone;
}

// ---- presenter ----

COptionsPresenter::COptionsPresenter(OptionsHooks_S hooks)
    : m_hooks(WithDefaults(std::move(hooks))) {
  m_hubId = NotifySubscribe(&EmptyHubCallback, this);
}

COptionsPresenter::~COptionsPresenter() {
  NotifyUnsubscribe(m_hubId);
}

void COptionsPresenter::Load() {
  distanceUnit = GetDistanceUnit();
  latLongUnit = GetLatLongUnit();
  // Numbers are held as text, so what the user types reaches Apply unchanged and can be refused
  // there with a reason.
  separateMinutes = QString::number(GetSeparateTrackMinute());

  zones.clear();
  for (const TimeZoneInfo_S& z : m_timeZones.Zones())
    zones.push_back({QString::fromStdU16String(z.display), QString::fromStdU16String(z.stdName)});
  // Sorted by the user's locale; a stable sort keeps zones with equal display names in the order
  // they were listed.
  std::stable_sort(zones.begin(), zones.end(), [](const ZoneRow& a, const ZoneRow& b) {
    return QString::localeAwareCompare(a.display, b.display) < 0;
  });
  // The stored zone's display name selects the first row that begins with it.
  zoneRow = -1;
  const QString stored = GetPhotoTimeZone();
  QString display;
  for (const ZoneRow& z : zones)
    if (z.stdName == stored) {
      display = z.display;
      break;
    }
  // A stored zone that matches no row leaves the display empty and zoneRow at -1, which Apply
  // takes as "keep the stored zone".
  if (!display.isEmpty())
    for (size_t i = 0; i < zones.size(); ++i)
      if (zones[i].display.startsWith(display)) {
        zoneRow = static_cast<int>(i);
        break;
      }

  maxDiffTime = QString::number(GetMaxDiffPhotoTime());
  groupDistance = QString::number(GetGroupPhotoDistance());
  LoadAccounts();
  kmzSize = QString::number(GetMaxKMZPhotoSize());
  chinaMap = GetUseChinaGoogleMap();
  languageRow = PreselectLanguageRow();
}

// Also run after an account was added, so it starts from an empty list. The row becomes that of
// the account the settings call active, or -1 when that name is not in the list.
void COptionsPresenter::LoadAccounts() {
  QString active;
  accounts.clear();
  for (const CFlickrAuth_C& a : GetFlickrAccounts(active)) accounts << W(a.username);
  accountRow = accounts.indexOf(active);
}

int COptionsPresenter::PreselectLanguageRow() {
  const LangId want = GetDesiredLanguage();
  const auto langs = GetInterfaceLanguages();
  for (size_t i = 0; i < langs.size(); ++i)
    if (langs[i].id == want) return static_cast<int>(i);
  // When the wanted language is not offered, the first row is chosen instead of none.
  return 0;
}

// Stores and shows the language at once, without waiting for Apply. The row is an index into
// GetInterfaceLanguages; one outside it, such as -1 from an empty box, changes nothing and answers
// false.
bool COptionsPresenter::ChangeLanguage(int row) {
  const auto langs = GetInterfaceLanguages();
  if (row < 0 || static_cast<size_t>(row) >= langs.size()) return false;
  // Read before the switch, because the web map is rebuilt only if the displayed language really
  // changes.
  const LangId old = GetDisplayLanguage();
  const LangId id = langs[row].id;
  languageRow = row;
  SetDesiredLanguage(id);
  SetDisplayLanguage(id);
  // Comes after both setters, so the reload already finds the new language.
  m_hooks.reloadLanguage();
  // A first choice ever (nothing stored) rebuilds too: the page may have
  // been written in the locale's language before.
  if (id != old) m_hooks.rebuildWebMap();
  return true;
}

// True only when an account was removed; a "no" to the question and a name no longer stored both
// answer false.
bool COptionsPresenter::DeleteAccount(int row) {
  const QString name = row >= 0 && row < accounts.size() ? accounts[row] : QString();
  if (ShellMessageBox(FormatMsg(Lang(kStrRemoveAccount), name), kMbYesNo | kMbIconQuestion) !=
      kIdYes)
    return false;
  QString active;
  // The presenter holds only user names, so the full entries are read again to write the remaining
  // ones back whole.
  FlickrAuthList list = GetFlickrAccounts(active);
  for (int i = 0; i < list.size(); ++i) {
    if (W(list[i].username) != name) continue;
    // Only the first account of that name goes. The function returns within this pass, so the
    // shifted indexes are not used again.
    list.removeAt(i);
    // With no row selected the name is empty: the row of an account without
    // a user name goes.
    const int at = row >= 0 && row < accounts.size() ? row : accounts.indexOf(name);
    if (at >= 0) accounts.removeAt(at);
    // The deleted row was the selected one: none is selected now.
    accountRow = -1;
    // The empty name leaves no account active until one is chosen and applied.
    SetFlickrAccounts(list, QString());
    return true;
  }
  return false;
}

bool COptionsPresenter::NewAccount() {
  // The hook answers only yes or no, so the new account is found by reading the stored list again.
  // On no, the rows and the selection stay as they are.
  if (!m_hooks.newAccount()) return false;
  LoadAccounts();
  return true;
}

// Works in two passes: all numbers are read first, then the settings are written, then hooks and
// listeners are told. On false, message and badField describe the first number refused; either
// pointer may be null.
bool COptionsPresenter::Apply(QString* message, OptionsField* badField) {
  // Every number is checked before anything is written, so a refusal leaves
  // the options as they were.
  struct Number {
    // Points at the presenter's own text. The label is the string id of the field's caption,
    // reused to name the field in the refusal.
    const QString* text;
    OptionsField field;
    uint32_t label;
    int value = 0;
  };
  // The order matters: the values are taken by index below, 0 for the track minutes, 1 for the
  // time difference, 2 for the group distance and 3 for the KMZ size. A row added or moved here
  // needs those indexes changed too.
  Number numbers[] = {
      {&separateMinutes, OptionsField::kSeparateMinutes, kStrSeparate},
      {&maxDiffTime, OptionsField::kMaxDiffTime, kStrMaxDiff},
      {&groupDistance, OptionsField::kGroupDistance, kStrGroupPhotos},
      {&kmzSize, OptionsField::kKmzSize, kStrKmzSize},
  };
  for (Number& n : numbers) {
    const TypedNumberFault fault =
        ReadTypedWhole(*n.text, false, std::numeric_limits<int>::max(), &n.value);
    // The loop stops at the first fault. If the second entry is refused, the first has been read
    // into its value but not stored, and the last two are not looked at.
    if (fault == TypedNumberFault::kNone) continue;
    if (message)
      *message =
          TypedNumberRefusal(fault, TypedFieldName(Lang(n.label)), std::numeric_limits<int>::max());
    if (badField) *badField = n.field;
    return false;
  }
  if (badField) *badField = OptionsField::kNone;

  SetDistanceUnit(distanceUnit);
  SetLatLongUnit(latLongUnit);
  SetSeparateTrackMinute(numbers[0].value);
  // No zone row keeps the stored zone.
  bool zoneChanged = false;
  if (zoneRow >= 0 && static_cast<size_t>(zoneRow) < zones.size()) {
    const QString& name = zones[zoneRow].stdName;
    // Compared first, so that pressing OK with the same zone causes no re-binding and no map
    // rebuild.
    if (name != GetPhotoTimeZone()) {
      SetPhotoTimeZone(name);
      zoneChanged = true;
    }
  }
  SetMaxDiffPhotoTime(numbers[1].value);
  SetGroupPhotoDistance(numbers[2].value);
  // Zone, tolerance and distance are all stored before the one re-binding.
  m_hooks.loadTimeSettings();
  if (zoneChanged) m_hooks.rebind();

  // With no row selected the stored accounts and the active one are left alone.
  if (accountRow >= 0 && accountRow < accounts.size()) {
    QString active;
    const FlickrAuthList list = GetFlickrAccounts(active);
    const QString& name = accounts[accountRow];
    for (const CFlickrAuth_C& a : list)
      if (W(a.username) == name) {
        // Writes the list back as it was read; only the active name is new.
        SetFlickrAccounts(list, name);
        break;
      }
  }
  SetMaxKMZPhotoSize(numbers[3].value);

  // Sent once units, track, photo and KMZ settings are stored, so a listener that reads them gets
  // the new values; the China map flag is still the old one here. The pointer is to a local, so a
  // listener must read it during the call.
  int unit = GetDistanceUnit();
  NotifyBroadcast(m_hubId, NTF_OPTIONS_CHANGED, &unit);

  // Has to be read before the next line overwrites it, or a change could not be seen.
  const bool chinaWas = GetUseChinaGoogleMap();
  SetUseChinaGoogleMap(chinaMap);
  // The page also shows the place marks the new binding made; it listens
  // to no options event, so it is rebuilt then too (once).
  if (chinaWas != chinaMap || zoneChanged) m_hooks.rebuildWebMap();
  return true;
}

// ---- dialog ----

namespace {

// The field takes any text; checking is left to Apply, which can say what is wrong. The parent
// owns the edit.
QLineEdit* NumberEdit(QWidget* parent, const char* name) {
  auto* e = new QLineEdit(parent);
  e->setObjectName(QLatin1String(name));
  e->setAlignment(Qt::AlignRight);
  e->setMaximumWidth(80);
  return e;
}

// The authorization opens over the Options dialog, not behind it.
OptionsHooks_S AuthOver(QWidget* dlg, OptionsHooks_S hooks) {
  // Fills the hook only if the caller left it empty. The raw dialog pointer stays valid because
  // the presenter holding the hook is a member of that dialog.
  if (!hooks.newAccount)
    hooks.newAccount = [dlg] {
      CFlickrAuthDlg auth(dlg);
      return auth.DoModal() == kIdOK;
    };
  return hooks;
}

}  // namespace

COptionsDlg::COptionsDlg(QWidget* parent, OptionsHooks_S hooks)
    : QDialog(parent), m_presenter(AuthOver(this, std::move(hooks))) {
  // The widgets are made without captions. LoadTexts sets them all, at the start and again after a
  // language change.
  setObjectName(kDlgClass);
  setSizeGripEnabled(true);

  m_unitGroup = new QGroupBox(this);
  m_distanceLabel = new QLabel(m_unitGroup);
  m_distance = new QComboBox(m_unitGroup);
  m_distance->setObjectName(QStringLiteral("DistanceUnit"));
  m_latLongLabel = new QLabel(m_unitGroup);
  m_dms = new QRadioButton(m_unitGroup);
  m_dms->setObjectName(QStringLiteral("LatLongDms"));
  m_degrees = new QRadioButton(m_unitGroup);
  m_degrees->setObjectName(QStringLiteral("LatLongDegrees"));
  // Both buttons may be clear (a stored format the dialog does not name).
  m_dms->setAutoExclusive(false);
  m_degrees->setAutoExclusive(false);
  auto* unitGrid = new QGridLayout(m_unitGroup);
  unitGrid->addWidget(m_distanceLabel, 0, 0);
  unitGrid->addWidget(m_distance, 0, 1);
  unitGrid->addWidget(m_latLongLabel, 1, 0);
  unitGrid->addWidget(m_dms, 1, 1);
  unitGrid->addWidget(m_degrees, 2, 1);
  unitGrid->setColumnStretch(1, 1);

  m_trackGroup = new QGroupBox(this);
  m_separateLabel = new QLabel(m_trackGroup);
  m_separateLabel->setWordWrap(true);
  m_separate = NumberEdit(m_trackGroup, "SeparateTrackMinute");
  m_separateUnit = new QLabel(m_trackGroup);
  auto* trackGrid = new QGridLayout(m_trackGroup);
  trackGrid->addWidget(m_separateLabel, 0, 0);
  trackGrid->addWidget(m_separate, 0, 1);
  trackGrid->addWidget(m_separateUnit, 0, 2);
  trackGrid->setColumnStretch(0, 1);

  m_photoGroup = new QGroupBox(this);
  m_zoneLabel = new QLabel(m_photoGroup);
  m_zone = new QComboBox(m_photoGroup);
  m_zone->setObjectName(QStringLiteral("PhotoTimeZone"));
  // The box is sized for 24 characters instead of the longest zone name, which would widen the
  // whole dialog.
  m_zone->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  m_zone->setMinimumContentsLength(24);
  m_maxDiffLabel = new QLabel(m_photoGroup);
  m_maxDiff = NumberEdit(m_photoGroup, "MaxDiffPhotoTime");
  m_maxDiffUnit = new QLabel(m_photoGroup);
  m_groupLabel = new QLabel(m_photoGroup);
  m_groupLabel->setWordWrap(true);
  m_group = NumberEdit(m_photoGroup, "GroupPhotoDistance");
  m_groupUnit = new QLabel(m_photoGroup);
  auto* photoGrid = new QGridLayout(m_photoGroup);
  photoGrid->addWidget(m_zoneLabel, 0, 0);
  photoGrid->addWidget(m_zone, 0, 1, 1, 2);
  photoGrid->addWidget(m_maxDiffLabel, 1, 0);
  photoGrid->addWidget(m_maxDiff, 1, 1);
  photoGrid->addWidget(m_maxDiffUnit, 1, 2);
  photoGrid->addWidget(m_groupLabel, 2, 0);
  photoGrid->addWidget(m_group, 2, 1);
  photoGrid->addWidget(m_groupUnit, 2, 2);
  photoGrid->setColumnStretch(0, 1);

  m_flickrGroup = new QGroupBox(this);
  m_accountLabel = new QLabel(m_flickrGroup);
  m_account = new QComboBox(m_flickrGroup);
  m_account->setObjectName(QStringLiteral("FlickrAccount"));
  m_deleteAccount = new QPushButton(m_flickrGroup);
  m_deleteAccount->setObjectName(QStringLiteral("DeleteAccount"));
  m_newAccount = new QPushButton(m_flickrGroup);
  m_newAccount->setObjectName(QStringLiteral("NewAccount"));
  auto* flickrGrid = new QGridLayout(m_flickrGroup);
  flickrGrid->addWidget(m_accountLabel, 0, 0);
  flickrGrid->addWidget(m_account, 0, 1, 1, 2);
  flickrGrid->addWidget(m_deleteAccount, 1, 1);
  flickrGrid->addWidget(m_newAccount, 1, 2);
  flickrGrid->setColumnStretch(1, 1);

  m_earthGroup = new QGroupBox(this);
  m_kmzLabel = new QLabel(m_earthGroup);
  m_kmz = NumberEdit(m_earthGroup, "MaxKMZPhotoSize");
  // Nine digits at most, so the largest entry, 999999999, stays below the int limit of 2147483647.
  // The pattern also lets the field be empty, and that case is left to Apply.
  m_kmz->setValidator(
      new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,9}")), m_kmz));
  m_kmzUnit = new QLabel(m_earthGroup);
  m_china = new QCheckBox(m_earthGroup);
  m_china->setObjectName(QStringLiteral("UseChinaGoogleMap"));
  auto* earthGrid = new QGridLayout(m_earthGroup);
  earthGrid->addWidget(m_kmzLabel, 0, 0);
  earthGrid->addWidget(m_kmz, 0, 1);
  earthGrid->addWidget(m_kmzUnit, 0, 2);
  earthGrid->addWidget(m_china, 1, 0, 1, 3);
  earthGrid->setColumnStretch(0, 1);

  m_languageGroup = new QGroupBox(this);
  m_languageLabel = new QLabel(m_languageGroup);
  m_language = new QComboBox(m_languageGroup);
  m_language->setObjectName(QStringLiteral("DisplayLanguage"));
  auto* languageGrid = new QGridLayout(m_languageGroup);
  languageGrid->addWidget(m_languageLabel, 0, 0);
  languageGrid->addWidget(m_language, 0, 1);
  languageGrid->setColumnStretch(1, 1);

  auto* line = new QFrame(this);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);
  m_ok = new QPushButton(this);
  m_ok->setObjectName(QStringLiteral("OK"));
  m_ok->setDefault(true);
  m_cancel = new QPushButton(this);
  m_cancel->setObjectName(QStringLiteral("Cancel"));
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(m_ok);
  buttons->addWidget(m_cancel);

  auto* left = new QVBoxLayout;
  left->addWidget(m_unitGroup);
  left->addWidget(m_trackGroup);
  left->addWidget(m_photoGroup);
  left->addStretch(1);
  auto* right = new QVBoxLayout;
  right->addWidget(m_flickrGroup);
  right->addWidget(m_earthGroup);
  right->addWidget(m_languageGroup);
  right->addStretch(1);
  auto* columns = new QHBoxLayout;
  columns->addLayout(left, 1);
  columns->addLayout(right, 1);
  auto* box = new QVBoxLayout(this);
  box->addLayout(columns, 1);
  box->addWidget(line);
  box->addLayout(buttons);

  // Filling the box changes its index too; the flag keeps that from counting as the user's choice.
  connect(m_distance, &QComboBox::currentIndexChanged, this, [this] {
    if (!m_filling) OnDistanceUnitChange();
  });
  // The clicked signal comes from the user and not from setChecked, so the two unit buttons need
  // no filling guard.
  connect(m_dms, &QRadioButton::clicked, this, [this] { OnLatLongDms(); });
  connect(m_degrees, &QRadioButton::clicked, this, [this] { OnLatLongDegrees(); });
  connect(m_language, &QComboBox::currentIndexChanged, this, [this] {
    if (!m_filling) OnLanguageChange();
  });
  connect(m_deleteAccount, &QPushButton::clicked, this, [this] { OnDeleteAccount(); });
  connect(m_newAccount, &QPushButton::clicked, this, [this] { OnNewAccount(); });
  connect(m_ok, &QPushButton::clicked, this, [this] { OnOK(); });
  connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);

  // Last, because it fills the widgets made above. The signals are already connected by then,
  // which is why it sets m_filling.
  OnInitDialog();
}

COptionsDlg::~COptionsDlg() = default;

int COptionsDlg::DoModal() {
  return exec() == QDialog::Accepted ? kIdOK : kIdCancel;
}

void COptionsDlg::OnInitDialog() {
  COptionsPresenter& p = m_presenter;
  p.Load();
  m_filling = true;
  // The row number is the stored unit value, so these two rows must keep their order.
  m_distance->addItem(Lang(kStrMetric));
  m_distance->addItem(Lang(kStrImperial));
  // A unit without a row (nautical miles) shows none and is kept.
  m_distance->setCurrentIndex(p.distanceUnit >= 0 && p.distanceUnit < 2 ? p.distanceUnit : -1);
  SetLatLongButtons();
  m_separate->setText(p.separateMinutes);
  FillTimeZones();
  m_maxDiff->setText(p.maxDiffTime);
  m_group->setText(p.groupDistance);
  FillAccounts();
  m_kmz->setText(p.kmzSize);
  // Rows follow the order of GetInterfaceLanguages, since ChangeLanguage uses the row as an index
  // into that same list.
  for (const LangInfo_S& lang : GetInterfaceLanguages())
    m_language->addItem(QString::fromUtf16(lang.text), int(lang.id));
  // Without the filling flag this could run ChangeLanguage, and so store a language, just from
  // opening the dialog.
  m_language->setCurrentIndex(p.languageRow);
  m_china->setChecked(p.chinaMap);
  m_filling = false;
  // Needs the unit rows to exist, as it sets their texts by index, and it fits the window to the
  // finished contents.
  LoadTexts();
}

// Rows keep the order of the presenter's zones, so Gather can hand the box's index straight back
// as zoneRow. An index of -1 shows an empty box.
void COptionsDlg::FillTimeZones() {
  m_zone->clear();
  for (const COptionsPresenter::ZoneRow& z : m_presenter.zones)
    m_zone->addItem(z.display, z.stdName);
  m_zone->setCurrentIndex(m_presenter.zoneRow);
}

void COptionsDlg::FillAccounts() {
  // The old flag is put back at the end instead of false. OnInitDialog calls this in the middle of
  // its own filling, and a plain false would end that guard before the language row is set.
  const bool filling = m_filling;
  m_filling = true;
  m_account->clear();
  m_account->addItems(m_presenter.accounts);
  m_account->setCurrentIndex(m_presenter.accountRow);
  // Depends on there being accounts, not on one being selected.
  m_deleteAccount->setEnabled(m_account->count() > 0);
  m_filling = filling;
}

// Changes captions only, so numbers typed and rows chosen survive a language change. The names in
// the language box are not touched.
void COptionsDlg::LoadTexts() {
  setWindowTitle(Lang(kStrCaption));
  m_unitGroup->setTitle(Lang(kStrUnitGroup));
  m_distanceLabel->setText(Lang(kStrDistanceUnit));
  m_distance->setItemText(0, Lang(kStrMetric));
  m_distance->setItemText(1, Lang(kStrImperial));
  m_latLongLabel->setText(Lang(kStrLatLong));
  m_dms->setText(Lang(kStrDms));
  m_degrees->setText(Lang(kStrDegrees));
  m_trackGroup->setTitle(Lang(kStrTrackGroup));
  m_separateLabel->setText(Lang(kStrSeparate));
  m_separateUnit->setText(Lang(kStrMinutes));
  m_photoGroup->setTitle(Lang(kStrPhotoGroup));
  m_zoneLabel->setText(Lang(kStrPhotoZone));
  m_maxDiffLabel->setText(Lang(kStrMaxDiff));
  m_maxDiffUnit->setText(Lang(kStrMinutes));
  m_groupLabel->setText(Lang(kStrGroupPhotos));
  m_groupUnit->setText(Lang(kStrMeters));
  m_flickrGroup->setTitle(Lang(kStrFlickrGroup));
  m_accountLabel->setText(Lang(kStrAccountName));
  m_deleteAccount->setText(Lang(kStrDeleteAccount));
  m_newAccount->setText(Lang(kStrNewAccount));
  m_earthGroup->setTitle(Lang(kStrEarthGroup));
  m_kmzLabel->setText(Lang(kStrKmzSize));
  m_kmzUnit->setText(Lang(kStrPixels));
  m_china->setText(Lang(kStrChinaMap));
  m_languageGroup->setTitle(Lang(kStrLanguageGroup));
  m_languageLabel->setText(Lang(kStrPreferred));
  m_ok->setText(Lang(kStrOK));
  m_cancel->setText(Lang(kStrCancel));
  FitToTexts();
}

void COptionsDlg::FitToTexts() {
  QLayout* box = layout();
  // Drops the size hints cached for the old texts, so the ones asked for below fit the new texts.
  box->invalidate();
  box->activate();
  // The window only grows here. At 500 by 400 with a hint of 450 by 430 it becomes 500 by 430,
  // before the check for wrapped labels.
  QSize size = this->size().expandedTo(sizeHint());
  // Wrapped labels take as many lines as the width leaves them.
  if (box->hasHeightForWidth())
    size.setHeight(std::max(size.height(), box->totalHeightForWidth(size.width())));
  if (size != this->size()) resize(size);
}

// Stands in for the automatic exclusion turned off in the constructor: 0 marks the first button, 1
// the second, and any other value clears both.
void COptionsDlg::SetLatLongButtons() {
  m_dms->setChecked(m_presenter.latLongUnit == 0);
  m_degrees->setChecked(m_presenter.latLongUnit == 1);
}

void COptionsDlg::OnDistanceUnitChange() {
  // An index of -1 is no choice, so a stored unit without a row is not overwritten.
  if (m_distance->currentIndex() >= 0) m_presenter.distanceUnit = m_distance->currentIndex();
}

void COptionsDlg::OnLatLongDms() {
  // A click on the marked button clears it, as the buttons are not exclusive. The test then fails,
  // the unit stays, and SetLatLongButtons puts the mark back.
  if (m_dms->isChecked()) m_presenter.latLongUnit = 0;
  SetLatLongButtons();
}

void COptionsDlg::OnLatLongDegrees() {
  if (m_degrees->isChecked()) m_presenter.latLongUnit = 1;
  SetLatLongButtons();
}

void COptionsDlg::OnLanguageChange() {
  // The presenter has already switched the language when this returns true, so the captions read
  // next come in the new one.
  if (!m_presenter.ChangeLanguage(m_language->currentIndex())) return;
  LoadTexts();
}

void COptionsDlg::OnDeleteAccount() {
  // The user may have picked another account since the last fill. Noting the row first keeps that
  // pick when the question is answered with no, as the box is refilled either way.
  m_presenter.accountRow = m_account->currentIndex();
  m_presenter.DeleteAccount(m_account->currentIndex());
  FillAccounts();
}

void COptionsDlg::OnNewAccount() {
  m_presenter.accountRow = m_account->currentIndex();
  // On success the presenter's row moves to the active account, and the box follows. On failure
  // the box is left as it is.
  if (m_presenter.NewAccount()) FillAccounts();
}

// Units and language are not read here because their handlers write them to the presenter as they
// change. A new field that has no such handler must be added here, or OK would not store it.
void COptionsDlg::Gather() {
  COptionsPresenter& p = m_presenter;
  p.separateMinutes = m_separate->text();
  p.zoneRow = m_zone->currentIndex();
  p.maxDiffTime = m_maxDiff->text();
  p.groupDistance = m_group->text();
  p.accountRow = m_account->currentIndex();
  p.kmzSize = m_kmz->text();
  p.chinaMap = m_china->isChecked();
}

void COptionsDlg::OnOK() {
  Gather();
  QString message;
  OptionsField bad = OptionsField::kNone;
  if (!m_presenter.Apply(&message, &bad)) {
    ShellMessageBox(message, kMbOK | kMbIconWarning, this);
    // Turns the refused field into its edit. The last branch stands for the KMZ size, the only
    // other field Apply can name when it fails.
    QLineEdit* edit = bad == OptionsField::kSeparateMinutes ? m_separate
                      : bad == OptionsField::kMaxDiffTime   ? m_maxDiff
                      : bad == OptionsField::kGroupDistance ? m_group
                                                            : m_kmz;
    edit->setFocus();
    // With the refused text selected, typing replaces it. The dialog stays open and nothing has
    // been stored.
    edit->selectAll();
    return;
  }
  accept();
}

void COptionsDlg::showEvent(QShowEvent* event) {
  if (!m_placed) {
    m_placed = true;
    // Done at the first show only, so showing the dialog again does not move it.
    RestoreDlgPosition(this, kDlgClass);
    // A size kept from a language with shorter texts grows to this one's.
    FitToTexts();
    HideMapPopups();
  }
  QDialog::showEvent(event);
}

// OK, Cancel and Escape all pass through here, so the place is kept even when the options are not.
void COptionsDlg::done(int result) {
  SaveDlgPosition(this, kDlgClass);
  QDialog::done(result);
}
