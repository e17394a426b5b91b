// Every window the user reaches through the main window - its pages, the
// web map's button bar, the menus and the map's context menu, and the
// dialogs of the menu commands with each of their tabs - in each of the
// twelve languages at the default window size, with a project of long track
// names, a photo and a video; and after a switch of the language in Options,
// there and back. What is drawn is measured: no text shortened
// or cut by its label, button, header section, tab or cell, every tab of a
// bar in view, no English left where the language has its own word, and one
// access key per item within each menu.
#include <gtest/gtest.h>

#include <QtCore/QFile>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QRegularExpression>
#include <QtCore/QSet>
#include <QtCore/QTimer>
#include <QtGui/QAction>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QAbstractItemView>
#include <QtWidgets/QAbstractSpinBox>
#include <QtWidgets/QApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialog>
#include <QtWidgets/QDockWidget>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QTabBar>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QTableView>
#include <QtWidgets/QTextEdit>
#include <QtWidgets/QToolButton>
#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/prod/appfixture.h"
#include "app/prod/dialogs/destpropdlg.h"
#include "app/prod/dialogs/placemarkpropdlg.h"
#include "app/prod/drawntext.h"
#include "app/prod/frame/framesvc.h"
#include "app/prod/frame/mainframe.h"
#include "app/prod/framecommand.h"
#include "app/prod/joins/mapjoin.h"
#include "app/prod/langswitch.h"
#include "app/prod/pages/tracklistdlg.h"
#include "common/pagejs.h"
#include "common/qtwait.h"
#include "common/testenv.h"
#include "logger/core/loggershell.h"
#include "map/googlemapview.h"
#include "map/mainmapview.h"
#include "map/mapviewwnd.h"
#include "map/objinfoform.h"
#include "map/objpopupinfownd.h"
#include "map/webbrowser.h"
#include "photo/core/photofixture.h"
#include "settings/langstring.h"
#include "settings/notify.h"
#include "settings/numbertext.h"
#include "settings/options.h"
#include "settings/viewoptions.h"
#include "settings/zonetime.h"
#include "store/db/kdzobj.h"
#include "store/model/kdzattr.h"
#include "store/model/kdzmodel.h"
#include "store/project/prjmgr.h"
#include "utDM/filetime.h"
#include "widgets/dlgpos.h"

namespace {

namespace fs = std::filesystem;
using apptest::Mgr;
using apptest::Q;

// Words a language writes as English does (the same word, a name, a unit
// or an abbreviation), by the tables that write them so ("*": every one);
// any other English text in a translated window is a text left untranslated.
struct SameWord {
  const char* tables;
  const char* text;
};
constexpr SameWord kSameWords[] = {
    {"*", "OK"},
    {"*", "GPS"},
    {"*", "KMZ"},
    {"*", "Flickr"},
    {"*", "Google Map"},
    {"*", "Google Earth"},
    {"de es fr it ja ko nl pt_BR zh_CN zh_TW", "km/h"},
    {"de es pt_BR", "Normal"},
    {"de nl", "Track"},
    {"fr nl pt_BR", "pixels"},
    {"fr", "Date"},
    {"fr", "Options"},
    {"fr", "Photo"},
    {"fr pt_BR", "Latitude"},
    {"fr pt_BR", "Longitude"},
    {"es", "Color"},
    {"es", "General"},
    {"de fr nl", "Restaurants"},
    {"de nl", "Hotels"},
    {"de nl", "Route"},
    {"fr", "Destination"},
    {"pt_BR", "Latitude:"},
    {"pt_BR", "Longitude:"},
    {"pt_BR", "Altitude:"},
};

// English words the program writes into texts of its own (a version line,
// a time of day, a unit), which a translated window never shows, by the
// tables that have their own word ("*": every one but English).
struct EnglishWord {
  const char* tables;
  const char* word;
};
constexpr EnglishWord kEnglishWords[] = {
    // German writes "Version" as English does.
    {"es fr it ja ko nl pt_BR ru zh_CN zh_TW", "Version"},
    {"*", "AM"},
    {"*", "PM"},
    {"ru", "km"},
};

// Whether a list entry for tables (names apart, or "*") covers table.
bool ForTable(const char* table, const char* tables) {
  if (std::string(tables) == "*") return true;
  const QStringList names = QString::fromLatin1(tables).split(u' ');
  return names.contains(QString::fromLatin1(table));
}

// A text as the user reads it: without its access key marks.
QString Shown(QString text) {
  static const QRegularExpression bracketKey(QStringLiteral("\\s*\\(&[^&]\\)"));
  text.remove(bracketKey);
  text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
  text.remove(u'&');
  text.replace(u'\x01', u'&');
  return text.trimmed();
}

// The access key of a menu text: the character after a single "&".
QChar AccessKey(const QString& text) {
  for (qsizetype i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != u'&') continue;
    if (text[i + 1] == u'&') {
      ++i;
      continue;
    }
    return text[i + 1].toLower();
  }
  return {};
}

// Every text of the English table, as shown.
const QSet<QString>& EnglishTexts() {
  static const QSet<QString> texts = [] {
    QSet<QString> out;
    QFile file(QStringLiteral(":/strings/en.json"));
    if (!file.open(QIODevice::ReadOnly)) return out;
    const QJsonObject table = QJsonDocument::fromJson(file.readAll()).object();
    static const QRegularExpression letters(QStringLiteral("[A-Za-z].*[A-Za-z]"));
    for (auto it = table.begin(); it != table.end(); ++it) {
      const QString text = Shown(it.value().toString().section(u'\n', 0, 0));
      if (letters.match(text).hasMatch()) out.insert(text);
    }
    return out;
  }();
  return texts;
}

