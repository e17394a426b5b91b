#pragma once
// "Options": units, track splitting, the photo time zone and matching,
// Flickr accounts, the KMZ photo size, the China map and the interface
// language. COptionsPresenter holds the dialog's values and does every read
// and write, so tests drive it without a window; COptionsDlg only shows it.
// The language and the accounts take effect at once, whatever ends the
// dialog; the rest is written on OK.
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtWidgets/QDialog>
#include <functional>
#include <vector>

#include "settings/langstring.h"
#include "settings/tzlist.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

// What the options reach outside the store. Each has a default that works on
// the running program; tests put recorders in their place.
struct OptionsHooks_S {
  // The photo manager binds every item again (the new zone and tolerance are
  // already in the view options).
  std::function<void()> rebind;
  // The main frame relabels its menus, bars and pages.
  std::function<void()> reloadLanguage;
  // The web map page is rebuilt, when a project document exists.
  std::function<void()> rebuildWebMap;
  // Runs the Flickr authorization; true when it ended with OK.
  std::function<bool()> newAccount;
  // The time settings are read again from the view options.
  std::function<void()> loadTimeSettings;
};

// The running program's language, web map and time-settings hooks, taken
// for those a dialog's own hooks leave empty; the application fills them
// while it lives. Without them the language and the web map stay and the
// view options read the time settings.
OptionsHooks_S& OptionsProgramHooks();

// The number boxes the options are typed into.
enum class OptionsField { kNone, kSeparateMinutes, kMaxDiffTime, kGroupDistance, kKmzSize };

// A typed whole number of 0 or more, read as every number box reads
// (ReadTypedWhole): blanks around it and a "+" are allowed; empty, a minus,
// letters or more than an int holds are refused.
bool ParseOptionNumber(const QString& text, int* value);

class COptionsPresenter {
 public:
  struct ZoneRow {
    QString display;
    QString stdName;
  };

  // Loads its own zone list and takes a hub sender id. Null hooks take the
  // running program's.
  explicit COptionsPresenter(OptionsHooks_S hooks = {});
  ~COptionsPresenter();
  COptionsPresenter(const COptionsPresenter&) = delete;
  COptionsPresenter& operator=(const COptionsPresenter&) = delete;

  // Reads every shown option from the store.
  void Load();

  // Language rows (GetInterfaceLanguages) and the one the program speaks
  // now; row 0 when the list lacks it.
  static int PreselectLanguageRow();
  // Applies the language of a row at once: stored, in force, the frame
  // relabelled; the web map page is rebuilt when the stored choice changed.
  // False for a row out of range.
  bool ChangeLanguage(int row);

  // Account rows: user names of the stored accounts in list order.
  // Removes the account of that row after the user agreed; the stored
  // active name becomes the row then selected (selectedAfter, -1 none).
  // False when nothing was removed.
  bool DeleteAccount(int row);
  // Runs the authorization; on OK the rows are read again. True then.
  bool NewAccount();

  // OK: checks the number boxes first (a refused one leaves everything as
  // it was and names its field in *message), then writes the options, makes
  // the new time settings current, re-binds once when the photo zone
  // changed, and tells the program. The web map page is rebuilt after a
  // re-binding or a change of the China map.
  bool Apply(QString* message, OptionsField* badField);

  // The values shown, which the dialog edits.
  int distanceUnit = 0;
  int latLongUnit = 0;
  QString separateMinutes;
  std::vector<ZoneRow> zones;  // ordered by display name
  int zoneRow = -1;
  QString maxDiffTime;
  QString groupDistance;
  QStringList accounts;
  int accountRow = -1;
  QString kmzSize;
  bool chinaMap = false;
  int languageRow = 0;

  int HubId() const { return m_hubId; }
  const OptionsHooks_S& Hooks() const { return m_hooks; }

 private:
  void LoadAccounts();

  OptionsHooks_S m_hooks;
  TimeZoneList_C m_timeZones;
  int m_hubId = 0;
};

class COptionsDlg : public QDialog {
  Q_OBJECT
 public:
  explicit COptionsDlg(QWidget* parent = nullptr, OptionsHooks_S hooks = {});
  ~COptionsDlg() override;

  // Runs the dialog modally; kIdOK or kIdCancel.
  int DoModal();
  // Sets the caption and every text in the interface language.
  void LoadTexts();

  void OnDistanceUnitChange();
  void OnLatLongDms();
  void OnLatLongDegrees();
  void OnLanguageChange();
  void OnDeleteAccount();
  void OnNewAccount();
  // Writes the options and ends the dialog, or names the refused field and
  // stays open.
  void OnOK();

  COptionsPresenter& Presenter() { return m_presenter; }
  QComboBox* DistanceBox() const { return m_distance; }
  QRadioButton* DmsButton() const { return m_dms; }
  QRadioButton* DegreesButton() const { return m_degrees; }
  QLineEdit* SeparateEdit() const { return m_separate; }
  QComboBox* ZoneBox() const { return m_zone; }
  QLineEdit* MaxDiffEdit() const { return m_maxDiff; }
  QLineEdit* GroupEdit() const { return m_group; }
  QComboBox* AccountBox() const { return m_account; }
  QPushButton* DeleteAccountButton() const { return m_deleteAccount; }
  QPushButton* NewAccountButton() const { return m_newAccount; }
  QLineEdit* KmzEdit() const { return m_kmz; }
  QCheckBox* ChinaBox() const { return m_china; }
  QComboBox* LanguageBox() const { return m_language; }
  QPushButton* OkButton() const { return m_ok; }
  QPushButton* CancelButton() const { return m_cancel; }

 protected:
  void showEvent(QShowEvent* event) override;
  void done(int result) override;

 private:
  void OnInitDialog();
  void FillTimeZones();
  void FillAccounts();
  void SetLatLongButtons();
  // Grows the dialog until every text of the language shown has its room.
  void FitToTexts();
  void Gather();

  COptionsPresenter m_presenter;
  QGroupBox* m_unitGroup;
  QLabel* m_distanceLabel;
  QComboBox* m_distance;
  QLabel* m_latLongLabel;
  QRadioButton* m_dms;
  QRadioButton* m_degrees;
  QGroupBox* m_trackGroup;
  QLabel* m_separateLabel;
  QLineEdit* m_separate;
  QLabel* m_separateUnit;
  QGroupBox* m_photoGroup;
  QLabel* m_zoneLabel;
  QComboBox* m_zone;
  QLabel* m_maxDiffLabel;
  QLineEdit* m_maxDiff;
  QLabel* m_maxDiffUnit;
  QLabel* m_groupLabel;
  QLineEdit* m_group;
  QLabel* m_groupUnit;
  QGroupBox* m_flickrGroup;
  QLabel* m_accountLabel;
  QComboBox* m_account;
  QPushButton* m_deleteAccount;
  QPushButton* m_newAccount;
  QGroupBox* m_earthGroup;
  QLabel* m_kmzLabel;
  QLineEdit* m_kmz;
  QLabel* m_kmzUnit;
  QCheckBox* m_china;
  QGroupBox* m_languageGroup;
  QLabel* m_languageLabel;
  QComboBox* m_language;
  QPushButton* m_ok;
  QPushButton* m_cancel;
  bool m_placed = false;
  bool m_filling = false;
};
