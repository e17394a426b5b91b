#pragma once
// The photo manager's project fixture with a widget application, a tab
// container standing in for the frame's lower tabs, and an asker whose
// answer the test sets.
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QTabWidget>

#include "../core/photomgr_fixture.h"
#include "map/webbrowser.h"
#include "photo/photolistdlg.h"
#include "settings/options.h"

namespace photopagestest {

using namespace photomgrtest;

inline void EnsureWidgetApp() {
  if (QCoreApplication::instance()) return;
  static int argc = 1;
  static char name[] = "test_photopages";
  static char* argv[] = {name, nullptr};
  // The media list's player is a browser: the engine wants this first.
  PrepareBrowserApp();
  new QApplication(argc, argv);
}

struct Asker {
  static inline bool answer = false;
  static inline int asked = 0;
  static inline QString text;
  static bool Ask(QWidget*, const QString& t) {
    ++asked;
    text = t;
    return answer;
  }
};

struct Document : cmdDocument_I {
  int modified = 0;
  bool IsModified() const override { return modified > 0; }
  void SetModifiedFlag(bool m) override { modified += m ? 1 : 0; }
  bool NewPrj(const QString&, const QString&) override { return true; }
  bool OpenPrj(const QString&) override { return true; }
  bool SaveAsPrj(const QString&) override { return true; }
  bool SavePrjAsTemplate(const QString&) override { return true; }
  bool DeletePrj(const QString&) override { return true; }
  QString ImportPrj(const QString&) override { return {}; }
  bool ExportPrj(const QString&, const QString&) override { return true; }
};

struct PagesTest : PhotoMgrTest {
  QTabWidget tabs;
  QLabel* other = nullptr;
  Document doc;

  static void SetUpTestSuite() { EnsureWidgetApp(); }
  void SetUp() override {
    EnsureWidgetApp();
    PhotoMgrTest::SetUp();
    GetCmdServices().document = &doc;
    Asker::answer = false;
    Asker::asked = 0;
    PhotoPagesAsker() = &Asker::Ask;
    g_LatLongUnit = 0;
    other = new QLabel("other");
    tabs.addTab(other, "Track List");
  }
  void TearDown() override { PhotoMgrTest::TearDown(); }
  // The photo's file attached to the place mark, as the user's attaching does.
  void Attach(CPhoto* photo, kdzPOI_C* poi) {
    mgr.SetPhotoPlaceMark(photo, poi, true);
    if (GetObjPhoto(poi) != photo) AttachFileToObj(photo->m_pFile, poi);
  }
  // Three photos an hour apart (16:00, 17:00, 18:00 camera time).
  std::vector<CPhoto*> ThreePhotos() {
    std::vector<CPhoto*> out;
    out.push_back(Add(Jpeg("a.jpg", "2008:07:01 16:00:00")));
    out.push_back(Add(Jpeg("b.jpg", "2008:07:01 17:00:00")));
    out.push_back(Add(Jpeg("c.jpg", "2008:07:01 18:00:00")));
    mgr.SortPhotos();
    return out;
  }
};

}  // namespace photopagestest