// Widgets whose text is the user's own typing or a list's current entry;
// their text may run past the box and scroll.
bool HoldsEditableText(QWidget* w) {
  if (qobject_cast<QLineEdit*>(w) || qobject_cast<QAbstractSpinBox*>(w) ||
      qobject_cast<QTextEdit*>(w) || qobject_cast<QPlainTextEdit*>(w))
    return true;
  auto* box = qobject_cast<QComboBox*>(w);
  return box && box->isEditable();
}

// A text run may reach a pixel past its clip (rounding of the advance); more
// is a cut the user sees.
constexpr double kSlack = 1.0;
// A line's box holds the font's whole ascent and descent, more than its
// glyphs take: a row a pixel or two lower than the box still shows them.
constexpr double kSlackY = 2.0;

class Sweep {
 public:
  explicit Sweep(const char* table) : m_table(table), m_english(std::string(table) == "en") {}

  void Fault(const std::string& where, const QString& what) {
    ADD_FAILURE() << "[" << m_table << "] " << where << ": " << what.toStdString();
  }

  // A text a user reads in the window: in a translated window it is not an
  // English text of the tables unless the language writes it so.
  void Read(const std::string& where, const QString& raw) {
    if (m_english) return;
    const QString text = Shown(raw);
    if (text.isEmpty() || !EnglishTexts().contains(text)) return;
    for (const SameWord& w : kSameWords)
      if (ForTable(m_table, w.tables) && text == QString::fromUtf8(w.text)) return;
    Fault(where, QStringLiteral("English text \"%1\"").arg(text));
  }

  // A drawn text holds none of the English words of the program's own
  // texts.
  void ReadWords(const std::string& where, const QString& text) {
    if (m_english) return;
    static const QRegularExpression word(QStringLiteral("[A-Za-z]+"));
    for (auto it = word.globalMatch(text); it.hasNext();) {
      const QString w = it.next().captured();
      for (const EnglishWord& e : kEnglishWords)
        if (w == QString::fromLatin1(e.word) && ForTable(m_table, e.tables))
          Fault(where, QStringLiteral("English word \"%1\" in \"%2\"").arg(w, text));
    }
  }

  // Every visible widget of a window.
  void CheckWindow(QWidget* top, const std::string& where) {
    QList<QWidget*> widgets = top->findChildren<QWidget*>();
    widgets.prepend(top);
    Read(where, top->windowTitle());
    for (QWidget* w : widgets) {
      if (!w->isVisible() || w->size().isEmpty()) continue;
      const std::string at = where + " / " + Describe(w);
      CheckDrawn(w, at);
      CheckOwnTexts(w, at);
      if (auto* bar = qobject_cast<QTabBar*>(w)) CheckTabBar(bar, at);
    }
  }

  // Each item of a menu has an access key of its own; the menu and its
  // sub-menus show their texts whole.
  void CheckMenu(QMenu* menu, const std::string& where) {
    QMap<QChar, QString> keys;
    for (QAction* a : menu->actions()) {
      if (a->isSeparator() || !a->isVisible()) continue;
      Read(where, a->text());
      const QChar key = AccessKey(a->text());
      if (key.isNull()) {
        Fault(where, QStringLiteral("no access key in \"%1\"").arg(a->text()));
      } else if (keys.contains(key)) {
        Fault(where, QStringLiteral("access key %1 of \"%2\" also in \"%3\"")
                         .arg(key, a->text(), keys.value(key)));
      } else {
        keys.insert(key, a->text());
      }
    }
    menu->popup(QPoint(10, 10));
    if (!testenv::WaitFor([&] { return menu->isVisible(); }))
      Fault(where, QStringLiteral("the menu did not open"));
    CheckWindow(menu, where);
    for (QAction* a : menu->actions())
      if (a->menu() && a->isVisible())
        CheckMenu(a->menu(), where + " > " + Shown(a->text()).toStdString());
    menu->hide();
  }

 private:
  static std::string Describe(QWidget* w) {
    std::string name = w->metaObject()->className();
    if (!w->objectName().isEmpty()) name += " " + w->objectName().toStdString();
    return name;
  }

