/*
 * Reads and writes the program's settings as values under one settings key, opening that key
 * afresh for each call that touches it. Single options are read through ReadOption and its typed
 * wrappers and written through WriteText, so numbers and flags are stored as decimal text. The
 * logger criteria and the Flickr accounts have subkeys of their own, written inside a
 * plat::RegBatch. SystemStdTimeZoneName supplies the fallback for the time zone options; it turns
 * the system's IANA zone into a Windows zone name in steps, from a direct mapping down to a
 * matching offset.
 */
#include "settings/options.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QHash>
#include <QTimeZone>
#include <QUrl>
#include <mutex>
#include <string>

#include "plat/regstore.h"
#include "settings/langstring.h"
#include "settings/registry.h"
#include "settings/zonetime.h"

// Both start at 0, the same value their getters use as default, so display code running before the
// first read sees the default units.
int g_DistanceUnit = 0;
int g_LatLongUnit = 0;

namespace {

// "Venues", "Restaurants", "Hotels", "Transportation", "Others" follow.
constexpr uint32_t kStrFirstDefaultCategory = 40962;

const char16_t kOptionsKey[] = u"Software\\Vornik Applications\\Ombrix\\OptionsSetting";
// Ends with the separator because the mode number is appended directly, as in "GPSLogOptions\2".
// The account list path has none; AccountKeyPath adds it.
const char16_t kLogOptionsKey[] =
    u"Software\\Vornik Applications\\Ombrix\\OptionsSetting\\GPSLogOptions\\";
const char16_t kAccountListKey[] =
    u"Software\\Vornik Applications\\Ombrix\\OptionsSetting\\FlickrAccountList";

std::u16string U16(const QString& s) {
  return s.toStdU16String();
}

QString FromU16(const char16_t* s) {
  return QString::fromUtf16(s);
}

// Reads one value of the options key; false when it is absent.
template <class F>
bool ReadOption(const char16_t* name, F take) {
  CRegistry reg;
  // The result can be ignored: a failed open leaves no entries, so Entry hands back a fresh one
  // whose Exists is false.
  reg.OpenKey(kOptionsKey);
  CRegEntry& e = reg.Entry(name);
  bool found = e.Exists();
  // The entry belongs to the local reg, so the callback must copy what it needs; a pointer from
  // GetText is dead once this function returns.
  if (found) take(e);
  reg.CloseKey();
  return found;
}

int ReadInt(const char16_t* name, int def) {
  int v = def;
  // Only an absent value gives def. A stored text without leading digits counts as present and
  // reads as 0, so "abc" makes GetGPSComPort return 0, not 2.
  ReadOption(name, [&](CRegEntry& e) { v = RegEntryToInt(e); });
  return v;
}

bool ReadFlag(const char16_t* name, bool def) {
  bool v = def;
  ReadOption(name, [&](CRegEntry& e) { v = e.GetBool(); });
  return v;
}

QString ReadText(const char16_t* name) {
  QString v;
  ReadOption(name, [&](CRegEntry& e) { v = FromU16(e.GetText()); });
  return v;
}

bool WriteText(const char16_t* name, const std::u16string& text) {
  // Unlike the readers, this creates the key, so the first option ever saved has a place to go.
  CRegistry reg(kRegCreateKey);
  if (!reg.OpenKey(kOptionsKey)) return false;
  bool ok = reg.Entry(name).SetText(text.c_str());
  reg.CloseKey();
  return ok;
}

std::u16string Decimal(int v) {
  std::string s = std::to_string(v);
  return std::u16string(s.begin(), s.end());
}

bool WriteInt(const char16_t* name, int v) {
  return WriteText(name, Decimal(v));
}

bool WriteFlag(const char16_t* name, bool v) {
  return WriteText(name, Decimal(v ? 1 : 0));
}

QString ReadTimeZone(const char16_t* name) {
  QString v = ReadText(name);
  // An empty stored text counts as unset, so saving "" returns the option to the system's own
  // zone.
  return v.isEmpty() ? SystemStdTimeZoneName() : v;
}

// The subkey of an account is named after its user name; a name holding the
// key separator (or "/" or "%") is escaped so that it stays one key.
std::u16string AccountKeyName(const WStr_C& userName) {
  std::u16string out;
  for (const char16_t* p = userName.c_str(); *p; ++p) {
    switch (*p) {
      // Escaping the escape sign keeps different names apart: "a/b" becomes "a%2Fb", while a name
      // that really reads "a%2Fb" becomes "a%252Fb".
      case u'%':
        out += u"%25";
        break;
      case u'\\':
        out += u"%5C";
        break;
      case u'/':
        out += u"%2F";
        break;
      default:
        out += *p;
    }
  }
  // An empty name would leave the path ending in a separator, with no key of its own. A lone "%"
  // cannot clash with another name, because a real "%" turns into "%25".
  return out.empty() ? u"%" : out;
}

std::u16string AccountKeyPath(const WStr_C& userName) {
  return std::u16string(kAccountListKey) + u"\\" + AccountKeyName(userName);
}

// One row per log mode, in the field order of DataLogOption_S. Row 1 checks all three criteria
// with 3 seconds, 10 metres and 5 km/h; the zeros before those numbers fill the reserved fields.
// Row 0 checks only its period of 5 seconds.
const DataLogOption_S kDefaultLogOptions[4] = {
    {true, false, false, 0, 5, 0, 0, 0, 0},
    {true, true, true, 0, 3, 0, 10, 0, 5},
    {true, true, false, 0, 5, 0, 5, 0, 0},
    {true, true, false, 0, 10, 0, 1, 0, 0},
};

// Element i names the stored value for field i of kAccountFields. Reading and writing walk both
// arrays with one index, so a change of order or length has to be made in both, and a new length
// also in the loops that count to 5.
const char16_t* const kAccountValues[5] = {u"FlickrAccount_nsid", u"FlickrAccount_username",
                                           u"FlickrAccount_fullname", u"FlickrAccount_token",
                                           u"FlickrAccount_perms"};

WStr_C CFlickrAuth_C::*const kAccountFields[5] = {&CFlickrAuth_C::nsid, &CFlickrAuth_C::username,
                                                  &CFlickrAuth_C::fullname, &CFlickrAuth_C::token,
                                                  &CFlickrAuth_C::perms};

}  // namespace

