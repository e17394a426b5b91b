// At the default window size nothing is cut, in English and in languages
// with long texts: each column of the track, photo and media grids is as wide
// as its widest text, the property lists' titles and dates read whole, the
// lower page titles fit their tabs, and the player's note over a file it
// cannot play lies whole inside the player, clear of its controls.
#include <gtest/gtest.h>

#include <QtGui/QTextLayout>
#include <QtWebEngineCore/QWebEnginePage>
#include <QtWidgets/QApplication>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QStyle>
#include <QtWidgets/QTabBar>
#include <QtWidgets/QTableView>
#include <functional>
#include <memory>
#include <string>

#include "app/prod/appfixture.h"
#include "app/prod/drawntext.h"
#include "app/prod/frame/framecmds.h"
#include "app/prod/frame/mainframe.h"
#include "app/prod/framecommand.h"
#include "app/prod/joins/mapjoin.h"
#include "app/prod/joins/mediapagesjoin.h"
#include "app/prod/joins/photopagesjoin.h"
#include "app/prod/pages/tracklistdlg.h"
#include "common/pagejs.h"
#include "common/qtwait.h"
#include "common/testenv.h"
#include "logger/selecttrackdlg.h"
#include "map/mainmapview.h"
#include "map/mapviewwnd.h"
#include "photo/core/photofixture.h"
#include "photo/mediagrid.h"
#include "photo/medialistdlg.h"
#include "photo/mediaplayerctrl.h"
#include "photo/photogrid.h"
#include "photo/photolistdlg.h"
#include "photo/photopropgrid.h"
#include "settings/langstring.h"
#include "settings/notify.h"
#include "settings/options.h"
#include "store/db/kdzlib.h"
#include "store/model/kdzmodel.h"
#include "store/project/prjmgr.h"
#include "utDM/filetime.h"

namespace {

namespace fs = std::filesystem;
using apptest::Mgr;
using apptest::Q;

// The band at the foot of the player that the video's controls take.
constexpr int kPlayerControlsBand = 80;

struct FitLang {
  const char* table;
  LangId id;
};

void PrintTo(const FitLang& lang, std::ostream* os) {
  *os << lang.table;
}

std::string Name(const ::testing::TestParamInfo<FitLang>& info) {
  return info.param.table;
}

class FrameFitTest : public apptest::AppTest, public ::testing::WithParamInterface<FitLang> {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    // The program as a new user first sees it, in the language of the case.
    ASSERT_TRUE(SetDisplayLanguage(GetParam().id));
    ASSERT_TRUE(Start());
  }
  void TearDown() override {
    AppTest::TearDown();
    SetDesiredLanguage(0);
  }

  // A photo taken late in September (the longest month names) and a video
  // the player cannot play, added as the user adds them: From Files...
  void AddPhotoAndMedia() {
    const fs::path dir = testenv::MakeTempDir("fit");
    photofix::MakeJpeg(dir, "Harbour at dusk with boats.jpg", 64, 48,
                       {"-DateTimeOriginal=2024:09:30 23:59:58", "-Make=Ombrix"});
    testenv::WriteFile(dir / "Interview at the harbour.avi", std::string(4096, 'x'));
    answers.files.push_back(
        {Q(dir / "Harbour at dusk with boats.jpg"), Q(dir / "Interview at the harbour.avi")});
    apptest::RunCommand(Frame(), ID_ADD_MEDIA_FILES);
  }

  shelltest::FreshUser user;
  shelltest::ScriptedUser answers;
};

// The width a cell's text takes as the view draws it: the text in the view's
// font (or the cell's own), a text margin either side, and the grid line.
int CellTextWidth(QTableView* grid, const QModelIndex& index) {
  const QVariant own = index.data(Qt::FontRole);
  const QFontMetrics fm(own.isValid() ? own.value<QFont>() : grid->font());
  const int margin = grid->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, grid) + 1;
  return fm.horizontalAdvance(index.data().toString()) + 2 * margin + (grid->showGrid() ? 1 : 0);
}

// The width a header title takes: bold, as a header draws the title of a
// column with a selection, and the header's margin either side.
int HeaderTextWidth(QHeaderView* header, const QString& title) {
  QFont bold = header->font();
  bold.setBold(true);
  const int margin = header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
  return QFontMetrics(bold).horizontalAdvance(title) + 2 * margin;
}

