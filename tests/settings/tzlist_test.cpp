/*
 * Checks a table of Windows time zones. The parameterized test finds zones by standard name and
 * compares their biases and the two yearly clock-change rules with known values; its cases share
 * one list. The other test builds its own list and walks it for order, length limits and name
 * format, then tries lookups that hit and miss. Bias is the minutes added to local time to get
 * UTC, so zones east of Greenwich have negative values.
 */
#include "settings/tzlist.h"

#include <gtest/gtest.h>

#include <QtCore/QString>

#include "settings/options.h"

namespace {

struct ZoneCase {
  const char16_t* stdName;
  int bias;
  int daylightBias;
  // Daylight and standard dates: month, week (5 = last), weekday, hour.
  int dMonth, dWeek, dWeekday, dHour;
  int sMonth, sWeek, sWeekday, sHour;
};

class TimeZoneListTest : public ::testing::TestWithParam<ZoneCase> {
 protected:
  // Built on the first call and kept until the program ends, so the cases do not each construct
  // the list again.
  static const TimeZoneList_C& List() {
    static TimeZoneList_C list;
    return list;
  }
};

TEST_P(TimeZoneListTest, BiasesAndRulesInTheWindowsConvention) {
  const ZoneCase& c = GetParam();
  const TZI_S* tzi = nullptr;
  ASSERT_TRUE(List().FindByStdName(c.stdName, &tzi));
  ASSERT_NE(tzi, nullptr);
  EXPECT_EQ(tzi->Bias, c.bias);
  EXPECT_EQ(tzi->StandardBias, 0);
  EXPECT_EQ(tzi->DaylightBias, c.daylightBias);
  EXPECT_EQ(tzi->DaylightDate.wMonth, c.dMonth);
  EXPECT_EQ(tzi->StandardDate.wMonth, c.sMonth);
  // Month 0 marks a zone without clock changes, so week, weekday and hour are compared only when a
  // rule exists.
  if (c.dMonth) {
    EXPECT_EQ(tzi->DaylightDate.wDay, c.dWeek);
    EXPECT_EQ(tzi->DaylightDate.wDayOfWeek, c.dWeekday);
    EXPECT_EQ(tzi->DaylightDate.wHour, c.dHour);
    EXPECT_EQ(tzi->StandardDate.wDay, c.sWeek);
    EXPECT_EQ(tzi->StandardDate.wDayOfWeek, c.sWeekday);
    EXPECT_EQ(tzi->StandardDate.wHour, c.sHour);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Zones, TimeZoneListTest,
    ::testing::Values(
        // Last Sunday of March 02:00 / last Sunday of October 03:00 local.
        ZoneCase{u"W. Europe Standard Time", -60, -60, 3, 5, 0, 2, 10, 5, 0, 3},
        // Second Sunday of March / first Sunday of November, 02:00.
        ZoneCase{u"Eastern Standard Time", 300, -60, 3, 2, 0, 2, 11, 1, 0, 2},
        // First Sunday of October / first Sunday of April, 02:00 and 03:00.
        ZoneCase{u"AUS Eastern Standard Time", -600, -60, 10, 1, 0, 2, 4, 1, 0, 3},
        ZoneCase{u"Tokyo Standard Time", -540, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        ZoneCase{u"India Standard Time", -330, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        ZoneCase{u"UTC", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));

TEST(TimeZoneList, OrderNamesAndLookups) {
  TimeZoneList_C list;
  const auto& zones = list.Zones();
  ASSERT_GT(zones.size(), 100u);
  // Strictly less also rules out two names that differ only in case.
  for (size_t i = 1; i < zones.size(); ++i) {
    const QString a = QString::fromStdU16String(zones[i - 1].stdName);
    const QString b = QString::fromStdU16String(zones[i].stdName);
    EXPECT_LT(a.compare(b, Qt::CaseInsensitive), 0) << a.toStdString();
  }
  for (const TimeZoneInfo_S& z : zones) {
    EXPECT_LE(z.display.size(), 510u);
    EXPECT_LE(z.stdName.size(), 256u);
    ASSERT_FALSE(z.display.empty());
    // With position 0, rfind can match only at the start, which makes this a prefix test.
    EXPECT_EQ(z.display.rfind(u"(UTC", 0), 0u);
  }
  const TZI_S* tzi = nullptr;
  // Lookup is case-sensitive even though the list order ignores case.
  EXPECT_FALSE(list.FindByStdName(u"w. europe standard time", &tzi));
  EXPECT_EQ(tzi, nullptr);
  EXPECT_FALSE(list.FindByStdName(u"", &tzi));
  // The display name tells the offset and places.
  ASSERT_TRUE(list.FindByStdName(u"India Standard Time", &tzi));
  for (const TimeZoneInfo_S& z : zones) {
    if (z.stdName == u"India Standard Time") {
      EXPECT_EQ(z.display.rfind(u"(UTC+05:30) ", 0), 0u);
    }
  }
  // The system's own zone, as the options name it, is in the list.
  EXPECT_TRUE(list.FindByStdName(SystemStdTimeZoneName().toStdU16String(), &tzi));

  // An arbitrary start value shows that a failed lookup leaves the output untouched.
  int bias = 12345;
  EXPECT_FALSE(TimeZoneBiasByStdName(list, u"Nowhere Time", &bias));
  EXPECT_EQ(bias, 12345);
  EXPECT_TRUE(TimeZoneBiasByStdName(list, u"Eastern Standard Time", &bias));
  EXPECT_EQ(bias, 300);
}

}  // namespace