  // What the widget draws: nothing shortened, nothing past what shows. An
  // item view's cells and sections are measured against their own boxes
  // (the view scrolls), every other text against the widget's visible part.
  void CheckDrawn(QWidget* w, const std::string& at) {
    if (HoldsEditableText(w)) return;
    QWidget* view = w->parentWidget();
    const bool cells = view && qobject_cast<QAbstractItemView*>(view) &&
                       static_cast<QAbstractItemView*>(view)->viewport() == w;
    const QRectF seen = cells ? QRectF(w->rect()) : QRectF(w->visibleRegion().boundingRect());
    for (const sweep::DrawnText& t : sweep::DrawnTexts(w)) {
      if (t.text.trimmed().isEmpty()) continue;
      ReadWords(at, t.text);
      if (t.text.contains(QChar(0x2026)))
        Fault(at, QStringLiteral("shortened to \"%1\"").arg(t.text));
      if (cells && !t.clipped) continue;
      QRectF clip = cells ? t.clip : (t.clip & seen);
      if (cells) {
        // A row or column at the edge of the view is scrolled, not cut.
        const QRectF all(w->rect());
        if (clip.left() <= all.left()) clip.setLeft(-1e6);
        if (clip.top() <= all.top()) clip.setTop(-1e6);
        if (clip.right() >= all.right()) clip.setRight(1e6);
        if (clip.bottom() >= all.bottom()) clip.setBottom(1e6);
      }
      const QRectF& box = t.box;
      if (box.left() < clip.left() - kSlack || box.right() > clip.right() + kSlack ||
          box.top() < clip.top() - kSlackY || box.bottom() > clip.bottom() + kSlackY)
        Fault(at, QStringLiteral("\"%1\" cut: drawn at %2,%3 %4x%5, shows in %6,%7 %8x%9")
                      .arg(t.text)
                      .arg(box.x(), 0, 'f', 0)
                      .arg(box.y(), 0, 'f', 0)
                      .arg(box.width(), 0, 'f', 0)
                      .arg(box.height(), 0, 'f', 0)
                      .arg(clip.x(), 0, 'f', 0)
                      .arg(clip.y(), 0, 'f', 0)
                      .arg(clip.width(), 0, 'f', 0)
                      .arg(clip.height(), 0, 'f', 0));
    }
  }

  // Texts the widget holds, for the language; and a wrapping label as tall
  // as its lines (the lines below its box are never drawn at all).
  void CheckOwnTexts(QWidget* w, const std::string& at) {
    if (auto* l = qobject_cast<QLabel*>(w)) {
      Read(at, l->text());
      if (l->wordWrap() && !l->text().isEmpty() && l->heightForWidth(l->width()) > l->height())
        Fault(at, QStringLiteral("\"%1\" needs %2 pixels of height, has %3")
                      .arg(l->text())
                      .arg(l->heightForWidth(l->width()))
                      .arg(l->height()));
    } else if (auto* b = qobject_cast<QAbstractButton*>(w)) {
      Read(at, b->text());
      Read(at, b->toolTip());
    } else if (auto* g = qobject_cast<QGroupBox*>(w)) {
      Read(at, g->title());
    } else if (auto* c = qobject_cast<QComboBox*>(w)) {
      for (int i = 0; i < c->count(); ++i) Read(at, c->itemText(i));
    } else if (auto* h = qobject_cast<QHeaderView*>(w)) {
      QAbstractItemModel* m = h->model();
      for (int i = 0; m && i < h->count(); ++i)
        if (!h->isSectionHidden(i)) Read(at, m->headerData(i, h->orientation()).toString());
    } else if (auto* v = qobject_cast<QAbstractItemView*>(w)) {
      // A dialog's list shows every column without scrolling sideways.
      if (qobject_cast<QDialog*>(w->window()) && v->horizontalScrollBar()->isVisible())
        Fault(at, QStringLiteral("needs a scroll bar to show all its columns"));
    }
  }

  // Every tab in the bar, each title whole in its tab, no scroll buttons.
  void CheckTabBar(QTabBar* bar, const std::string& at) {
    for (int i = 0; i < bar->count(); ++i) {
      const QString title = bar->tabText(i);
      Read(at, title);
      const QRect tab = bar->tabRect(i);
      if (tab.left() < 0 || tab.right() >= bar->width())
        Fault(at, QStringLiteral("tab \"%1\" lies outside the bar").arg(title));
      if (tab.width() < bar->fontMetrics().horizontalAdvance(Shown(title)))
        Fault(at, QStringLiteral("tab \"%1\" narrower than its title").arg(title));
    }
    for (auto* scroll : bar->findChildren<QToolButton*>())
      if (scroll->isVisible()) {
        Fault(at, QStringLiteral("scroll buttons hide tabs"));
        break;
      }
  }

  const char* m_table;
  bool m_english;
};

// The interface languages, or those of the tables named.
std::vector<LangInfo_S> Languages(std::initializer_list<const char*> tables = {}) {
  std::vector<LangInfo_S> out;
  for (const LangInfo_S& l : GetInterfaceLanguages())
    if (tables.size() == 0 || std::any_of(tables.begin(), tables.end(),
                                          [&](const char* t) { return std::string(t) == l.table; }))
      out.push_back(l);
  return out;
}

std::string Name(const ::testing::TestParamInfo<LangInfo_S>& info) {
  return info.param.table;
}

}  // namespace

void PrintTo(const LangInfo_S& lang, std::ostream* os) {
  *os << lang.table;
}

namespace {

class FrameSweepTest : public apptest::AppTest, public ::testing::WithParamInterface<LangInfo_S> {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    ASSERT_TRUE(SetDisplayLanguage(StartLanguage()));
    ASSERT_TRUE(Start());
  }
  void TearDown() override {
    AppTest::TearDown();
    SetDesiredLanguage(0);
  }
  // The language the program starts in.
  virtual LangId StartLanguage() const { return GetParam().id; }
  const char* Table() const { return GetParam().table; }

  // A photo and a video, added as the user adds them: From Files...
  void AddPhotoAndVideo() {
    const fs::path dir = testenv::MakeTempDir("sweep");
    photofix::MakeJpeg(dir, "Harbour at dusk with boats.jpg", 64, 48,
                       {"-DateTimeOriginal=2024:09:30 23:59:58", "-Make=Ombrix"});
    testenv::WriteFile(dir / "Interview at the harbour.avi", std::string(4096, 'x'));
    answers.files.push_back(
        {Q(dir / "Harbour at dusk with boats.jpg"), Q(dir / "Interview at the harbour.avi")});
    apptest::RunCommand(Frame(), ID_ADD_MEDIA_FILES);
  }

