#pragma once
// The Windows time zones by which the options name the photo and display
// time zones: the Windows standard names, display names and the 44-byte
// time-zone information block, built from the system's time-zone data.
// Biases follow the Windows sign convention: UTC = local time + bias.
#include <cstdint>
#include <string>
#include <vector>

// A calendar time in the Windows layout. In a transition date wYear is 0,
// wDay the week of the month (1 to 4, 5 the last) and wDayOfWeek 0 Sunday.
struct SYSTEMTIME_S {
  uint16_t wYear = 0;
  uint16_t wMonth = 0;
  uint16_t wDayOfWeek = 0;
  uint16_t wDay = 0;
  uint16_t wHour = 0;
  uint16_t wMinute = 0;
  uint16_t wSecond = 0;
  uint16_t wMilliseconds = 0;
};

// The "TZI" block: minutes; the daylight date (wMonth 0 when the zone keeps
// no daylight time) and the standard date are local times of the clock that
// runs before the change.
struct TZI_S {
  int32_t Bias = 0;
  int32_t StandardBias = 0;
  int32_t DaylightBias = 0;
  SYSTEMTIME_S StandardDate;
  SYSTEMTIME_S DaylightDate;
};
static_assert(sizeof(TZI_S) == 44, "the time-zone block keeps its Windows size");

struct TimeZoneInfo_S {
  std::u16string display;  // "(UTC+01:00) Amsterdam, Berlin, ..." (at most 510 units)
  std::u16string stdName;  // "W. Europe Standard Time" (at most 256 units)
  TZI_S tzi;
};

class TimeZoneList_C {
 public:
  // Constructs and loads.
  TimeZoneList_C();

  // Rebuilds the list: one entry per Windows zone the system's data knows,
  // ordered by standard name as the registry enumerates them. False when no
  // zone is known.
  bool Load();
  // The block of the first zone whose standard name is name (exact, case
  // sensitive); false and null when none has it.
  bool FindByStdName(const std::u16string& name, const TZI_S** tzi) const;

  const std::vector<TimeZoneInfo_S>& Zones() const { return m_zones; }

 private:
  std::vector<TimeZoneInfo_S> m_zones;
};

// The bias of a named zone in minutes, through a loaded list; false (bias
// unchanged) when the list lacks the name.
bool TimeZoneBiasByStdName(const TimeZoneList_C& list, const std::u16string& name, int* bias);