QString GetOptionsKeyPath() {
  return FromU16(kOptionsKey);
}

QString GetWorkspaceLocation() {
  return ReadText(u"Workspace_Location");
}
bool SetWorkspaceLocation(const QString& path) {
  return WriteText(u"Workspace_Location", U16(path));
}

int GetDistanceUnit() {
  return g_DistanceUnit = ReadInt(u"DistanceUnit", 0);
}
bool SetDistanceUnit(int unit) {
  bool ok = WriteInt(u"DistanceUnit", unit);
  g_DistanceUnit = unit;  // the display follows the choice even when it was not kept
  return ok;
}

int GetLatLongUnit() {
  return g_LatLongUnit = ReadInt(u"LatLongUnit", 0);
}
bool SetLatLongUnit(int unit) {
  bool ok = WriteInt(u"LatLongUnit", unit);
  g_LatLongUnit = unit;
  return ok;
}

QString GetDispTimeZone() {
  return ReadTimeZone(u"PresetDispTimeZone");
}
bool SetDispTimeZone(const QString& name) {
  ResetDispZone();
  return WriteText(u"PresetDispTimeZone", U16(name));
}

QString GetPhotoTimeZone() {
  return ReadTimeZone(u"PresetPhotoTimeZone");
}
bool SetPhotoTimeZone(const QString& name) {
  return WriteText(u"PresetPhotoTimeZone", U16(name));
}

int GetMaxDiffPhotoTime() {
  return ReadInt(u"MaxDiffPhotoTime", 120);
}
bool SetMaxDiffPhotoTime(int minutes) {
  return WriteInt(u"MaxDiffPhotoTime", minutes);
}

int GetMaxKMZPhotoSize() {
  return ReadInt(u"MaxKMZPhotoSize", 240);
}
bool SetMaxKMZPhotoSize(int pixels) {
  return WriteInt(u"MaxKMZPhotoSize", pixels);
}

bool GetGPSAutoScan() {
  return ReadFlag(u"GPSAutoScan", true);
}
bool SetGPSAutoScan(bool scan) {
  return WriteFlag(u"GPSAutoScan", scan);
}

int GetGPSComPort() {
  return ReadInt(u"GPSComPort", 2);
}
bool SetGPSComPort(int port) {
  return WriteInt(u"GPSComPort", port);
}

bool SetGPSBaudRate(int baud) {
  return WriteInt(u"GPSBaudRate", baud);
}

int GetGPSLogMode() {
  return ReadInt(u"GPSLogMode", 0);
}
bool SetGPSLogMode(int mode) {
  return WriteInt(u"GPSLogMode", mode);
}