  // Runs a menu command and checks the dialog it opens, each of its tabs in
  // turn, before closing it. A command that opens no dialog fails.
  // extra runs last; as it is, the dialog is only handed to extra.
  void CheckDialogOf(int command, const std::string& where,
                     const std::function<void(QDialog*)>& extra = {}, bool asItIs = true) {
    SCOPED_TRACE(where);
    Frame()->UpdateCommands();
    QAction* action = Frame()->Command(command);
    ASSERT_NE(action, nullptr);
    ASSERT_TRUE(action->isEnabled()) << where;
    bool shown = false;
    auto* poll = new QTimer(qApp);
    QObject::connect(poll, &QTimer::timeout, [&, poll] {
      auto* dlg = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      if (!dlg || !dlg->isVisible()) return;
      poll->stop();
      poll->deleteLater();
      shown = true;
      const std::string name = where + " (" + dlg->metaObject()->className() + ")";
      if (asItIs) sweep.CheckWindow(dlg, name);
      for (QTabWidget* tabs : asItIs ? dlg->findChildren<QTabWidget*>() : QList<QTabWidget*>()) {
        for (int i = 1; i < tabs->count(); ++i) {
          tabs->setCurrentIndex(i);
          QApplication::processEvents();
          sweep.CheckWindow(dlg, name + " / " + Shown(tabs->tabText(i)).toStdString());
        }
      }
      if (extra) extra(dlg);
      dlg->reject();
    });
    poll->start(10);
    action->trigger();
    // A command without a dialog returns at once; one with a dialog returns
    // once it is closed.
    testenv::WaitFor([&] { return shown; }, 30000);
    if (!shown) {
      poll->stop();
      poll->deleteLater();
      ADD_FAILURE() << where << ": no dialog opened";
    }
  }

  // The web map's button bar: no button or check box text broken over two
  // lines, the bar inside the page, and on one line where the page has the
  // room of the default window in English.
  void CheckWebMapBar() {
    auto* web = dynamic_cast<CGoogleMapView*>(Frame()->UpperPage(kUpperWebMap));
    ASSERT_NE(web, nullptr);
    Frame()->m_wndUpperTabs->setCurrentIndex(Frame()->m_wndUpperTabs->FindPage(web));
    QWebEnginePage* page = web->Browser()->page();
    ASSERT_TRUE(testenv::WaitFor([&] {
      return testenv::Js(page, QStringLiteral("!!document.querySelector('.qmToolbar')")).toBool();
    })) << "no button bar";
    // Lines of a set of boxes: a box starting below the line so far starts
    // the next.
    const QVariantList bar =
        testenv::Js(
            page,
            QStringLiteral("(function(){function lines(rects){var n=0,bottom=-1e9;"
                           "rects=[].slice.call(rects).filter(function(r){return r.width>0;})"
                           ".sort(function(a,b){return a.top-b.top;});"
                           "rects.forEach(function(r){if(r.top>=bottom-1){++n;bottom=r.bottom;}"
                           "else bottom=Math.max(bottom,r.bottom);});return n;}"
                           "var b=document.querySelector('.qmToolbar'),broken=[],items=[];"
                           "[].slice.call(b.children).forEach(function(c){"
                           "var r=document.createRange();r.selectNodeContents(c);"
                           "if(lines(r.getClientRects())>1)broken.push(c.textContent.trim());"
                           "items.push(c.getBoundingClientRect());});"
                           "return [lines(items),broken.join('|'),b.getBoundingClientRect().right,"
                           "window.innerWidth,b.textContent];})()"))
            .toList();
    ASSERT_EQ(bar.size(), 5);
    const QString texts = bar[4].toString();
    if (!bar[1].toString().isEmpty())
      sweep.Fault("web map button bar",
                  QStringLiteral("broken over two lines: %1").arg(bar[1].toString()));
    if (bar[2].toDouble() > bar[3].toDouble())
      sweep.Fault("web map button bar", QStringLiteral("runs past the page: %1").arg(texts));
    if (std::string(Table()) == "en" && bar[0].toInt() != 1)
      sweep.Fault("web map button bar", QStringLiteral("wraps: %1").arg(texts));
  }

  // The pictures under docs/ of the windows where German and Japanese
  // texts are longest or tallest.
  void Shot(QWidget* w, const std::string& name) {
    const std::string table = Table();
    if (table != "de" && table != "ja") return;
    EXPECT_TRUE(
        w->grab().save(QString::fromStdString(testenv::ShotPath(name + "-" + table + ".png"))));
  }

  shelltest::FreshUser user;
  shelltest::ScriptedUser answers;
  Sweep sweep{GetParam().table};
};

