#include "settings/zonetime.h"

#include <gtest/gtest.h>

#include <QtCore/QDate>
#include <QtCore/QDateTime>
#include <QtCore/QTime>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "map/childrun.h"
#include "settings/langstring.h"
#include "settings/numbertext.h"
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
  EXPECT_TRUE(
      FormatFileTimeOfDay(FileTimeOf(kBerlinJuly)).startsWith(QStringLiteral("2:00:00 PM")));
  EXPECT_TRUE(
      FormatFileTimeOfDay(FileTimeOf(kBerlinJanuary)).startsWith(QStringLiteral("1:00:00 PM")));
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
  EXPECT_TRUE(
      FormatFileTimeOfDay(FileTimeOf(kBerlinJuly)).startsWith(QStringLiteral("5:30:00 PM")));

  // Times a device never set show nothing.
  EXPECT_EQ(FormatDispTime(0), QString());
  EXPECT_EQ(FormatDispTime(kFileTimeUnixEpoch - 1), QString());
  EXPECT_EQ(FormatDispTime(FileTimeOf(UtcSecs(3000, 1, 1, 0, 0))), QString());
  EXPECT_FALSE(FormatDispTime(FileTimeOf(UtcSecs(2999, 12, 31, 0, 0))).isEmpty());
}

// English dates and times read in one format whatever locale the program
// started in: the C locale's own ("10 Jun 2024 06:13:20") is no user's
// choice, and a start from another language's locale reads as English does.
constexpr char kStartLocaleEnv[] = "OMBRIX_TEST_START_LOCALE";

TEST(ZoneTime, EnglishTextOfAStartInTheGivenLocale) {
  if (!std::getenv(kStartLocaleEnv))
    GTEST_SKIP() << "started by EnglishReadsAlikeFromEveryStartLocale";
  SetDesiredLanguage(kLangEnglish);
  const uint64_t when = FileTimeOf(UtcSecs(2024, 6, 10, 6, 13) + 20);
  const ZoneTime_C utc;
  std::printf("DATE<%s|%s>\n", FormatDispTime(when, DispTime::kDateTime, utc).toUtf8().constData(),
              ShownNumber(1.5, 1).toUtf8().constData());
}

TEST(ZoneTime, EnglishReadsAlikeFromEveryStartLocale) {
  std::string first;
  for (const char* locale :
       {"C", "C.UTF-8", "POSIX", "en_US.UTF-8", "de_DE.UTF-8", "ru_RU.UTF-8", "ja_JP.UTF-8"}) {
    SCOPED_TRACE(locale);
    const childrun::Result run =
        childrun::RunCase("ZoneTime.EnglishTextOfAStartInTheGivenLocale",
                          {{kStartLocaleEnv, "1"}, {"LC_ALL", locale}, {"LANG", locale}});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const size_t from = run.output.find("DATE<"), to = run.output.find('>', from);
    ASSERT_NE(from, std::string::npos) << run.output;
    ASSERT_NE(to, std::string::npos) << run.output;
    const std::string text = run.output.substr(from + 5, to - from - 5);
    // The date in the order and with the clock English is written with.
    EXPECT_EQ(text.rfind("6/10/24 6:13:20", 0), 0u) << text;
    EXPECT_NE(text.find("AM|1.5"), std::string::npos) << text;
    if (first.empty()) first = text;
    EXPECT_EQ(text, first);
  }
}

}  // namespace