uint16_t GetDisplayLanguage() {
  // Only the low 16 bits survive, so a stored 65537 would come back as 1.
  return static_cast<uint16_t>(ReadInt(u"DisplayLanguage", 0));
}
bool SetDisplayLanguage(uint16_t langId) {
  return WriteInt(u"DisplayLanguage", langId);
}

bool GetUseChinaGoogleMap() {
  return ReadFlag(u"UseChinaGoogleMap", false);
}
bool SetUseChinaGoogleMap(bool use) {
  return WriteFlag(u"UseChinaGoogleMap", use);
}

QString GetTileUrl() {
  // SetTileUrl stores the text as it was given, so surrounding blanks are removed here.
  return ReadText(u"TileUrl").trimmed();
}
bool SetTileUrl(const QString& address) {
  const QString text = address.trimmed();
  // A blank address skips the check, because storing one is how the setting is cleared.
  if (!text.isEmpty() && !IsTileUrlAcceptable(text)) return false;
  return WriteText(u"TileUrl", U16(address));
}
bool IsTileUrlAcceptable(const QString& address) {
  // The placeholders are no URL syntax; a sample tile stands in for them.
  QString sample = address.trimmed();
  sample.replace(QLatin1String("{z}"), QLatin1String("0"));
  sample.replace(QLatin1String("{x}"), QLatin1String("0"));
  sample.replace(QLatin1String("{y}"), QLatin1String("0"));
  // This placeholder can stand in the host name, where QUrl accepts no braces, so it gets a letter
  // that is valid there.
  sample.replace(QLatin1String("{s}"), QLatin1String("a"));
  const QUrl url(sample);
  // Relative paths and local file paths fail here, as they have no host.
  if (!url.isValid() || url.host().isEmpty()) return false;
  const QString scheme = url.scheme().toLower();
  return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}
QString GetTileReferer() {
  return ReadText(u"TileReferer").trimmed();
}
bool SetTileReferer(const QString& referer) {
  return WriteText(u"TileReferer", U16(referer));
}

bool GetPreloadDestFile() {
  return ReadFlag(u"PreloadDestFile", false);
}

int GetSeparateTrackMinute() {
  return ReadInt(u"SeparateTrackMinute", 60);
}
bool SetSeparateTrackMinute(int minutes) {
  return WriteInt(u"SeparateTrackMinute", minutes);
}

int GetGroupPhotoDistance() {
  return ReadInt(u"GroupPhotoDistance", 50);
}
bool SetGroupPhotoDistance(int metres) {
  return WriteInt(u"GroupPhotoDistance", metres);
}

DataLogOptionArray GetGPSLogOptions() {
  DataLogOptionArray out;
  for (int mode = 0; mode < 4; ++mode) {
    DataLogOption_S o = kDefaultLogOptions[mode];
    CRegistry reg;
    // Opened without kRegCreateKey on purpose: a read that created the subkey would make the next
    // read find it empty and replace the default row with zeros.
    if (reg.OpenKey((kLogOptionsKey + Decimal(mode)).c_str())) {
      // An existing subkey replaces the whole row; missing values read as 0.
      o = DataLogOption_S();
      o.periodChecked = reg.Entry(u"GPSLogPeriodChecked").GetBool();
      o.distanceChecked = reg.Entry(u"GPSLogDistanceChecked").GetBool();
      o.speedChecked = reg.Entry(u"GPSLogSpeedChecked").GetBool();
      o.period = RegEntryToInt(reg.Entry(u"GPSLogPeriod"));
      o.distance = RegEntryToInt(reg.Entry(u"GPSLogDistance"));
      o.speed = RegEntryToInt(reg.Entry(u"GPSLogSpeed"));
      reg.CloseKey();
    }
    out.append(o);
  }
  return out;
}

