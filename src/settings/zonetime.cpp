/*
 * Converts FILETIME values between UTC and a named zone's wall clock and turns them into text for
 * the interface. The constructor maps a Windows name to a Qt zone, and each conversion asks that
 * zone for the offset at the instant in question. The display zone is cached on first use and
 * shared by the formatters until ResetDispZone drops it. Times out of range become an invalid
 * QDateTime or an empty string; the text of the others comes from FormatLocal.
 */
#include "settings/zonetime.h"

#include <QtCore/QLocale>
#include <optional>

#include "settings/langlocale.h"
#include "settings/options.h"
#include "utDM/filetime.h"

namespace {

constexpr int64_t kTicksPerSecond = 10000000;
constexpr int64_t kDaySecs = 86400;
// 3000-01-01 00:00:00 UTC.
constexpr int64_t kLastShownSecs = 32503680000;

QDateTime Utc(int64_t secs) {
  return QDateTime::fromSecsSinceEpoch(secs, QTimeZone::utc());
}

// FILETIME ticks as whole seconds since 1970.
int64_t SecsOf(uint64_t fileTime) {
  // Dividing while the count still starts at 1601 rounds down for times before 1970 as well, which
  // come out negative.
  return (int64_t(fileTime / kTicksPerSecond)) - int64_t(kFileTimeUnixEpoch / kTicksPerSecond);
}

uint64_t Shifted(uint64_t fileTime, int offsetSecs) {
  const int64_t delta = int64_t(offsetSecs) * kTicksPerSecond;
  // Stops at 0, since the unsigned sum would otherwise wrap round to a huge time.
  if (delta < 0 && uint64_t(-delta) > fileTime) return 0;
  return fileTime + delta;
}

std::optional<ZoneTime_C> g_dispZone;

}  // namespace

ZoneTime_C::ZoneTime_C() : m_stdName(QStringLiteral("UTC")), m_zone(QTimeZone::utc()) {
  m_known = true;
}

ZoneTime_C::ZoneTime_C(const QString& stdName) : m_stdName(stdName), m_zone(QTimeZone::utc()) {
  const QByteArray iana = QTimeZone::windowsIdToDefaultIanaId(stdName.toLatin1());
  // An unmapped name leaves m_zone at UTC but stays in m_stdName, which is what operator==
  // compares.
  if (iana.isEmpty()) return;
  QTimeZone zone(iana);
  if (!zone.isValid()) return;
  m_zone = zone;
  m_known = true;
}

int ZoneTime_C::OffsetAtUtc(int64_t utcSecs) const {
  return m_zone.offsetFromUtc(Utc(utcSecs));
}

int ZoneTime_C::OffsetOfLocal(int64_t localSecs) const {
  // A local time can only carry an offset in force a day either side of it.
  const int before = OffsetAtUtc(localSecs - kDaySecs);
  const int after = OffsetAtUtc(localSecs + kDaySecs);
  // A candidate fits when the UTC instant it leads to really has that offset. In Berlin on
  // 2024-10-27, 02:30 fits both 7200 and 3600 and takes 3600; on 2024-03-31, 02:30 fits neither
  // and also takes 3600, giving 01:30 UTC.
  const bool beforeFits = OffsetAtUtc(localSecs - before) == before;
  const bool afterFits = OffsetAtUtc(localSecs - after) == after;
  if (beforeFits && afterFits && before != after) {
    // The repeated hour: the reading of the clock that keeps standard time.
    if (m_zone.daylightTimeOffset(Utc(localSecs - after)) == 0) return after;
    if (m_zone.daylightTimeOffset(Utc(localSecs - before)) == 0) return before;
    return after;
  }
  if (beforeFits) return before;
  if (afterFits) return after;
  // The skipped hour.
  return m_zone.standardTimeOffset(Utc(localSecs - before));
}

int64_t ZoneTime_C::UtcToLocalSecs(int64_t utcSecs) const {
  return utcSecs + OffsetAtUtc(utcSecs);
}