TEST_P(FrameSweepTest, EveryWindowReadsWholeInItsLanguage) {
  if (!photofix::HaveTools()) GTEST_SKIP() << "ImageMagick and exiftool are needed";
  ASSERT_EQ(Frame()->size(), QSize(1024, 720));
  kdzLine_C* first =
      apptest::AddLongTrip(u"Ombrix Trail 10 Jun 2024 06:13 along the harbour wall", 0);
  apptest::AddLongTrip(u"Ombrix Trail 10 Jun 2024 09:13", 3);
  ASSERT_NO_FATAL_FAILURE(AddPhotoAndVideo());
  const std::string table = Table();

  // The main window with each lower page, the web map above; then the map
  // editor above.
  auto* tracks = dynamic_cast<CTrackListDlg*>(Frame()->LowerPage(kPageTrackList));
  ASSERT_NE(tracks, nullptr);
  QTabWidget* lower = Frame()->m_wndLowerTabs;
  for (int i = 0; i < lower->count(); ++i) {
    Frame()->SelectLowerPage(i);
    QApplication::processEvents();
    if (i == kPageTrackList) {
      tracks->Reload(true);
      tracks->ShowTrack(first);
      QApplication::processEvents();
      Shot(tracks, "tracklist");
    }
    sweep.CheckWindow(Frame(), "main window / " + Shown(lower->tabText(i)).toStdString());
  }
  ASSERT_NO_FATAL_FAILURE(CheckWebMapBar());
  CTabPageWnds* upper = Frame()->m_wndUpperTabs;
  const int editor = upper->FindPage(Frame()->MapView());
  ASSERT_GE(editor, 0);
  upper->setCurrentIndex(editor);
  QApplication::processEvents();
  sweep.CheckWindow(Frame(), "main window / " + Shown(upper->tabText(editor)).toStdString());

  // The menu bar's titles and every menu; the bars' menu; the map's
  // context menu.
  QMenuBar* menus = Frame()->menuBar();
  {
    QMap<QChar, QString> keys;
    for (QAction* a : menus->actions()) {
      const QChar key = AccessKey(a->text());
      if (key.isNull() || keys.contains(key))
        sweep.Fault("menu bar", QStringLiteral("access key of \"%1\"").arg(a->text()));
      keys.insert(key, a->text());
      if (a->menu()) sweep.CheckMenu(a->menu(), Shown(a->text()).toStdString());
    }
  }
  std::unique_ptr<QMenu> bars(Frame()->createPopupMenu());
  bars->popup(QPoint(10, 10));
  ASSERT_TRUE(testenv::WaitFor([&] { return bars->isVisible(); }));
  sweep.CheckWindow(bars.get(), "bars menu");
  bars->hide();
  auto* mapView = qobject_cast<CMapViewWnd*>(Frame()->MapView());
  ASSERT_NE(mapView, nullptr);
  std::unique_ptr<QMenu> context(mapView->MakeContextMenu(QPoint(5, 5)));
  sweep.CheckMenu(context.get(), "map context menu");

  // The dialogs of the menu commands.
  CheckDialogOf(ID_OPTIONS, "Options", [&](QDialog* dlg) { Shot(dlg, "dlg-options"); });
  CheckDialogOf(ID_MERGE_TRACKS, "Merge Tracks", [&](QDialog* dlg) { Shot(dlg, "selecttrack"); });
  CheckDialogOf(ID_EXPORT_TRACKS, "Export Tracks");
  CheckDialogOf(ID_SHIFT_TIME, "Shift Photo/Media Time");
  CheckDialogOf(ID_PROJECT_MANAGER, "Project Manager");
  CheckDialogOf(ID_ICON_MANAGER, "Icon Manager");
  CheckDialogOf(ID_CONFIG_GPS, "Config GPS");
  CheckDialogOf(ID_UPLOAD_FLICKR, "Upload Photos to Flickr");
  CheckDialogOf(ID_ADD_MEDIA_FOLDER, "Add Photos/Media From Folder");
  CheckDialogOf(ID_APP_ABOUT, "About");
}