// Each visible column at least as wide as its header and its widest cell.
void ExpectColumnsFit(QTableView* grid, const char* what) {
  SCOPED_TRACE(what);
  auto* view = static_cast<QAbstractItemView*>(grid);
  QAbstractItemModel* model = grid->model();
  ASSERT_GT(model->rowCount(), 0) << "nothing to measure";
  QHeaderView* header = grid->horizontalHeader();
  for (int c = 0; c < model->columnCount(); ++c) {
    if (header->isSectionHidden(c) || header->sectionResizeMode(c) == QHeaderView::Fixed) continue;
    EXPECT_GE(grid->columnWidth(c), view->sizeHintForColumn(c)) << "column " << c;
    EXPECT_GE(grid->columnWidth(c), header->sectionSizeHint(c)) << "header " << c;
    const QString title = model->headerData(c, Qt::Horizontal).toString();
    EXPECT_GE(grid->columnWidth(c), HeaderTextWidth(header, title)) << title.toStdString();
    for (int r = 0; r < model->rowCount(); ++r) {
      const QModelIndex cell = model->index(r, c);
      EXPECT_GE(grid->columnWidth(c), CellTextWidth(grid, cell))
          << title.toStdString() << ": " << cell.data().toString().toStdString();
    }
  }
}

// A property list: each title reads whole in the left header, and the value
// of the row asked for (a date) in its column.
void ExpectPropertiesFit(QTableView* props, int valueRow, const char* what) {
  SCOPED_TRACE(what);
  QHeaderView* titles = props->verticalHeader();
  QAbstractItemModel* model = props->model();
  const int margin = titles->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, titles);
  for (int r = 0; r < model->rowCount(); ++r) {
    const QString title = model->headerData(r, Qt::Vertical).toString();
    EXPECT_GE(titles->width(), titles->fontMetrics().horizontalAdvance(title) + 2 * margin)
        << title.toStdString();
  }
  const QModelIndex value = model->index(valueRow, 0);
  EXPECT_FALSE(value.data().toString().isEmpty());
  EXPECT_GE(props->columnWidth(0), CellTextWidth(props, value))
      << value.data().toString().toStdString();
}

// The answer of a script in the player's page.
QVariant Ask(CMediaPlayerHtmlCtrl* player, const QString& script) {
  return testenv::Js(player->page(), script);
}

TEST_P(FrameFitTest, ColumnsTitlesAndNotesAreNotCutAtTheDefaultSize) {
  if (!photofix::HaveTools()) GTEST_SKIP() << "ImageMagick and exiftool are needed";
  EXPECT_EQ(Frame()->size(), QSize(1024, 720));
  apptest::AddLongTrip(u"Ombrix Trail 2024/06/10 06:13 with a long name", 0);
  apptest::AddLongTrip(u"Ombrix Trail 2024/06/10 09:13", 3);
  ASSERT_NO_FATAL_FAILURE(AddPhotoAndMedia());

  // Every grid of the lower pages and of the Select Track dialog, as the user
  // brings it up.
  const struct {
    const char* what;
    std::function<void(const std::function<void(QTableView*)>&)> show;
  } grids[] = {
      {"Track List",
       [&](const std::function<void(QTableView*)>& check) {
         auto* page = dynamic_cast<CTrackListDlg*>(Frame()->LowerPage(kPageTrackList));
         ASSERT_NE(page, nullptr);
         Frame()->SelectLowerPage(kPageTrackList);
         page->Reload(true);
         QApplication::processEvents();
         check(page->Grid());
       }},
      // Merge Tracks offers both tracks in the Select Track dialog.
      {"Select Track",
       [&](const std::function<void(QTableView*)>& check) {
         bool shown = false;
         apptest::WhenShown<CSelectTrackDlg>(
             [&](CSelectTrackDlg* dlg) {
               check(dlg->Grid());
               dlg->reject();
             },
             &shown);
         apptest::RunCommand(Frame(), ID_MERGE_TRACKS);
         EXPECT_TRUE(shown);
       }},
      {"Photo List",
       [&](const std::function<void(QTableView*)>& check) {
         Frame()->SelectLowerPage(kPagePhotoList);
         QApplication::processEvents();
         check(GetPhotoListPage()->Grid());
       }},
      {"Media List",
       [&](const std::function<void(QTableView*)>& check) {
         Frame()->SelectLowerPage(kPageMediaList);
         QApplication::processEvents();
         check(GetMediaListPage()->Grid());
       }},
  };
  for (const auto& g : grids) g.show([&](QTableView* grid) { ExpectColumnsFit(grid, g.what); });

  // The property lists beside the photo and the media item: titles, and the
  // date in the second row.
  Frame()->SelectLowerPage(kPagePhotoList);
  QApplication::processEvents();
  ExpectPropertiesFit(GetPhotoListPage()->PropGrid(), 1, "photo properties");
  Frame()->SelectLowerPage(kPageMediaList);
  QApplication::processEvents();
  ExpectPropertiesFit(GetMediaListPage()->PropGrid(), 1, "media properties");

  // The note over the video the player cannot play: every line of it inside
  // the player with room at the sides, above the controls.
  CMediaPlayerHtmlCtrl* player = GetMediaListPage()->Player();
  ASSERT_TRUE(testenv::WaitFor([&] {
    return Ask(player,
               "(function(){var n=document.getElementById('PlayerNote');"
               "return !!n && getComputedStyle(n).display !== 'none';})()")
        .toBool();
  })) << "no note";
  const QVariantList box =
      Ask(player,
          "(function(){var n=document.getElementById('PlayerNote');var r=document.createRange();"
          "r.selectNodeContents(n);var b=r.getBoundingClientRect();"
          "return [b.left,b.top,b.right,b.bottom,window.innerWidth,window.innerHeight,"
          "n.textContent];})()")
          .toList();
  ASSERT_EQ(box.size(), 7);
  const double left = box[0].toDouble(), top = box[1].toDouble(), right = box[2].toDouble(),
               bottom = box[3].toDouble(), width = box[4].toDouble(), height = box[5].toDouble();
  SCOPED_TRACE(box[6].toString().toStdString());
  EXPECT_EQ(box[6].toString(), Lang(41400));
  EXPECT_GE(left, 6);
  EXPECT_LE(right, width - 6);
  EXPECT_GE(top, 0);
  EXPECT_LE(bottom, height - kPlayerControlsBand);
  if (std::string(GetParam().table) == "de") {
    EXPECT_TRUE(GetMediaListPage()->grab().save(
        QString::fromStdString(testenv::ShotPath("medialist-note-de.png"))));
  }

  // Every lower page title fits its tab, and every tab lies in the bar.
  QTabBar* bar = Frame()->m_wndLowerTabs->findChild<QTabBar*>();
  ASSERT_NE(bar, nullptr);
  for (int i = 0; i < bar->count(); ++i) {
    const QString title = bar->tabText(i);
    SCOPED_TRACE(title.toStdString());
    EXPECT_GE(bar->tabRect(i).width(), bar->fontMetrics().horizontalAdvance(title));
    EXPECT_LE(bar->tabRect(i).right(), bar->width());
  }
}

