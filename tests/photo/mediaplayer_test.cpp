// The player page's status texts: what is a command, what it carries.
#include "photo/mediaplayer.h"

#include <gtest/gtest.h>

namespace {

// Runs status texts through ParseMediaStatus and compares the result, size and duration of each,
// so a refused text has to leave both strings empty too.
TEST(MediaStatusTest, ReadsReportsAndRefusesTheRest) {
  using S = MediaStatus_E;
  // Runs of # count as one separator and those at the ends are ignored. A media report needs
  // exactly four parts: "##00:12" leaves three and "#a#b#c" makes five, so both are refused.
  const struct {
    const char* text;
    S result;
    const char* size;
    const char* duration;
  } cases[] = {
      {"cmd#updateMediaInfo#640 x 480#00:12", S::kMediaInfo, "640 x 480", "00:12"},
      {"##cmd###updateMediaInfo##640 x 480#01:02:03#", S::kMediaInfo, "640 x 480", "01:02:03"},
      {"cmd#updateMediaInfo##00:12", S::kNotCommand, "", ""},  // a sound: no size
      {"cmd#updateMediaInfo#640 x 480#", S::kNotCommand, "", ""},
      {"cmd#updateMediaInfo#a#b#c", S::kNotCommand, "", ""},
      {"cmd#ntPlayEvent", S::kPlayEvent, "", ""},
      {"cmd#ntStopEvent#x", S::kPlayEvent, "", ""},
      {"cmd#ntPauseEvent", S::kPlayEvent, "", ""},
      {"Cmd#ntPlayEvent", S::kNotCommand, "", ""},
      {"cmd#somethingElse", S::kNotCommand, "", ""},
      {"cmd", S::kNotCommand, "", ""},
      {"", S::kNotCommand, "", ""},
      {"###", S::kNotCommand, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Fresh strings for each row keep an earlier size from passing as this one's.
    QString size, duration;
    EXPECT_EQ(ParseMediaStatus(QString::fromUtf8(c.text), &size, &duration), c.result);
    EXPECT_EQ(size, QString::fromUtf8(c.size));
    EXPECT_EQ(duration, QString::fromUtf8(c.duration));
  }
}

}  // namespace