// The windows no menu command opens: the Read Log hint, the place mark and
// destination dialogs of a new place mark (with its default name and
// categories), the Track Editor's information balloon of a place mark and
// of a track, and the web map's pop-up with its time.
TEST_P(FrameSweepTest, WindowsOutsideTheMenusReadInTheirLanguage) {
  kdzLine_C* trip = apptest::AddLoggedTrack(u"Ombrix Trail 1 May 2008 10:00", 8.0, 0);
  ASSERT_NE(trip, nullptr);

  // The hint before Read Log, with its buttons; its countdown ends it should
  // the check never run.
  {
    bool shown = false;
    auto* poll = new QTimer(qApp);
    QObject::connect(poll, &QTimer::timeout, [&, poll] {
      for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QDialog*>(w);
        if (!box || !box->isVisible() || box->objectName() != QStringLiteral("XMessageBox"))
          continue;
        poll->stop();
        poll->deleteLater();
        shown = true;
        sweep.CheckWindow(box, "Read Log hint");
        box->reject();
        return;
      }
    });
    poll->start(10);
    GetLoggerShell().ShowHint(Lang(125), Lang(168), 20, u"sweep", 1);
    if (!shown) {
      poll->stop();
      poll->deleteLater();
    }
    EXPECT_TRUE(shown);
  }

  // Add New POI on the Track Editor: the dialog and the name it proposes.
  int zero = 0;
  NotifyBroadcast(0, NTF_LOG_READ, &zero);
  CTabPageWnds* upper = Frame()->m_wndUpperTabs;
  upper->setCurrentIndex(upper->FindPage(Frame()->MapView()));
  QApplication::processEvents();
  CMainAreaMapWnd* view = GetMainAreaMapWnd();
  ASSERT_NE(view, nullptr);
  const QPoint at = view->MapArea().center() + QPoint(0, 60);
  Frame()->UpdateCommands();
  ASSERT_TRUE(Frame()->Command(ID_ADD_POI)->isEnabled());
  Frame()->Command(ID_ADD_POI)->trigger();
  bool shown = false;
  apptest::WhenShown<CPlacemarkPropDlg>(
      [&](CPlacemarkPropDlg* dlg) {
        sweep.CheckWindow(dlg, "new place mark");
        sweep.Read("new place mark / name", dlg->NameEdit()->text());
        dlg->accept();
      },
      &shown);
  view->OnLButtonDown(at);
  view->OnLButtonUp(at, MapKeys_S());
  ASSERT_TRUE(shown);
  auto* poi = static_cast<kdzPOI_C*>(view->GetFirstSelected());
  ASSERT_NE(poi, nullptr);

  // The balloon of the place mark, then of the track: every text of its
  // page.
  AppViewOptions_S::g_GetViewOptions().m_bShowPOIInfoTip = 1;
  view->ObjPopup().m_workArea = [](QPoint) { return QRect(-5000, -5000, 10000, 10000); };
  const auto readBalloon = [&](const std::string& where) {
    ASSERT_TRUE(view->IsObjInfoShown()) << where;
    QWebEnginePage* page = view->ObjPopup().Form().m_wndBrowser.page();
    QVariantList texts;
    ASSERT_TRUE(testenv::WaitFor([&] {
      texts =
          testenv::Js(page,
                      QStringLiteral("(function(){var out=[];document.querySelectorAll('body *')"
                                     ".forEach(function(e){if(!e.children.length&&e.textContent)"
                                     "out.push(e.textContent);});return out;})()"),
                      20000, QWebEngineScript::ApplicationWorld)
              .toList();
      return !texts.isEmpty();
    })) << where
        << ": no page";
    for (const QVariant& t : texts) sweep.Read(where, t.toString());
  };
  view->OnLButtonDown(at);
  view->OnLButtonUp(at, MapKeys_S());
  readBalloon("place mark balloon");
  HideMapPopups();
  // A track's balloon points at the pointer.
  view->OnMouseMove(view->MapArea().center());
  view->SelectObj(trip, MapKeys_S(), true);
  if (!view->IsObjInfoShown()) view->ShowObjInfo();
  readBalloon("track balloon");
  HideMapPopups();
  AppViewOptions_S::g_GetViewOptions().m_bShowPOIInfoTip = 0;

  // The web map's own add of a destination: its dialog, name and
  // categories.
  auto* web = dynamic_cast<CGoogleMapView*>(Frame()->UpperPage(kUpperWebMap));
  ASSERT_NE(web, nullptr);
  shown = false;
  apptest::WhenShown<CDestinationProgDlg>(
      [&](CDestinationProgDlg* dlg) {
        sweep.CheckWindow(dlg, "new destination");
        sweep.Read("new destination / name", dlg->NameEdit()->text());
        dlg->reject();
      },
      &shown);
  bool cancel = false;
  web->OnPageCommand(u"cmd:UserAddDest:48.25:11.6", cancel);
  // The page's command runs once its navigation is over.
  EXPECT_TRUE(testenv::WaitFor([&] { return shown; }, 30000));

  // The web map's pop-up of a place mark with a time: the time as every
  // window shows it.
  const uint64_t when = 133624736000000000ull;  // 2024-06-10 06:13:20 UTC
  ASSERT_TRUE(SetPropInt(poi, u"t1", int32_t(when >> 32)));
  ASSERT_TRUE(SetPropInt(poi, u"t2", int32_t(uint32_t(when))));
  upper->setCurrentIndex(upper->FindPage(web));
  web->RebuildPage(true);
  QWebEnginePage* page = web->Browser()->page();
  const QString id = QString::number(ObjId(poi));
  // The page written now, not the one it replaces: the view says when its
  // own page has loaded.
  ASSERT_TRUE(testenv::WaitFor(
      [&] {
        return !web->IsMapPageLoading() &&
               testenv::Js(page,
                           QStringLiteral("!!(window.qm && qm.loaded && qm.markers[%1])").arg(id))
                   .toBool();
      },
      30000))
      << "no marker";
  const QString time =
      testenv::Js(page,
                  QStringLiteral("qm.markers[%1].marker.openPopup();"
                                 "var t=document.querySelector('.leaflet-popup .qmPopupTime');"
                                 "t?t.textContent:''")
                      .arg(id))
          .toString();
  EXPECT_EQ(time, FormatDispTime(when));
  sweep.ReadWords("web map pop-up", time);

  // The coordinate box under the map: the pointer's position with the
  // decimal sign every other window shows numbers with.
  const QString lat = ShownNumber(48.1349337, 8), lon = ShownNumber(11.45050049, 8);
  QString box;
  EXPECT_TRUE(testenv::WaitFor([&] {
    box = testenv::Js(page, QStringLiteral("qm.map.fire('mousemove', {latlng: "
                                           "L.latLng(48.1349337, 11.45050049)});"
                                           "qm.status ? qm.status.textContent : ''"))
              .toString();
    return box.contains(lat) && box.contains(lon);
  })) << box.toStdString()
      << " lacks " << lat.toStdString() << " and " << lon.toStdString();
  sweep.ReadWords("web map coordinate box", box);
}

