// Every text of the frame's pages is in the interface language: chart
// titles, durations, the status bar's position, dates, and Qt's own dialogs.
#include <gtest/gtest.h>

#include <QtCore/QRegularExpression>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QApplication>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QTableWidget>
#include <QtWidgets/QTreeView>
#include <memory>
#include <string>

#include "app/prod/appfixture.h"
#include "app/prod/frame/mainframe.h"
#include "app/prod/pages/tracklistdlg.h"
#include "map/googlemapview.h"
#include "map/profilechart.h"
#include "map/speedaltchart.h"
#include "map/speedaltpage.h"
#include "settings/langstring.h"
#include "settings/options.h"
#include "store/command/cmdsvc.h"
#include "store/model/kdzmodel.h"
#include "store/project/prjmgr.h"
#include "utDM/filetime.h"

namespace {

using apptest::Mgr;

class FrameLanguageTest : public apptest::AppTest {
 protected:
  void TearDown() override {
    AppTest::TearDown();
    SetDesiredLanguage(0);
  }
  // The program started anew in the language, as by a user who chose it.
  void StartIn(LangId lang) {
    app.reset();
    Mgr().CloseActivePrj();
    ASSERT_TRUE(SetDisplayLanguage(lang));
    ASSERT_TRUE(Start());
  }

