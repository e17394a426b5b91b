#include "settings/zonetime.h"

#include <gtest/gtest.h>

#include <QtCore/QDate>
#include <QtCore/QDateTime>
#include <QtCore/QTime>

#include "settings/options.h"
#include "utDM/filetime.h"

namespace {

constexpr int64_t kTicks = 10000000;

int64_t UtcSecs(int y, int mo, int d, int h, int mi) {
  return QDateTime(QDate(y, mo, d), QTime(h, mi), QTimeZone::utc()).toSecsSinceEpoch();
}

uint64_t FileTimeOf(int64_t unixSecs) {
  return kFileTimeUnixEpoch + uint64_t(unixSecs) * kTicks;
}

// One instant through one zone: its UTC time, the wall clock it shows, and
// the UTC time that wall clock converts back to (a repeated or skipped local
// hour takes the standard offset, so the way back may land elsewhere).
struct ZoneCase {
  const char* what;
  const char* stdName;
  int64_t utc;
  int64_t local;
  int64_t back;
};

class ZoneTimeTest : public ::testing::TestWithParam<ZoneCase> {};

TEST_P(ZoneTimeTest, ConvertsAtTheInstantsOwnOffset) {
  const ZoneCase& c = GetParam();
  const ZoneTime_C zone(QString::fromLatin1(c.stdName));
  ASSERT_TRUE(zone.IsKnown());
  EXPECT_EQ(zone.UtcToLocalSecs(c.utc), c.local);
  EXPECT_EQ(zone.LocalToUtcSecs(c.local), c.back);
  // FILETIMEs keep the ticks below a second.
  EXPECT_EQ(zone.UtcToLocal(FileTimeOf(c.utc) + 1234), FileTimeOf(c.local) + 1234);
  EXPECT_EQ(zone.LocalToUtc(FileTimeOf(c.local) + 1234), FileTimeOf(c.back) + 1234);
}

constexpr int64_t H = 3600;
const int64_t kBerlinJuly = UtcSecs(2026, 7, 15, 12, 0);
const int64_t kBerlinJanuary = UtcSecs(2026, 1, 15, 12, 0);
// New York springs forward on 2026-03-08 at 02:00 EST (07:00 UTC).
const int64_t kNyChange = UtcSecs(2026, 3, 8, 7, 0);
// Berlin falls back on 2026-10-25 at 03:00 CEST (01:00 UTC): 02:30 local
// happens at 00:30 UTC (summer time) and at 01:30 UTC (standard time).
const int64_t kBerlinFirst230 = UtcSecs(2026, 10, 25, 0, 30);
const int64_t kBerlinSecond230 = UtcSecs(2026, 10, 25, 1, 30);
const int64_t kLocal230 = UtcSecs(2026, 10, 25, 2, 30);
// 2026-03-29 02:30 does not exist in Berlin.
const int64_t kBerlinSkipped = UtcSecs(2026, 3, 29, 2, 30);

INSTANTIATE_TEST_SUITE_P(
    Zones, ZoneTimeTest,
    ::testing::Values(ZoneCase{"Berlin summer", "W. Europe Standard Time", kBerlinJuly,
                               kBerlinJuly + 2 * H, kBerlinJuly},
                      ZoneCase{"Berlin winter", "W. Europe Standard Time", kBerlinJanuary,
                               kBerlinJanuary + 1 * H, kBerlinJanuary},
                      ZoneCase{"New York before", "Eastern Standard Time", kNyChange - 60,
                               kNyChange - 60 - 5 * H, kNyChange - 60},
                      ZoneCase{"New York after", "Eastern Standard Time", kNyChange,
                               kNyChange - 4 * H, kNyChange},
                      ZoneCase{"repeated hour, first", "W. Europe Standard Time", kBerlinFirst230,
                               kLocal230, kBerlinSecond230},
                      ZoneCase{"repeated hour, second", "W. Europe Standard Time", kBerlinSecond230,
                               kLocal230, kBerlinSecond230},
                      ZoneCase{"Kolkata", "India Standard Time", kBerlinJuly,
                               kBerlinJuly + 5 * H + 30 * 60, kBerlinJuly},
                      ZoneCase{"UTC", "UTC", kBerlinJuly, kBerlinJuly, kBerlinJuly}),
    [](const auto& info) {
      std::string name = info.param.what;
      for (char& ch : name)
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return name;
    });

TEST(ZoneTime, NamesAndBiases) {
  EXPECT_EQ(ZoneTime_C(QStringLiteral("W. Europe Standard Time")).StandardBias(), -60);
  EXPECT_EQ(ZoneTime_C(QStringLiteral("Eastern Standard Time")).StandardBias(), 300);
  EXPECT_EQ(ZoneTime_C(QStringLiteral("India Standard Time")).StandardBias(), -330);
  // A stored name no zone has: UTC, and said so.
  const ZoneTime_C unknown(QStringLiteral("Nowhere Standard Time"));
  EXPECT_FALSE(unknown.IsKnown());
  EXPECT_EQ(unknown.StdName(), QStringLiteral("Nowhere Standard Time"));
  EXPECT_EQ(unknown.UtcToLocalSecs(kBerlinJuly), kBerlinJuly);
  // The hour the clocks skip is read at the standard offset.
  const ZoneTime_C berlin(QStringLiteral("W. Europe Standard Time"));
  EXPECT_EQ(berlin.LocalToUtcSecs(kBerlinSkipped), kBerlinSkipped - H);
  EXPECT_EQ(berlin.LocalToUtcSecs(kBerlinSkipped - H), kBerlinSkipped - 2 * H);
  EXPECT_EQ(berlin.LocalToUtcSecs(kBerlinSkipped + H), kBerlinSkipped - H);
  EXPECT_TRUE(ZoneTime_C().IsKnown());
  EXPECT_EQ(ZoneTime_C().UtcToLocalSecs(kBerlinJuly), kBerlinJuly);
  // Near the start of FILETIME a westward shift stops at 0.
  EXPECT_EQ(ZoneTime_C(QStringLiteral("Eastern Standard Time")).UtcToLocal(1000), 0u);
}

TEST(ZoneTime, DisplayTextsFollowTheDisplayZone) {
  ASSERT_TRUE(SetDispTimeZone(QStringLiteral("W. Europe Standard Time")));
  EXPECT_EQ(GetDispZone().StdName(), QStringLiteral("W. Europe Standard Time"));
  EXPECT_TRUE(FormatFileTimeOfDay(FileTimeOf(kBerlinJuly)).startsWith(QStringLiteral("14:00")));
  EXPECT_TRUE(FormatFileTimeOfDay(FileTimeOf(kBerlinJanuary)).startsWith(QStringLiteral("13:00")));
  EXPECT_EQ(FormatDispTime(FileTimeOf(kBerlinJuly)),
            FormatDispDate(FileTimeOf(kBerlinJuly)) + u' ' +
                FormatFileTimeOfDay(FileTimeOf(kBerlinJuly)));
  // The date is the local one: 23:30 UTC on 14 July is the 15th in Berlin.
  const uint64_t lateEvening = FileTimeOf(UtcSecs(2026, 7, 14, 23, 30));
  const ZoneTime_C utc;
  EXPECT_EQ(FormatDispTime(lateEvening, DispTime::kDate),
            FormatDispTime(FileTimeOf(UtcSecs(2026, 7, 15, 12, 0)), DispTime::kDate, utc));
  EXPECT_NE(FormatDispTime(lateEvening, DispTime::kDate),
            FormatDispTime(lateEvening, DispTime::kDate, utc));

  // Choosing another zone is seen by the next text.
  ASSERT_TRUE(SetDispTimeZone(QStringLiteral("India Standard Time")));
  EXPECT_TRUE(FormatFileTimeOfDay(FileTimeOf(kBerlinJuly)).startsWith(QStringLiteral("17:30")));

  // Times a device never set show nothing.
  EXPECT_EQ(FormatDispTime(0), QString());
  EXPECT_EQ(FormatDispTime(kFileTimeUnixEpoch - 1), QString());
  EXPECT_EQ(FormatDispTime(FileTimeOf(UtcSecs(3000, 1, 1, 0, 0))), QString());
  EXPECT_FALSE(FormatDispTime(FileTimeOf(UtcSecs(2999, 12, 31, 0, 0))).isEmpty());
}

}  // namespace