INSTANTIATE_TEST_SUITE_P(Languages, FrameSweepTest, ::testing::ValuesIn(Languages()), Name);

// The Track Editor made narrow (about 360 px, a window at the side of the
// screen): the block of the track point under the pointer, with the track's
// long name and the point's time, speed and altitude, reads whole inside the
// view, and so does the main window.
class NarrowEditorSweepTest : public FrameSweepTest {};

TEST_P(NarrowEditorSweepTest, TheTrackPointBlockReadsWholeInANarrowTrackEditor) {
  kdzLine_C* trip =
      apptest::AddLoggedTrack(u"Ombrix Trail 10 Jun 2024 06:13 along the harbour wall", 8.0, 0);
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
  wnd->resize(360, wnd->height());
  const QRect area = view->MapArea();
  ASSERT_LE(area.width(), 360);

  // A point of the track, brought into view as a click on the charts
  // brings it, then under the pointer.
  kdzWayPoint_C* wp = trip->GetFirstWayPoint()->GetNext(-1)->GetNext(-1);
  ASSERT_NE(wp, nullptr);
  const GeoPt_S pos = wp->GetPos();
  NtfPosition_S at{wp, pos.x, pos.y};
  NotifyBroadcast(0, NTF_POSITION, &at);
  const QPoint px = view->GeoToPixel(pos);
  ASSERT_TRUE(area.contains(px));
  view->OnMouseMove(px);
  ASSERT_NE(view->GetHoverObj(), nullptr);
  ASSERT_EQ(view->GetHoverObj()->uType, OBJ_WP);

  sweep::TextCatcherDevice device(view->ClientRect().size());
  {
    QPainter p(&device);
    p.setClipRect(area);
    view->DrawObjects(p, area);
    view->DrawHoverObj(p, area);
  }
  QString drawn;
  for (const sweep::DrawnText& t : device.Texts()) {
    if (t.text.trimmed().isEmpty()) continue;
    drawn += t.text + u'\n';
    sweep.ReadWords("narrow Track Editor", t.text);
    if (t.box.left() < area.left() - kSlack || t.box.right() > area.right() + kSlack)
      sweep.Fault("narrow Track Editor",
                  QStringLiteral("\"%1\" cut: drawn from %2 to %3, the view from %4 to %5")
                      .arg(t.text)
                      .arg(t.box.left(), 0, 'f', 0)
                      .arg(t.box.right(), 0, 'f', 0)
                      .arg(area.left())
                      .arg(area.right()));
  }
  // The block shows the speed and altitude of the point, its lines broken
  // where they are wider than the view.
  static const QRegularExpression blanks(QStringLiteral("\\s+"));
  const QString joined = QString(drawn).remove(blanks);
  for (uint32_t label : {291u, 243u})
    EXPECT_TRUE(joined.contains(Lang(label).remove(blanks))) << drawn.toStdString();
  if (std::string(Table()) == "ru") {
    EXPECT_TRUE(
        wnd->grab().save(QString::fromStdString(testenv::ShotPath("mapeditor-narrow-ru.png"))));
  }
}

INSTANTIATE_TEST_SUITE_P(Languages, NarrowEditorSweepTest,
                         ::testing::ValuesIn(Languages({"en", "de", "ru", "ja"})), Name);

// A new user starts in English, with a project of tracks, a photo and a
// video, and picks a language in Options: the dialog and the main window
// take the new texts, whole and with room for them.
class LanguageSwitchSweepTest : public FrameSweepTest {
 protected:
  LangId StartLanguage() const override { return kLangEnglish; }
};

TEST_P(LanguageSwitchSweepTest, NewTextsFitTheOpenWindows) {
  if (!photofix::HaveTools()) GTEST_SKIP() << "ImageMagick and exiftool are needed";
  ASSERT_EQ(Frame()->size(), QSize(1024, 720));
  kdzLine_C* first =
      apptest::AddLongTrip(u"Ombrix Trail 10 Jun 2024 06:13 along the harbour wall", 0);
  ASSERT_NO_FATAL_FAILURE(AddPhotoAndVideo());
  auto* tracks = dynamic_cast<CTrackListDlg*>(Frame()->LowerPage(kPageTrackList));
  ASSERT_NE(tracks, nullptr);
  tracks->Reload(true);
  tracks->ShowTrack(first);
  CheckDialogOf(
      ID_OPTIONS, "Options",
      [&](QDialog* dlg) {
        auto* box = dlg->findChild<QComboBox*>(QStringLiteral("DisplayLanguage"));
        ASSERT_NE(box, nullptr);
        const int row = box->findData(int(GetParam().id));
        ASSERT_GE(row, 0);
        box->setCurrentIndex(row);
        QApplication::processEvents();
        sweep.CheckWindow(dlg, "Options after the switch");
      },
      false);
  // The pointer over the web map writes its position into the status bar.
  auto* web = dynamic_cast<CGoogleMapView*>(Frame()->UpperPage(kUpperWebMap));
  ASSERT_NE(web, nullptr);
  bool cancel = false;
  web->OnPageCommand(u"cmd:mapMouseMove:48.25:11.6", cancel);
  for (int i = 0; i < Frame()->m_wndLowerTabs->count(); ++i) {
    Frame()->SelectLowerPage(i);
    QApplication::processEvents();
    sweep.CheckWindow(Frame(), "main window after the switch / " +
                                   Shown(Frame()->m_wndLowerTabs->tabText(i)).toStdString());
  }
}