int64_t ZoneTime_C::LocalToUtcSecs(int64_t localSecs) const {
  return localSecs - OffsetOfLocal(localSecs);
}

uint64_t ZoneTime_C::UtcToLocal(uint64_t utcFileTime) const {
  return Shifted(utcFileTime, OffsetAtUtc(SecsOf(utcFileTime)));
}

uint64_t ZoneTime_C::LocalToUtc(uint64_t localFileTime) const {
  return Shifted(localFileTime, -OffsetOfLocal(SecsOf(localFileTime)));
}

QDateTime ZoneTime_C::LocalDateTime(uint64_t utcFileTime) const {
  if (!IsDisplayableFileTime(utcFileTime)) return QDateTime();
  return Utc(SecsOf(utcFileTime)).toTimeZone(m_zone);
}

int ZoneTime_C::StandardBias() const {
  // The sign flips because Qt counts east of UTC as positive: 3600 seconds give -60.
  return -m_zone.standardTimeOffset(QDateTime::currentDateTimeUtc()) / 60;
}

bool IsDisplayableFileTime(uint64_t fileTime) {
  return fileTime >= kFileTimeUnixEpoch && SecsOf(fileTime) < kLastShownSecs;
}

const ZoneTime_C& GetDispZone() {
  // The returned reference points into the cache, so callers must not hold it across
  // ResetDispZone.
  if (!g_dispZone) g_dispZone.emplace(GetDispTimeZone());
  return *g_dispZone;
}

void ResetDispZone() {
  g_dispZone.reset();
}

QString FormatDispTime(uint64_t utcFileTime, DispTime what) {
  return FormatDispTime(utcFileTime, what, GetDispZone());
}

namespace {

QString FormatLocal(const QDateTime& t, DispTime what);

}  // namespace

QString FormatDispTime(uint64_t utcFileTime, DispTime what, const ZoneTime_C& zone) {
  return FormatLocal(zone.LocalDateTime(utcFileTime), what);
}

QString FormatDispTimeOfAnyYear(uint64_t utcFileTime, DispTime what) {
  // From 1601-01-02 (earlier counts as no time) to the last FILETIME year.
  constexpr uint64_t kFirstShown = 864000000000ull;
  constexpr int64_t kAfterLastSecs = 253402300800;  // 10000-01-01 UTC
  if (utcFileTime < kFirstShown || SecsOf(utcFileTime) >= kAfterLastSecs) return QString();
  // Converts directly because LocalDateTime would reject times before 1970 and from 3000 on.
  return FormatLocal(Utc(SecsOf(utcFileTime)).toTimeZone(GetDispZone().Zone()), what);
}

namespace {

QString FormatLocal(const QDateTime& t, DispTime what) {
  if (!t.isValid()) return QString();
  // Dates in the interface language (month names included).
  const QLocale locale = InterfaceLocale();
  QString date;
  QString time;
  if (what != DispTime::kTime) date = locale.toString(t.date(), QLocale::ShortFormat);
  if (what != DispTime::kDate) {
    // The locale's long time format shows seconds; its zone name is left
    // out, the zone being the one chosen in the frame.
    QString fmt = locale.timeFormat(QLocale::LongFormat);
    // A format "HH:mm:ss t" becomes "HH:mm:ss"; the trim below removes the blank left over.
    fmt.remove(u't');
    time = locale.toString(t.time(), fmt.trimmed()).left(256);
  }
  if (what == DispTime::kDate) return date;
  if (what == DispTime::kTime) return time;
  return date + u' ' + time;
}

}  // namespace

QString FormatDispDate(uint64_t utcFileTime) {
  return FormatDispTime(utcFileTime, DispTime::kDate);
}

QString FormatFileTimeOfDay(uint64_t utcFileTime) {
  return FormatDispTime(utcFileTime, DispTime::kTime);
}
