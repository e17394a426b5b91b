// At the default window size nothing is cut, in English and in languages
// with long texts: each column of the track, photo and media grids is as wide
// as its widest text, the property lists' titles and dates read whole, the
// lower page titles fit their tabs, and the player's note over a file it
// cannot play lies whole inside the player, clear of its controls.
#include <gtest/gtest.h>

#include <QtGui/QAction>
#include <QtWebEngineCore/QWebEnginePage>
#include <QtWidgets/QApplication>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QStyle>
#include <QtWidgets/QTabBar>
#include <QtWidgets/QTableView>
#include <functional>
#include <memory>
#include <string>

#include "app/prod/appfixture.h"
#include "app/prod/frame/framecmds.h"
#include "app/prod/frame/mainframe.h"
#include "app/prod/joins/mediapagesjoin.h"
#include "app/prod/joins/photopagesjoin.h"
#include "app/prod/pages/tracklistdlg.h"
#include "common/pagejs.h"
#include "common/qtwait.h"
#include "common/testenv.h"
#include "logger/selecttrackdlg.h"
#include "photo/core/photofixture.h"
#include "photo/mediagrid.h"
#include "photo/medialistdlg.h"
#include "photo/mediaplayerctrl.h"
#include "photo/photogrid.h"
#include "photo/photolistdlg.h"
#include "photo/photopropgrid.h"
#include "settings/langstring.h"
#include "settings/options.h"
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
    app = std::make_unique<CrevAzudavaApp>();
    ASSERT_TRUE(app->InitInstance({QStringLiteral("ombrix")}));
    QApplication::processEvents();
  }
  void TearDown() override {
    AppTest::TearDown();
    SetDesiredLanguage(0);
  }
  CMainFrame* Frame() { return app->MainFrame(); }

  // A photo taken late in September (the longest month names) and a video
  // the player cannot play, added as the user adds them: From Files...
  void AddPhotoAndMedia() {
    const fs::path dir = testenv::MakeTempDir("fit");
    photofix::MakeJpeg(dir, "Harbour at dusk with boats.jpg", 64, 48,
                       {"-DateTimeOriginal=2024:09:30 23:59:58", "-Make=Ombrix"});
    testenv::WriteFile(dir / "Interview at the harbour.avi", std::string(4096, 'x'));
    answers.files.push_back(
        {Q(dir / "Harbour at dusk with boats.jpg"), Q(dir / "Interview at the harbour.avi")});
    Frame()->UpdateCommands();
    QAction* add = Frame()->Command(ID_ADD_MEDIA_FILES);
    ASSERT_NE(add, nullptr);
    ASSERT_TRUE(add->isEnabled());
    add->trigger();
    QApplication::processEvents();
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
         Frame()->UpdateCommands();
         Frame()->Command(ID_MERGE_TRACKS)->trigger();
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

// English, the longest texts (German, Russian) and the tightest fit of the
// note (Japanese).
INSTANTIATE_TEST_SUITE_P(Languages, FrameFitTest,
                         ::testing::Values(FitLang{"en", kLangEnglish}, FitLang{"de", 0x407},
                                           FitLang{"ru", 0x419}, FitLang{"ja", 0x411}),
                         Name);

}  // namespace