std::vector<LangInfo_S> Translations() {
  std::vector<LangInfo_S> out;
  for (const LangInfo_S& l : GetInterfaceLanguages())
    if (l.id != kLangEnglish) out.push_back(l);
  return out;
}

INSTANTIATE_TEST_SUITE_P(Languages, LanguageSwitchSweepTest, ::testing::ValuesIn(Translations()),
                         Name);

// A user who switched to a language of longer texts switches back to
// English, and on to Japanese and German: every window is laid out for the
// language at once, as a start in it lays it out - the lower tabs' dock as
// wide as its page titles, the Track Editor and the web map with the rest,
// the columns of the track, photo and media lists as wide as their texts -
// and back in English as at the start, reading whole.
class SwitchBackSweepTest : public LanguageSwitchSweepTest {
 protected:
  struct Widths {
    int dock, upper, editor;
    std::vector<int> columns;  // of the track, photo and media lists
  };
  Widths Measure() {
    QApplication::processEvents();
    QWidget* editor = Frame()->MapView();
    Widths w{Frame()->TabBar()->width(),
             Frame()->m_wndUpperTabs->width(),
             editor ? editor->width() : -1,
             {}};
    for (int page : {kPageTrackList, kPagePhotoList, kPageMediaList}) {
      Frame()->SelectLowerPage(page);
      QApplication::processEvents();
      const auto* grid = Frame()->LowerPage(page)->findChild<QTableView*>();
      for (int c = 0; grid && c < grid->model()->columnCount(); ++c)
        w.columns.push_back(grid->columnWidth(c));
    }
    Frame()->SelectLowerPage(kPageTrackList);
    return w;
  }
};

TEST_P(SwitchBackSweepTest, EnglishAgainIsLaidOutAsAtAStartInEnglish) {
  if (!photofix::HaveTools()) GTEST_SKIP() << "ImageMagick and exiftool are needed";
  ASSERT_EQ(Frame()->size(), QSize(1024, 720));
  apptest::AddLongTrip(u"Ombrix Trail 10 Jun 2024 06:13 along the harbour wall", 0);
  ASSERT_NO_FATAL_FAILURE(AddPhotoAndVideo());
  dynamic_cast<CTrackListDlg*>(Frame()->LowerPage(kPageTrackList))->Reload(true);
  CTabPageWnds* upper = Frame()->m_wndUpperTabs;
  upper->setCurrentIndex(upper->FindPage(Frame()->MapView()));
  const Widths english = Measure();
  ASSERT_EQ(english.columns.size(), 14u);
  const LangId walk[] = {GetParam().id, kLangEnglish, 0x411, 0x407, kLangEnglish};
  for (const LangId lang : walk) {
    SCOPED_TRACE(lang);
    ASSERT_NO_FATAL_FAILURE(apptest::SwitchLanguage(Frame(), lang));
    const Widths now = Measure();
    EXPECT_EQ(now.dock, Frame()->LowerTabsWidth());
    EXPECT_EQ(now.upper + now.dock, english.upper + english.dock);
    if (lang == GetParam().id) {
      EXPECT_GT(now.dock, english.dock) << "the titles of " << Table() << " took no more room";
    }
    if (lang != kLangEnglish) continue;
    EXPECT_EQ(now.dock, english.dock);
    EXPECT_EQ(now.upper, english.upper);
    EXPECT_EQ(now.editor, english.editor);
    EXPECT_EQ(now.columns, english.columns);
  }
  Sweep inEnglish("en");
  for (int i = 0; i < Frame()->m_wndLowerTabs->count(); ++i) {
    Frame()->SelectLowerPage(i);
    QApplication::processEvents();
    inEnglish.CheckWindow(Frame(), "main window back in English / " +
                                       Shown(Frame()->m_wndLowerTabs->tabText(i)).toStdString());
  }
}

INSTANTIATE_TEST_SUITE_P(Languages, SwitchBackSweepTest, ::testing::ValuesIn(Languages({"ru"})),
                         Name);

// A place of the dialogs kept from a language with shorter texts (or a user
// who made them small) still leaves every text of this one whole.
class SavedPlaceSweepTest : public FrameSweepTest {};

TEST_P(SavedPlaceSweepTest, DialogsKeptSmallShowTheirTextsWhole) {
  // Options made as small as it goes; Select Track as it first opens in
  // English.
  const struct {
    const char* dlgClass;
    QRect place;
  } kept[] = {{"COptionsDlg", QRect(40, 40, 200, 120)},
              {"CSelectTrackDlg", QRect(40, 40, 600, 320)}};
  for (const auto& k : kept) {
    QWidget was;
    was.setGeometry(k.place);
    ASSERT_TRUE(SaveDlgPosition(&was, QString::fromLatin1(k.dlgClass)));
  }
  apptest::AddLongTrip(u"Ombrix Trail 10 Jun 2024 06:13 along the harbour wall", 0);
  apptest::AddLongTrip(u"Ombrix Trail 10 Jun 2024 09:13", 3);
  CheckDialogOf(ID_OPTIONS, "Options");
  CheckDialogOf(ID_MERGE_TRACKS, "Merge Tracks");
}

INSTANTIATE_TEST_SUITE_P(Languages, SavedPlaceSweepTest,
                         ::testing::ValuesIn(Languages({"en", "de", "ja"})), Name);

}  // namespace
