#pragma once
// A project of its own for the command, undo and destination tests: the
// project manager pointed at a fresh program folder and workspace, one
// project created and open, and the working database readable from outside
// (the sqlite3 command) after a flush.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "common/testenv.h"
#include "model_fixture.h"
#include "store/command/cmdsvc.h"
#include "store/command/undo.h"
#include "store/model/kdzattr.h"
#include "store/model/kdzmodel.h"
#include "store/model/linegeom.h"
#include "store/project/prjmgr.h"

namespace cmdtest {

struct ProjectTest : ::testing::Test {
  std::filesystem::path root = testenv::MakeTempDir("cmdprj");
  std::filesystem::path program = root / "program";
  std::filesystem::path ws = root / "Workspace";
  prjMgr_C& mgr = prjMgr_C::g_GetPrjMgr();

  void SetUp() override {
    mgr.CloseActivePrj();
    mgr.SetDocument(nullptr);
    ClearUndoHistory();
    ClearUndoMaps();
    std::filesystem::create_directories(program);
    mgr.InitAppFolders(program);
    ASSERT_EQ(mgr.SetWorkspaceRoot(ws), PRJ_OK);
    OpenNew(u"Work");
  }

  void TearDown() override {
    ClearUndoHistory();
    ClearUndoMaps();
    GetCmdServices() = cmdServices_S{};
    mgr.CloseActivePrj();
  }

  void OpenNew(std::u16string name) {
    int err = -1;
    ASSERT_NE(mgr.CreatePrj(name, &err), nullptr);
    ASSERT_EQ(err, PRJ_OK);
    ASSERT_NE(mgr.GetObjLib(), nullptr);
  }

  std::filesystem::path WorkingDb() const { return mgr.GetActivePrjFolder() / "qmuser.poi"; }

  // The open project's database as SQL text (after a flush), the oracle for
  // "the same stored state".
  std::string Dump() {
    EXPECT_EQ(mgr.FlushActivePrj(), PRJ_OK);
    std::string out;
    EXPECT_EQ(testenv::Run({"sqlite3", WorkingDb().string(), ".dump"}, &out), 0);
    return out;
  }

  prjObjLib_S* Prj() const { return mgr.GetPrjObjLib(); }
  kdzLib_C* Lib() const { return mgr.GetObjLib(); }

  // A track of n logged points along a line, with a bump every fifth point
  // so that the zoom levels differ; levels computed.
  kdzLine_C* MakeTrack(const char16_t* name, int n, double lon0 = 8.0, uint32_t t0 = 1000) {
    kdzLine_C* line = Prj()->NewLine(nullptr, GetRouteRootType(), name);
    EXPECT_NE(line, nullptr);
    if (!line) return nullptr;
    for (int i = 0; i < n; ++i) {
      double bump = (i % 5 == 2) ? 0.0005 * (1 + i % 3) : 0;
      GeoPt_S pos(lon0 + 0.001 * i, 47.0 + bump, 400 + i);
      EXPECT_NE(kdzLine_C::InsertWayPointWithLog(Prj(), line, 10 * i, 20 * i, pos, nullptr, nullptr,
                                                 7, t0 + 10 * i, 3.5 + i),
                nullptr);
    }
    line->SetTimes(7, t0);
    line->CalcLevels();
    return line;
  }

  kdzWayPoint_C* Point(kdzLine_C* line, int index) {
    kdzWayPoint_C* wp = line ? line->GetFirstWayPoint() : nullptr;
    for (int i = 0; wp && i < index; ++i) wp = wp->GetNext(-1);
    return wp;
  }

  kdzLine_C* TrackNamed(const std::u16string& name) {
    ptrList_T<kdzLine_C> lines;
    Prj()->GetLines(lines);
    for (auto* n = lines.head; n; n = n->next)
      if (n->data->fName && name == n->data->fName) return n->data;
    return nullptr;
  }

