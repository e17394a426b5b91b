// The fixture the page script tests decode (tests/map/web/polyline.json) is
// what the store's polyline encoder writes for its track: a change on either
// side shows here or in the script tests.
#include <gtest/gtest.h>

#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <cstdio>

#include "pagefixture.h"
#include "store/model/linegeom.h"
#include "store/model/pagetext.h"
#include "utDM/textbuf.h"

using namespace pagetest;

namespace {

// Builds a track from the points of a JSON fixture, encodes it with EncodeLinePolyline and
// compares the two resulting strings with those stored beside the points. The track's levels are
// calculated before the encoding. With OMBRIX_PRINT_FIXTURE set, the fresh strings and each way
// point's level are printed as well.
class WebPolyline : public PageProject {};

TEST_F(WebPolyline, ScriptFixtureIsTheEncodersOutput) {
  QFile f(QStringLiteral(OMBRIX_SOURCE_DIR "/tests/map/web/polyline.json"));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QJsonObject fx = QJsonDocument::fromJson(f.readAll()).object();
  const QJsonArray track = fx.value("track").toArray();
  ASSERT_GT(track.size(), 2);
  // Each fixture pair holds the latitude first, while GeoPt_S takes the longitude first, so the
  // indexes are swapped here.
  kdzLine_C* line = MakeTrack(u"Fixture", int(track.size()), [&](int i) {
    const QJsonArray p = track[i].toArray();
    return GeoPt_S(p[1].toDouble(), p[0].toDouble(), 0);
  });
  line->CalcLevels();
  TextBuf_S num, lev;
  ASSERT_TRUE(EncodeLinePolyline(line, &num, &lev));
  // A std::u16string must not be built from a null pointer, so a buffer that was never allocated
  // counts as an empty string.
  const std::u16string gotNum = num.buffer ? num.buffer : u"";
  const std::u16string gotLev = lev.buffer ? lev.buffer : u"";
  EXPECT_EQ(QString::fromStdU16String(gotNum), fx.value("num").toString());
  EXPECT_EQ(QString::fromStdU16String(gotLev), fx.value("lev").toString());
  if (std::getenv("OMBRIX_PRINT_FIXTURE")) {
    std::printf("num=%s\nlev=%s\n", U8(gotNum).c_str(), U8(gotLev).c_str());
    for (kdzWayPoint_C* p = line->GetFirstWayPoint(); p;) {
      std::printf("level %d %.7f %.7f\n", p->GetLevel(), p->fLatitude, p->fLongitude);
      // Stops at the last way point before its next id is looked up.
      if (p == line->GetLastWayPoint()) break;
      p = static_cast<kdzWayPoint_C*>(kdzLib_C::FindObj(lib(), OBJ_WP, p->fNextID));
    }
  }
}

}  // namespace
