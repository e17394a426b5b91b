#pragma once
// The running program with logged tracks on the Track Editor, edited as the
// user edits them: clicks on the map and Continue Track from its context
// menu.
#include <gtest/gtest.h>

#include <QtCore/QPoint>
#include <QtWidgets/QApplication>

#include "app/prod/appfixture.h"
#include "app/prod/frame/framecmds.h"
#include "app/prod/frame/mainframe.h"
#include "app/prod/joins/mapjoin.h"
#include "app/prod/mapmenu.h"
#include "map/mainmapview.h"
#include "map/mapviewwnd.h"
#include "settings/notify.h"
#include "store/model/kdzmodel.h"

namespace apptest {

class MapEditTest : public RunningAppTest {
 protected:
  void TearDown() override {
    SetFrameCmdTargets(nullptr);
    RunningAppTest::TearDown();
  }
  // A track of five logged points, starting an hour after the one before.
  kdzLine_C* AddTrack(const char16_t* name, double lon0) {
    return AddLoggedTrack(name, lon0, tracks++);
  }
  // The global map fitted around the tracks, as after a log read.
  CMainAreaMapWnd* ShowTracks() {
    int zero = 0;
    NotifyBroadcast(0, NTF_LOG_READ, &zero);
    return GetMainAreaMapWnd();
  }
  void Click(CMainAreaMapWnd* view, QPoint p) {
    view->OnMouseMove(p);
    view->OnLButtonDown(p);
    view->OnLButtonUp(p, MapKeys_S());
  }
  // Chooses Continue Track from the Track Editor's context menu at a
  // track's end.
  void ChooseContinue(QPoint end) {
    CMapViewWnd* wnd = GetMainMapWnd();
    ASSERT_NE(wnd, nullptr);
    ASSERT_TRUE(ChooseFromMapMenu(wnd, end, ID_MAP_CONTINUE_TRACK))
        << "Continue Track was not offered";
  }
  // Continue Track at a track's end, two points drawn on away from it.
  void ContinueAt(kdzWayPoint_C* end, QPoint away) {
    CMainAreaMapWnd* view = GetMainAreaMapWnd();
    ASSERT_NE(view, nullptr);
    const QPoint at = view->GeoToPixel(end->GetPos());
    ASSERT_NO_FATAL_FAILURE(ChooseContinue(at));
    Click(view, at + away);
    view->OnLButtonDblClk(at + 2 * away);
    QApplication::processEvents();
  }

  int tracks = 0;  // added by AddTrack
};

}  // namespace apptest