  shelltest::FreshUser user;
  shelltest::ScriptedUser answers;
};

// A track of 45 seconds logged on 10 June 2024 from 06:13:20 UTC.
kdzLine_C* AddTrack() {
  prjObjLib_S* prj = Mgr().GetPrjObjLib();
  kdzLine_C* line = prj->NewLine(nullptr, GetRouteRootType(), u"June");
  kdzWayPoint_C* last = nullptr;
  for (int i = 0; i < 4; ++i) {
    const uint64_t ft = kFileTimeUnixEpoch + (1718000000ull + 15ull * i) * 10000000ull;
    last = kdzLine_C::InsertWayPointWithLog(
        prj, line, 0, 0, GeoPt_S(11.6 + 0.001 * i, 48.25, 510 + i), prj->globalMap, last,
        uint32_t(ft >> 32), uint32_t(ft), 5.0f);
  }
  const uint64_t start = kFileTimeUnixEpoch + 1718000000ull * 10000000ull;
  line->SetTimes(uint32_t(start >> 32), uint32_t(start));
  prj->CalcBounds();
  return line;
}

// Every text of a widget tree a person reads: labels, buttons and their tips,
// the column titles of its views, its window title.
QStringList WidgetTexts(QWidget* root) {
  QStringList out{root->windowTitle()};
  for (auto* l : root->findChildren<QLabel*>()) out << l->text();
  for (auto* b : root->findChildren<QAbstractButton*>()) out << b->text() << b->toolTip();
  for (auto* v : root->findChildren<QTreeView*>()) {
    QAbstractItemModel* m = v->model();
    for (int c = 0; m && c < m->columnCount(); ++c)
      out << m->headerData(c, Qt::Horizontal).toString();
  }
  for (QString& t : out) t.remove(u'&');
  out.removeAll(QString());
  return out;
}

// What a user of the running program reads in the places that stayed
// English: the two chart titles, the track's times and duration on the track
// list, the replay's elapsed time, the status bar's position, and a Qt file
// dialog.
struct Seen {
  QStringList charts, times, position, fileDialog;
};

Seen Look(CMainFrame* frame) {
  Seen seen;
  kdzLine_C* track = AddTrack();
  auto* charts = dynamic_cast<CSpeedAltitudeViewDlg*>(frame->LowerPage(kPageSpeedAltitude));
  if (charts)
    seen.charts << charts->SpeedView()->Plot().Title() << charts->AltView()->Plot().Title();
  if (auto* page = dynamic_cast<CTrackListDlg*>(frame->LowerPage(kPageTrackList))) {
    page->Reload(true);
    page->ShowTrack(track);
    QTableWidget* props = page->PropGrid();
    for (int r = 0; r < props->rowCount(); ++r)
      if (props->item(r, 0)) seen.times << props->item(r, 0)->text();
    page->Slider().SetPos(1000);
    page->Slider().UpdateTimeLabel();
    seen.times << page->TimeLabel()->text();
  }
  if (auto* web = dynamic_cast<CGoogleMapView*>(frame->UpperPage(kUpperWebMap))) {
    bool cancel = false;
    web->OnPageCommand(u"cmd:mapMouseMove:48.25:11.6", cancel);
    seen.position << frame->findChild<QLabel*>(QStringLiteral("pane32810"))->text();
  }
  QFileDialog dlg(frame);
  dlg.setOption(QFileDialog::DontUseNativeDialog);
  dlg.setFileMode(QFileDialog::ExistingFile);
  dlg.show();
  QApplication::processEvents();
  seen.fileDialog = WidgetTexts(&dlg);
  dlg.close();
  return seen;
}

bool Has(const QStringList& texts, const QRegularExpression& re) {
  for (const QString& t : texts)
    if (re.match(t).hasMatch()) return true;
  return false;
}

TEST_F(FrameLanguageTest, NoEnglishWordStaysInAnyOfTheTwelveLanguages) {
  const QRegularExpression duration(QStringLiteral("\\d+hr \\d\\dmin \\d\\dsec"));
  const QRegularExpression month(
      QStringLiteral("\\b(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec)\\b"));
  // Qt's file dialog in English, word for word.
  const QStringList dialogWords = {QStringLiteral("Look in:"),
                                   QStringLiteral("File name:"),
                                   QStringLiteral("Files of type:"),
                                   QStringLiteral("Cancel"),
                                   QStringLiteral("Open"),
                                   QStringLiteral("Back"),
                                   QStringLiteral("Parent Directory"),
                                   QStringLiteral("Create New Folder"),
                                   QStringLiteral("Detail View"),
                                   QStringLiteral("Size"),
                                   QStringLiteral("Date Modified")};

  for (const LangInfo_S& lang : GetInterfaceLanguages()) {
    SCOPED_TRACE(lang.table);
    ASSERT_NO_FATAL_FAILURE(StartIn(lang.id));
    const Seen seen = Look(Frame());
    ASSERT_EQ(seen.charts.size(), 2);
    ASSERT_EQ(seen.times.size(), 6);
    ASSERT_EQ(seen.position.size(), 1);
    const bool english = lang.id == kLangEnglish;
    // In English the words are there: the test sees what it looks for.
    EXPECT_EQ(seen.charts.contains(QStringLiteral("Speed View")), english)
        << seen.charts.join(u'|').toStdString();
    EXPECT_EQ(seen.charts.contains(QStringLiteral("Altitude View")), english);
    EXPECT_EQ(Has(seen.times, duration), english) << seen.times.join(u'|').toStdString();
    if (!english) {
      EXPECT_FALSE(Has(seen.times, month)) << seen.times.join(u'|').toStdString();
    }
    EXPECT_TRUE(Has(seen.times, QRegularExpression(QStringLiteral("45"))))
        << seen.times.join(u'|').toStdString();
    // Portuguese writes "Latitude:" as English does; its own text is checked.
    const QString position = seen.position.first();
    EXPECT_TRUE(position.startsWith(Lang(241) + u' ')) << position.toStdString();
    EXPECT_TRUE(position.contains(Lang(242) + u' ')) << position.toStdString();
    if (!Lang(241).contains(QStringLiteral("Latitude:"))) {
      EXPECT_FALSE(position.contains(QStringLiteral("Latitude:"))) << position.toStdString();
    }
    for (const QString& word : dialogWords)
      EXPECT_EQ(seen.fileDialog.contains(word), english)
          << word.toStdString() << " in " << seen.fileDialog.join(u'|').toStdString();
  }
}

// A language switch leaves no text of the old language in the status bar:
// the position is written anew by the pointer's next move.
TEST_F(FrameLanguageTest, ALanguageSwitchLeavesNoOldTextInTheStatusBar) {
  ASSERT_NO_FATAL_FAILURE(StartIn(kLangEnglish));
  auto* web = dynamic_cast<CGoogleMapView*>(Frame()->UpperPage(kUpperWebMap));
  ASSERT_NE(web, nullptr);
  auto* position = Frame()->findChild<QLabel*>(QStringLiteral("pane32810"));
  auto* message = Frame()->findChild<QLabel*>(QStringLiteral("pane0"));
  ASSERT_TRUE(position && message);
  bool cancel = false;
  web->OnPageCommand(u"cmd:mapMouseMove:48.25:11.6", cancel);
  ASSERT_TRUE(position->text().startsWith(QStringLiteral("Latitude: ")))
      << position->text().toStdString();
  const QString englishIdle = message->text();

  // As the Options dialog's choice does.
  SetDesiredLanguage(0x407);
  Frame()->ReloadLanguage();
  EXPECT_FALSE(position->text().contains(QStringLiteral("Latitude")))
      << position->text().toStdString();
  EXPECT_NE(message->text(), englishIdle);
  web->OnPageCommand(u"cmd:mapMouseMove:48.25:11.6", cancel);
  EXPECT_TRUE(position->text().startsWith(Lang(241) + u' ')) << position->text().toStdString();
}

}  // namespace