// The Track Editor keeps every label whole inside its view: a place mark
// with a long name near each edge and corner, and the hover text of a
// track with the pointer near each corner. The names are in the case's
// language (Japanese draws in a taller fallback font).
TEST_P(FrameFitTest, TrackEditorLabelsStayInsideTheView) {
  const std::string table = GetParam().table;
  const std::u16string name =
      table == "ja"
          ? u"\u6E2F\u306E\u5C0F\u3055\u306A\u6559\u4F1A\u3068\u516C\u5712\u306E\u5165\u53E3"
      : table == "ru" ? u"\u0427\u0430\u0441\u043E\u0432\u043D\u044F \u0443 "
                        u"\u0441\u0442\u0430\u0440\u043E\u0439 "
                        u"\u0433\u0430\u0432\u0430\u043D\u0438"
                      : u"Chapel by the old harbour wall";
  kdzLine_C* trip = apptest::AddLoggedTrack(name.c_str(), 8.0, 0);
  ASSERT_NE(trip, nullptr);
  int zero = 0;
  NotifyBroadcast(0, NTF_LOG_READ, &zero);
  CTabPageWnds* upper = Frame()->m_wndUpperTabs;
  upper->setCurrentIndex(upper->FindPage(Frame()->MapView()));
  Frame()->show();
  QApplication::processEvents();
  CMainAreaMapWnd* view = GetMainAreaMapWnd();
  QWidget* wnd = GetMainMapWnd();
  ASSERT_TRUE(view && wnd && view->HasPicture());
  const QRect client = view->ClientRect();
  const QRect area = view->MapArea();
  prjObjLib_S* prj = Mgr().GetPrjObjLib();
  const int m = 4;
  const QPoint spots[] = {
      {area.left() + m, area.center().y()}, {area.right() - m, area.center().y()},
      {area.center().x(), area.top() + m},  {area.center().x(), area.bottom() - m},
      {area.left() + m, area.top() + m},    {area.right() - m, area.top() + m},
      {area.left() + m, area.bottom() - m}, {area.right() - m, area.bottom() - m},
  };
  for (const QPoint& spot : spots)
    ASSERT_NE(NewPOI(name.c_str(), prj->lib, 0, 0, view->PixelToGeo(spot), GetPlaceMarkRootType(),
                     nullptr, 0),
              nullptr);
  const QString shown = QString::fromStdU16String(name);
  // Every run of the name's text the view draws lies inside its client area.
  const auto expectInside = [&](const std::string& where, int wanted) {
    SCOPED_TRACE(where);
    // The view draws its objects into its picture of the map area; they
    // are caught where they are drawn.
    sweep::TextCatcherDevice device(client.size());
    {
      QPainter p(&device);
      p.setClipRect(area);
      view->DrawObjects(p, area);
      view->DrawHoverObj(p, area);
    }
    int runs = 0;
    for (const sweep::DrawnText& t : device.Texts()) {
      if (t.text.trimmed().isEmpty() || !shown.contains(t.text.trimmed())) continue;
      ++runs;
      EXPECT_GE(t.box.left(), area.left() - 1.0) << t.text.toStdString();
      EXPECT_GE(t.box.top(), area.top() - 1.0) << t.text.toStdString();
      EXPECT_LE(t.box.right(), area.right() + 1.0) << t.text.toStdString();
      EXPECT_LE(t.box.bottom(), area.bottom() + 1.0) << t.text.toStdString();
    }
    EXPECT_GE(runs, wanted) << "labels drawn";
  };
  expectInside("place marks", int(std::size(spots)));
  if (table == "ja") {
    EXPECT_TRUE(
        wnd->grab().save(QString::fromStdString(testenv::ShotPath("mapeditor-labels-ja.png"))));
  }

  // The track's name beside the pointer, near each corner.
  for (const QPoint& corner :
       {area.topLeft() + QPoint(2, 2), area.topRight() + QPoint(-2, 2),
        area.bottomLeft() + QPoint(2, -2), area.bottomRight() + QPoint(-2, -2)}) {
    view->OnMouseMove(corner);
    view->SetHoverObj(trip, true);
    expectInside("hover at " + std::to_string(corner.x()) + "," + std::to_string(corner.y()),
                 int(std::size(spots)) + 1);
  }
  view->SetHoverObj(nullptr, false);
}