bool SetGPSLogOptions(const DataLogOptionArray& options) {
  // Tested before the batch begins, so a short list changes nothing in the store.
  if (options.size() < 4) return false;
  plat::RegBatch batch;
  bool ok = true;
  for (int mode = 0; mode < 4; ++mode) {
    const DataLogOption_S& o = options[mode];
    CRegistry reg(kRegCreateKey);
    if (!reg.OpenKey((kLogOptionsKey + Decimal(mode)).c_str())) {
      ok = false;
      continue;
    }
    // The &= operator does not short-circuit, so one failed value does not stop the following ones
    // from being tried.
    ok &= reg.Entry(u"GPSLogPeriodChecked").SetText(Decimal(o.periodChecked ? 1 : 0).c_str());
    ok &= reg.Entry(u"GPSLogDistanceChecked").SetText(Decimal(o.distanceChecked ? 1 : 0).c_str());
    ok &= reg.Entry(u"GPSLogSpeedChecked").SetText(Decimal(o.speedChecked ? 1 : 0).c_str());
    ok &= reg.Entry(u"GPSLogPeriod").SetText(Decimal(o.period).c_str());
    ok &= reg.Entry(u"GPSLogDistance").SetText(Decimal(o.distance).c_str());
    ok &= reg.Entry(u"GPSLogSpeed").SetText(Decimal(o.speed).c_str());
    reg.CloseKey();
  }
  // Commit stands first because && would skip it once ok is false.
  return batch.Commit() && ok;
}

FlickrAuthList GetFlickrAccounts(QString& activeName) {
  FlickrAuthList out;
  activeName.clear();
  CRegistry reg;
  if (!reg.OpenKey(kOptionsKey)) return out;
  activeName = FromU16(reg.Entry(u"FlickrActiveAccountName").GetText());
  // This reference stays good through the loop because the subkeys are opened with a separate
  // CRegistry; reopening reg on another path would destroy its entries.
  CRegEntry& names = reg.Entry(u"FlickrAccountNameList");
  if (names.Type() != plat::kRegMultiText) return out;
  for (const std::u16string& name : names.MultiText()) {
    WStr_C userName = WStr_C::FromW(name.c_str());
    CRegistry sub;
    // A listed name without a subkey is skipped and cannot become the default active account: if
    // the first name has no subkey and the second has one, an empty activeName becomes the second.
    if (!sub.OpenKey(AccountKeyPath(userName).c_str())) continue;
    if (activeName.isEmpty()) activeName = FromU16(name.c_str());
    CFlickrAuth_C account;
    for (int i = 0; i < 5; ++i) {
      (account.*kAccountFields[i]).Assign(sub.Entry(kAccountValues[i]).GetText());
    }
    out.append(account);
    sub.CloseKey();
  }
  reg.CloseKey();
  return out;
}

bool SetFlickrAccounts(const FlickrAuthList& accounts, const QString& activeName) {
  // One write: a failure part-way must not leave the accounts deleted.
  plat::RegBatch batch;
  CRegistry reg(kRegCreateKey);
  if (!reg.OpenKey(kOptionsKey)) return false;
  bool ok = reg.Entry(u"FlickrActiveAccountName").SetText(U16(activeName).c_str());
  {
    // The create flag lets the open succeed when no account list exists yet; without it a first
    // save would report failure.
    CRegistry list(kRegCreateKey);
    ok &= list.OpenKey(kAccountListKey) && list.DeleteKey();
  }
  CRegEntry& names = reg.Entry(u"FlickrAccountNameList");
  const char16_t empty[2] = {0, 0};
  // A count of 2 gives an empty list, so the appends below start at index 0 and saving no accounts
  // clears the old names.
  ok &= names.SetMultiText(empty, 2);
  for (const CFlickrAuth_C& account : accounts) {
    // The list holds the plain user name and the subkey its escaped form; GetFlickrAccounts
    // escapes the listed name again to find the subkey. An index equal to the count appends.
    ok &= names.SetMultiTextAt(names.MultiTextCount(), account.username.c_str());
    CRegistry sub(kRegCreateKey);
    if (!sub.OpenKey(AccountKeyPath(account.username).c_str())) {
      ok = false;
      continue;
    }
    for (int i = 0; i < 5; ++i) {
      ok &= sub.Entry(kAccountValues[i]).SetText((account.*kAccountFields[i]).c_str());
    }
    sub.CloseKey();
  }
  reg.CloseKey();
  return batch.Commit() && ok;
}

QStringList GetDefaultCategories() {
  QStringList out;
  CRegistry reg;
  if (reg.OpenKey(kOptionsKey)) {
    for (int i = 0; i < 5; ++i) {
      CRegEntry& e = reg.Entry(u"DefaultCategory" + Decimal(i));
      // A gap leaves fewer than five names. With three stored, the size is 3 and the whole list is
      // replaced by strings 40962 to 40966, so stored and built-in names do not mix.
      if (e.Exists()) out.append(FromU16(e.GetText()));
    }
    reg.CloseKey();
  }
  if (out.size() != 5) {
    // A new project's destination categories, named in the interface
    // language of the day the project is made.
    out.clear();
    for (uint32_t id = kStrFirstDefaultCategory; id < kStrFirstDefaultCategory + 5; ++id)
      out.append(Lang(id));
  }
  return out;
}

