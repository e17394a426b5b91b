#pragma once
// Time zones by their Windows standard names, as the options store them, and
// the one formatter of the times a user reads. Every conversion takes the
// offset in force at that instant, so a July time in a zone with summer time
// shows one hour later than a January one. Times are FILETIME values (100 ns
// ticks since 1601-01-01): UTC ones as stored in tracks and logs, local ones
// as a camera's clock writes them.
#include <QtCore/QDateTime>
#include <QtCore/QString>
#include <QtCore/QTimeZone>
#include <cstdint>

class ZoneTime_C {
 public:
  // UTC.
  ZoneTime_C();
  // The zone of a Windows standard name ("W. Europe Standard Time"); a name
  // no zone has gives UTC and IsKnown() false.
  explicit ZoneTime_C(const QString& stdName);

  bool IsKnown() const { return m_known; }
  const QString& StdName() const { return m_stdName; }
  const QTimeZone& Zone() const { return m_zone; }

  // Seconds east of UTC in force at a UTC instant.
  int OffsetAtUtc(int64_t utcSecs) const;
  // Seconds east of UTC of a local wall-clock time (seconds since
  // 1970-01-01 on that clock). A local time that happens twice (the hour the
  // clocks go back) or never (the hour they go forward) takes the standard
  // offset.
  int OffsetOfLocal(int64_t localSecs) const;

  // Local wall-clock FILETIME of a UTC one, and back. Results below 0 are 0.
  uint64_t UtcToLocal(uint64_t utcFileTime) const;
  uint64_t LocalToUtc(uint64_t localFileTime) const;
  // The same on seconds since 1970-01-01.
  int64_t UtcToLocalSecs(int64_t utcSecs) const;
  int64_t LocalToUtcSecs(int64_t localSecs) const;
  // The wall-clock date and time of a UTC FILETIME in this zone (a QDateTime
  // in this zone); invalid for a time that counts as none (see
  // IsDisplayableFileTime).
  QDateTime LocalDateTime(uint64_t utcFileTime) const;

  // The Windows bias of the zone's standard time today, in minutes
  // (UTC = local time + bias): what the display time-zone event carries.
  int StandardBias() const;

  bool operator==(const ZoneTime_C& o) const { return m_stdName == o.m_stdName; }

 private:
  QString m_stdName;
  QTimeZone m_zone;
  bool m_known = false;
};

// A FILETIME that can be shown: from 1970 up to the year 3000. Earlier ones
// are times a device never set.
bool IsDisplayableFileTime(uint64_t fileTime);

// The display time zone (option "PresetDispTimeZone"), read on first use and
// again after SetDispTimeZone stores a new name.
const ZoneTime_C& GetDispZone();
// Forgets the zone read last, so the next GetDispZone reads the option.
void ResetDispZone();

enum class DispTime { kDate, kTime, kDateTime };

// The one text of a UTC FILETIME that a user reads: its date (the short date
// format of the interface language's locale), its time of day (that locale's
// time format, without a zone name) or both joined by a blank, in the display
// zone or the given one. Empty for a time that counts as none.
QString FormatDispTime(uint64_t utcFileTime, DispTime what = DispTime::kDateTime);
QString FormatDispTime(uint64_t utcFileTime, DispTime what, const ZoneTime_C& zone);
// The same in the display zone for any time a photo file can carry, from
// 1601-01-02 on (the pages' times stop at 1970 and 3000).
QString FormatDispTimeOfAnyYear(uint64_t utcFileTime, DispTime what);
// The two pieces under the names the pages call them by.
QString FormatDispDate(uint64_t utcFileTime);
QString FormatFileTimeOfDay(uint64_t utcFileTime);
