#include "settings/tzlist.h"

#include <QtCore/QDate>
#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QSet>
#include <QtCore/QTimeZone>
#include <algorithm>

namespace {

constexpr int kMaxDisplay = 510;
constexpr int kMaxStdName = 256;
constexpr int kMaxCities = 4;

// "(UTC+05:30)" of an offset in seconds east of UTC.
QString OffsetText(int seconds) {
  const int minutes = std::abs(seconds) / 60;
  return QStringLiteral("(UTC%1%2:%3)")
      .arg(QChar(seconds < 0 ? u'-' : u'+'))
      .arg(minutes / 60, 2, 10, QLatin1Char('0'))
      .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

// The places of a Windows zone, from the last part of its IANA ids:
// "Europe/Amsterdam" gives "Amsterdam"; "Etc/..." ids name no place.
QString Cities(const QByteArray& windowsId) {
  QStringList cities;
  QByteArray first = QTimeZone::windowsIdToDefaultIanaId(windowsId);
  QList<QByteArray> ids = QTimeZone::windowsIdToIanaIds(windowsId);
  ids.removeAll(first);
  ids.prepend(first);
  for (const QByteArray& id : ids) {
    if (id.isEmpty() || id.startsWith("Etc/") || !id.contains('/')) continue;
    QString city = QString::fromLatin1(id.mid(id.lastIndexOf('/') + 1)).replace(u'_', u' ');
    if (!cities.contains(city)) cities << city;
    if (cities.size() == kMaxCities) break;
  }
  return cities.join(QStringLiteral(", "));
}

// The zone names to map to Windows zones: the system's list, and the names
// in the zone data folder, whose old aliases (Asia/Calcutta) are the names
// some Windows zones are mapped by.
QList<QByteArray> CandidateIanaIds() {
  QList<QByteArray> ids = QTimeZone::availableTimeZoneIds();
  QString dir = qEnvironmentVariable("TZDIR");
  if (dir.isEmpty()) dir = QStringLiteral("/usr/share/zoneinfo");
  QDirIterator it(dir, QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString id = it.next().mid(dir.size() + 1);
    if (id.startsWith(QLatin1String("posix/")) || id.startsWith(QLatin1String("right/")) ||
        !id.at(0).isUpper())
      continue;
    ids << id.toLatin1();
  }
  return ids;
}

// A transition as a Windows rule date: month, weekday and its week in the
// month (5 = the last one), at the wall-clock time of the clock before it.
SYSTEMTIME_S RuleDate(const QDateTime& atUtc, int offsetBefore) {
  const QDateTime local = atUtc.toUTC().addSecs(offsetBefore);
  const QDate d = local.date();
  SYSTEMTIME_S st;
  st.wMonth = static_cast<uint16_t>(d.month());
  st.wDayOfWeek = static_cast<uint16_t>(d.dayOfWeek() % 7);
  const int week = (d.day() - 1) / 7 + 1;
  st.wDay = static_cast<uint16_t>(d.day() + 7 > d.daysInMonth() ? 5 : week);
  st.wHour = static_cast<uint16_t>(local.time().hour());
  st.wMinute = static_cast<uint16_t>(local.time().minute());
  st.wSecond = static_cast<uint16_t>(local.time().second());
  return st;
}

// The zone's block for the current year's rules.
TZI_S MakeTzi(const QTimeZone& tz) {
  TZI_S tzi;
  const QDate today = QDate::currentDate();
  const QDateTime from(QDate(today.year(), 1, 1), QTime(0, 0), Qt::UTC);
  const QDateTime to(QDate(today.year() + 1, 1, 1), QTime(0, 0), Qt::UTC);
  const QTimeZone::OffsetDataList changes = tz.transitions(from, to);
  int standardOffset = tz.standardTimeOffset(from);
  int daylightExtra = 0;
  for (const QTimeZone::OffsetData& c : changes) {
    if (c.daylightTimeOffset != 0) {
      daylightExtra = c.daylightTimeOffset;
      standardOffset = c.standardTimeOffset;
    }
  }
  tzi.Bias = -standardOffset / 60;
  if (daylightExtra != 0) {
    tzi.DaylightBias = -daylightExtra / 60;
    for (const QTimeZone::OffsetData& c : changes) {
      // The offset in force just before the change.
      const int before = tz.offsetFromUtc(c.atUtc.addSecs(-1));
      if (c.daylightTimeOffset != 0)
        tzi.DaylightDate = RuleDate(c.atUtc, before);
      else
        tzi.StandardDate = RuleDate(c.atUtc, before);
    }
    // A zone that changed its rules this year without a full cycle keeps
    // no daylight rule.
    if (tzi.DaylightDate.wMonth == 0 || tzi.StandardDate.wMonth == 0) {
      tzi.DaylightBias = 0;
      tzi.DaylightDate = SYSTEMTIME_S();
      tzi.StandardDate = SYSTEMTIME_S();
    }
  }
  return tzi;
}

}  // namespace

TimeZoneList_C::TimeZoneList_C() {
  Load();
}

bool TimeZoneList_C::Load() {
  m_zones.clear();
  QSet<QByteArray> seen;
  QList<QByteArray> windowsIds;
  for (const QByteArray& iana : CandidateIanaIds()) {
    const QByteArray id = QTimeZone::ianaIdToWindowsId(iana);
    if (id.isEmpty() || seen.contains(id)) continue;
    seen.insert(id);
    windowsIds << id;
  }
  // The registry lists its zone keys in name order, letters compared
  // without case.
  std::sort(windowsIds.begin(), windowsIds.end(), [](const QByteArray& a, const QByteArray& b) {
    return qstricmp(a.constData(), b.constData()) < 0;
  });
  for (const QByteArray& id : windowsIds) {
    const QTimeZone tz(QTimeZone::windowsIdToDefaultIanaId(id));
    if (!tz.isValid()) continue;
    TimeZoneInfo_S zone;
    zone.tzi = MakeTzi(tz);
    QString places = Cities(id);
    if (places.isEmpty()) places = QString::fromLatin1(id);
    const QString display = OffsetText(-zone.tzi.Bias * 60) + u' ' + places;
    zone.display = display.left(kMaxDisplay).toStdU16String();
    zone.stdName = QString::fromLatin1(id).left(kMaxStdName).toStdU16String();
    m_zones.push_back(std::move(zone));
  }
  return !m_zones.empty();
}

bool TimeZoneList_C::FindByStdName(const std::u16string& name, const TZI_S** tzi) const {
  for (const TimeZoneInfo_S& z : m_zones) {
    if (z.stdName == name) {
      *tzi = &z.tzi;
      return true;
    }
  }
  *tzi = nullptr;
  return false;
}

bool TimeZoneBiasByStdName(const TimeZoneList_C& list, const std::u16string& name, int* bias) {
  const TZI_S* tzi = nullptr;
  if (!list.FindByStdName(name, &tzi)) return false;
  *bias = tzi->Bias;
  return true;
}