// English, the longest texts (German, Russian) and the tightest fit of the
// note (Japanese).
INSTANTIATE_TEST_SUITE_P(Languages, FrameFitTest,
                         ::testing::Values(FitLang{"en", kLangEnglish}, FitLang{"de", 0x407},
                                           FitLang{"ru", 0x419}, FitLang{"ja", 0x411}),
                         Name);

// The property lists beside the photo and the media item hold all their
// rows, in every language: each row lies inside the list's visible part,
// and nothing scrolls.
class PropertyListFitTest : public FrameFitTest {};

void ExpectRowsShown(QTableView* props, const char* what) {
  SCOPED_TRACE(what);
  QAbstractItemModel* model = props->model();
  ASSERT_GT(model->rowCount(), 0);
  const QRect seen = props->viewport()->rect();
  for (int r = 0; r < model->rowCount(); ++r) {
    const QRect row = props->visualRect(model->index(r, 0));
    EXPECT_TRUE(row.top() >= seen.top() && row.bottom() <= seen.bottom())
        << "row " << r << " at " << row.y() << "+" << row.height() << " in " << seen.height();
    // The title beside the row is as tall as the text it draws.
    const QString title = model->headerData(r, Qt::Vertical).toString();
    QTextLayout layout(title, props->verticalHeader()->font());
    layout.beginLayout();
    const QTextLine line = layout.createLine();
    layout.endLayout();
    EXPECT_GE(row.height(), line.height()) << title.toStdString();
  }
  EXPECT_FALSE(props->verticalScrollBar()->isVisible());
}

TEST_P(PropertyListFitTest, EveryRowShowsWithoutScrolling) {
  if (!photofix::HaveTools()) GTEST_SKIP() << "ImageMagick and exiftool are needed";
  ASSERT_NO_FATAL_FAILURE(AddPhotoAndMedia());
  Frame()->SelectLowerPage(kPagePhotoList);
  QApplication::processEvents();
  ExpectRowsShown(GetPhotoListPage()->PropGrid(), "photo properties");
  Frame()->SelectLowerPage(kPageMediaList);
  QApplication::processEvents();
  ExpectRowsShown(GetMediaListPage()->PropGrid(), "media properties");
  const std::string table = GetParam().table;
  if (table == "ja" || table == "de") {
    EXPECT_TRUE(GetMediaListPage()->grab().save(
        QString::fromStdString(testenv::ShotPath("medialist-" + table + ".png"))));
  }
}

std::vector<FitLang> AllLanguages() {
  std::vector<FitLang> out;
  for (const LangInfo_S& l : GetInterfaceLanguages()) out.push_back({l.table, l.id});
  return out;
}

INSTANTIATE_TEST_SUITE_P(Languages, PropertyListFitTest, ::testing::ValuesIn(AllLanguages()), Name);

}  // namespace