  kdzPOI_C* MakePOI(const char16_t* name, double lon, double lat,
                    const char16_t* icon = u"pin.png") {
    auto* poi = static_cast<kdzPOI_C*>(
        NewPOI(name, Lib(), 5, 6, GeoPt_S(lon, lat, 12), GetPlaceMarkRootType(), nullptr, 0));
    EXPECT_NE(poi, nullptr);
    if (poi && icon) SetStyleIconName(icon, NewObjStyle(Prj(), poi));
    return poi;
  }

  // The invariants of the object model hold: sound point and VP chains,
  // no live point or VP outside them, geometry matching the chains.
  void ExpectModelSound() { EXPECT_EQ(modeltest::CheckProjectModel(Prj()), ""); }

  // The project's content as SQL sees it, without ids: tracks with their
  // times and styles, every track's points in chain order with their logs,
  // place marks with their icons, and the counts of live rows that must not
  // be left over. Every read also checks the model's invariants, so each
  // step a test compares is checked too.
  std::string State() {
    ExpectModelSound();
    return Sql(
        "SELECT 'line', fName, fTypeID, fMapID FROM Line WHERE fZero=0 ORDER BY fName;"
        "SELECT 'time', l.fName, p.fName, p.fValue FROM PropInt p JOIN Line l "
        "  ON p.fObjType=11 AND p.fObjID=l.fID WHERE p.fZero=0 AND l.fZero=0 ORDER BY 2,3;"
        "SELECT 'style', l.fName, s.fVSFColor, s.fVSWidth, s.fVSPattern FROM VSTag t "
        "  JOIN Line l ON t.fStartType=11 AND t.fStartID=l.fID JOIN VStyle s ON s.fID=t.fEndID "
        "  WHERE t.fZero=0 AND l.fZero=0 AND s.fZero=0 ORDER BY 2;"
        "WITH RECURSIVE c(track, id, n) AS ("
        "  SELECT fName, f1stWPID, 0 FROM Line WHERE fZero=0 AND f1stWPID<>0"
        "  UNION ALL SELECT c.track, w.fNextID, c.n+1 FROM c JOIN WP w ON w.fID=c.id"
        "  WHERE w.fNextID<>0 AND c.n<100000)"
        "SELECT 'wp', c.track, c.n, w.fLongitude, w.fLatitude, w.fAltitude, w.fPosX, w.fPosY,"
        "  g.fGPSTime1, g.fGPSTime2, g.fGPSSpeed FROM c JOIN WP w ON w.fID=c.id"
        "  LEFT JOIN GPSLog g ON g.fID=w.fGPSLogID AND g.fZero=0 ORDER BY 2,3;"
        "SELECT 'last', l.fName, w.fLongitude FROM Line l JOIN WP w ON w.fID=l.fLstWPID "
        "  WHERE l.fZero=0 ORDER BY 2;"
        "SELECT 'poi', p.fName, p.fTypeID, p.fRealLong, p.fRealLati, p.fAltitude, p.fLongitude,"
        "  p.fLatitude, s.fVSIconName FROM POI p LEFT JOIN VSTag t ON t.fStartType=9 AND"
        "  t.fStartID=p.fID AND t.fZero=0 LEFT JOIN VStyle s ON s.fID=t.fEndID"
        "  WHERE p.fZero=0 ORDER BY 2;"
        "SELECT 'count', (SELECT count(*) FROM WP WHERE fZero=0),"
        "  (SELECT count(*) FROM GPSLog WHERE fZero=0), (SELECT count(*) FROM VStyle WHERE "
        "fZero=0),"
        "  (SELECT count(*) FROM VSTag WHERE fZero=0), (SELECT count(*) FROM VP WHERE fZero=0);");
  }

  // Rows of a query on the open project's database (after a flush).
  std::string Sql(const std::string& sql) {
    EXPECT_EQ(mgr.FlushActivePrj(), PRJ_OK);
    std::string out;
    EXPECT_EQ(testenv::Run({"sqlite3", "-batch", "-noheader", WorkingDb().string(), sql}, &out), 0);
    return out;
  }
};

}  // namespace cmdtest