namespace {

QString ZoneInfoDir() {
  QByteArray dir = qgetenv("TZDIR");
  return dir.isEmpty() ? QStringLiteral("/usr/share/zoneinfo") : QString::fromLocal8Bit(dir);
}

QByteArray ReadSmallFile(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  return f.read(1 << 20);
}

// The Windows id of a zone the mapping does not know by this name (an alias
// such as UTC or Asia/Kolkata): the mapped name of a zone whose data are the
// same. Empty when none is found.
QByteArray WindowsIdOfAlias(const QByteArray& ianaId) {
  static std::mutex mutex;
  static QHash<QByteArray, QByteArray> cache;
  // Held through the folder scan as well, so threads asking for the same zone at once cause one
  // scan and the others find its result in the cache.
  std::lock_guard<std::mutex> lock(mutex);
  const QString dir = ZoneInfoDir();
  // The folder is part of the key, so a changed TZDIR does not pick up results from the earlier
  // folder.
  const QByteArray cacheKey = dir.toUtf8() + '|' + ianaId;
  auto hit = cache.constFind(cacheKey);
  if (hit != cache.constEnd()) return *hit;

  QByteArray data;
  // The id becomes part of a file path, so one containing ".." is not looked up.
  if (!ianaId.isEmpty() && !ianaId.contains("..")) {
    data = ReadSmallFile(dir + "/" + QString::fromLatin1(ianaId));
  }
  // With TZ set, the process may run in another zone than the machine, so /etc/localtime is used
  // only when TZ is empty or unset.
  if (data.isEmpty() && qEnvironmentVariableIsEmpty("TZ")) {
    data = ReadSmallFile(QStringLiteral("/etc/localtime"));
  }
  QByteArray win;
  if (!data.isEmpty()) {
    QStringList same;
    QDirIterator it(dir, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
      QString path = it.next();
      // Cuts off the folder and its slash: "/usr/share/zoneinfo" has 19 characters, so the id
      // starts at index 20, giving for instance "Asia/Kolkata".
      QString id = path.mid(dir.size() + 1);
      if (id.startsWith("posix/") || id.startsWith("right/")) continue;
      // Comparing sizes first avoids reading most files that cannot match.
      if (it.fileInfo().size() != data.size()) continue;
      if (ReadSmallFile(path) == data) same.append(id);
    }
    // The iterator promises no order; sorting makes the choice the same on each run when several
    // matching ids are mapped.
    same.sort();
    for (const QString& id : same) {
      win = QTimeZone::ianaIdToWindowsId(id.toLatin1());
      if (!win.isEmpty()) break;
    }
  }
  // An empty result is stored too, so an unknown zone does not repeat the scan.
  cache.insert(cacheKey, win);
  return win;
}

}  // namespace

QString SystemStdTimeZoneName() {
  // Windows zone ids are the zones' standard names, and the names the time
  // zone list is looked up by.
  QByteArray iana = QTimeZone::systemTimeZoneId();
  QByteArray win = QTimeZone::ianaIdToWindowsId(iana);
  if (win.isEmpty()) win = WindowsIdOfAlias(iana);
  if (win.isEmpty()) {
    // Unknown zone data: any mapped zone of the same standard offset.
    QTimeZone tz = QTimeZone::systemTimeZone();
    QDateTime now = QDateTime::currentDateTimeUtc();
    int offset = tz.isValid() ? tz.standardTimeOffset(now) : 0;
    // An invalid zone ends here as well, since its offset was set to 0. A zone at offset 0 with
    // daylight time goes on to the search.
    if (offset == 0 && !(tz.isValid() && tz.hasDaylightTime())) return QStringLiteral("UTC");
    // The offset is in seconds east of UTC, for example 19800 for +05:30. The first id with a
    // Windows name wins, so its daylight rules may differ from the system's.
    for (const QByteArray& id : QTimeZone::availableTimeZoneIds(offset)) {
      win = QTimeZone::ianaIdToWindowsId(id);
      if (!win.isEmpty()) break;
    }
  }
  return win.isEmpty() ? QStringLiteral("UTC") : QString::fromLatin1(win);
}
