// The interface language of the running program: relabelling at once, and a
// start in each of the twelve languages.
#include <gtest/gtest.h>

#include <QtGui/QAction>
#include <QtGui/QPainter>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDockWidget>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTabBar>
#include <QtWidgets/QToolBar>
#include <QtWidgets/QToolButton>
#include <map>
#include <memory>

#include "app/prod/app.h"
#include "app/prod/appfixture.h"
#include "app/prod/dialogs/aboutdlg.h"
#include "app/prod/dialogs/optionsdlg.h"
#include "app/prod/dialogs/prjmgrdlg.h"
#include "app/prod/dialogs/renamedlg.h"
#include "app/prod/dialogs/xfolderdlg.h"
#include "app/prod/frame/mainframe.h"
#include "app/prod/langswitch.h"
#include "app/prod/qtapp.h"
#include "app/prod/shelltest.h"
#include "common/testenv.h"
#include "settings/langstring.h"
#include "settings/options.h"
#include "store/project/prjmgr.h"

namespace {

class LanguageTest : public apptest::AppTest {
 protected:
  void TearDown() override {
    AppTest::TearDown();
    SetDesiredLanguage(0);
  }
  void Switch(LangId lang) { apptest::SwitchLanguage(Frame(), lang); }

  shelltest::FreshUser user;
  shelltest::ScriptedUser answers;
};

// Every text of the frame a language change must reach, by where it shows.
std::map<QString, QString> FrameTexts(CMainFrame* frame) {
  std::map<QString, QString> out;
  const QList<QAction*> titles = frame->menuBar()->actions();
  for (int i = 0; i < titles.size(); ++i) out[QStringLiteral("menu %1").arg(i)] = titles[i]->text();
  // The bar's menus and their sub-menus (not the bar's own overflow pop-up).
  QList<QMenu*> menus;
  for (QAction* a : titles)
    if (a->menu()) menus << a->menu();
  for (int m = 0; m < menus.size(); ++m)
    for (QAction* a : menus[m]->actions())
      if (a->menu()) menus << a->menu();
  for (int m = 0; m < menus.size(); ++m) {
    out[QStringLiteral("menu title %1").arg(m)] = menus[m]->title();
    const QList<QAction*> items = menus[m]->actions();
    for (int i = 0; i < items.size(); ++i)
      if (!items[i]->isSeparator() && !items[i]->menu())
        out[QStringLiteral("item %1/%2 %3").arg(m).arg(i).arg(items[i]->objectName())] =
            items[i]->text();
  }
  auto* bar = frame->findChild<QToolBar*>(QStringLiteral("MainToolBar"));
  for (QAction* a : bar->actions())
    if (!a->isSeparator() && !bar->widgetForAction(a)->inherits("QLabel") &&
        !bar->widgetForAction(a)->inherits("QComboBox"))
      out[QStringLiteral("tip ") + a->objectName()] = a->toolTip();
  out[QStringLiteral("time zone label")] = frame->TimeZoneLabel()->text();
  for (int i = 0; i < frame->m_wndUpperTabs->count(); ++i)
    out[QStringLiteral("upper tab %1").arg(i)] = frame->m_wndUpperTabs->tabText(i);
  for (int i = 0; i < frame->m_wndLowerTabs->count(); ++i)
    out[QStringLiteral("lower tab %1").arg(i)] = frame->m_wndLowerTabs->tabText(i);
  out[QStringLiteral("idle text")] = frame->findChild<QLabel*>(QStringLiteral("pane0"))->text();
  // The bars' pop-up menu names the menu bar, the toolbar and "Wnd Tabs".
  const std::unique_ptr<QMenu> bars(frame->createPopupMenu());
  const QList<QAction*> barItems = bars->actions();
  for (int i = 0; i < barItems.size(); ++i)
    if (!barItems[i]->isSeparator())
      out[QStringLiteral("bars pop-up %1").arg(i)] = barItems[i]->text();
  return out;
}

TEST_F(LanguageTest, SwitchingToRussianInOptionsRelabelsTheFrameAndBackRestoresEnglish) {
  ASSERT_TRUE(SetDisplayLanguage(kLangEnglish));
  ASSERT_TRUE(Start());
  const auto english = FrameTexts(Frame());
  ASSERT_GT(english.size(), 40u);

  ASSERT_NO_FATAL_FAILURE(Switch(0x419));
  const auto russian = FrameTexts(Frame());
  ASSERT_EQ(russian.size(), english.size());
  for (const auto& [where, text] : english) {
    SCOPED_TRACE(where.toStdString());
    ASSERT_TRUE(russian.count(where));
    EXPECT_FALSE(russian.at(where).isEmpty());
    EXPECT_NE(russian.at(where), text);
  }
  EXPECT_EQ(Frame()->menuBar()->actions().first()->text(), Lang(42000));
  EXPECT_EQ(Frame()->TimeZoneLabel()->text(), Lang(115));
  EXPECT_EQ(Frame()->m_wndUpperTabs->tabText(0), Lang(133));
  EXPECT_EQ(Frame()->m_wndLowerTabs->tabText(kPageTrackList), Lang(245));
  EXPECT_EQ(Frame()->findChild<QLabel*>(QStringLiteral("pane0"))->text(), Lang(57345));
  // A toolbar twin shows its menu command's text without mnemonic and dots.
  QAction* readLogButton = Frame()->Command(ID_READ_LOG_TOOLBAR);
  EXPECT_EQ(readLogButton->toolTip(), QStringLiteral("Прочитать журнал"));
  EXPECT_EQ(readLogButton->property(kTwinOfProperty).toInt(), int(ID_READ_LOG));

  ASSERT_NO_FATAL_FAILURE(Switch(kLangEnglish));
  EXPECT_EQ(FrameTexts(Frame()), english);
  EXPECT_EQ(readLogButton->toolTip(), QStringLiteral("Read Log"));
}

// Every text a person reads in one window (not in the dialogs it owns):
// labels, buttons, group boxes, tab and header titles, the items of choice
// boxes, tool tips, menu titles and actions. Names and numbers, the boxes
// that list time zones, languages as they stand and account names, and the
// developer's test key read the same in every language and are left out.
std::map<QString, QString> ReadableTexts(QWidget* window) {
  static const QStringList valueBoxes = {
      QStringLiteral("DispTimeZoneBox"), QStringLiteral("PhotoTimeZone"),
      QStringLiteral("DisplayLanguage"), QStringLiteral("FlickrAccount")};
  std::map<QString, QString> out;
  auto add = [&out](const QString& where, const QString& text) {
    for (QChar c : text)
      if (c.isLetter()) {
        out[where] = text;
        return;
      }
  };
  int n = 0;
  for (QObject* o : window->findChildren<QObject*>()) {
    const QString where = QStringLiteral("%1 %2 #%3")
                              .arg(QString::fromLatin1(o->metaObject()->className()))
                              .arg(o->objectName())
                              .arg(++n);
    auto* w = qobject_cast<QWidget*>(o);
    if (w && w->window() != window) continue;
    if (auto* a = qobject_cast<QAction*>(o)) {
      if (a->data().toInt() == ID_TEST_MENU) continue;
      add(where, a->text());
      add(where + QStringLiteral(" tip"), a->toolTip());
      continue;
    }
    if (!w) continue;
    add(where + QStringLiteral(" tip"), w->toolTip());
    if (auto* l = qobject_cast<QLabel*>(w)) add(where, l->text());
    if (auto* b = qobject_cast<QAbstractButton*>(w)) add(where, b->text());
    if (auto* g = qobject_cast<QGroupBox*>(w)) add(where, g->title());
    if (auto* m = qobject_cast<QMenu*>(w)) add(where, m->title());
    if (auto* d = qobject_cast<QDockWidget*>(w)) add(where, d->windowTitle());
    if (auto* t = qobject_cast<QTabWidget*>(w))
      for (int i = 0; i < t->count(); ++i) add(where + QString::number(i), t->tabText(i));
    if (auto* c = qobject_cast<QComboBox*>(w); c && !valueBoxes.contains(c->objectName()))
      for (int i = 0; i < c->count(); ++i) add(where + QString::number(i), c->itemText(i));
    if (auto* h = qobject_cast<QHeaderView*>(w); h && h->model())
      for (int i = 0; i < h->count(); ++i)
        add(where + QString::number(i), h->model()->headerData(i, h->orientation()).toString());
  }
  // The frame's caption is the project's name.
  if (qobject_cast<QDialog*>(window)) add(QStringLiteral("caption"), window->windowTitle());
  return out;
}

// The texts of reading a that reading b does not show as they were. (A
// field that was empty may show its label after a relabelling: the track
// list's time label says "Time:" until a track is replayed.)
std::vector<std::string> Differences(const std::map<QString, QString>& a,
                                     const std::map<QString, QString>& b) {
  std::vector<std::string> out;
  for (const auto& [where, text] : a) {
    auto it = b.find(where);
    if (it == b.end() || it->second != text)
      out.push_back(where.toStdString() + ": \"" + text.toStdString() + "\" / \"" +
                    (it == b.end() ? std::string("(gone)") : it->second.toStdString()) + "\"");
  }
  return out;
}

// A language switch reaches every window open at the time: the frame with
// its pages (including those not selected), and the Options dialog the
// switch is made in.
TEST_F(LanguageTest, ASwitchRelabelsEveryPageOfTheFrameAndTheOptionsDialogItself) {
  ASSERT_TRUE(SetDisplayLanguage(kLangEnglish));
  ASSERT_TRUE(Start());
  Frame()->show();
  COptionsDlg dlg(Frame());
  dlg.show();
  QApplication::processEvents();
  const auto frameEnglish = ReadableTexts(Frame());
  const auto optionsEnglish = ReadableTexts(&dlg);
  ASSERT_GT(frameEnglish.size(), 100u);
  ASSERT_GT(optionsEnglish.size(), 25u);

  const auto langs = GetInterfaceLanguages();
  auto row = [&langs](LangId id) {
    for (size_t i = 0; i < langs.size(); ++i)
      if (langs[i].id == id) return static_cast<int>(i);
    return -1;
  };
  dlg.LanguageBox()->setCurrentIndex(row(0x419));
  QApplication::processEvents();
  for (auto [window, english] : {std::pair{static_cast<QWidget*>(Frame()), &frameEnglish},
                                 std::pair{static_cast<QWidget*>(&dlg), &optionsEnglish}}) {
    const auto russian = ReadableTexts(window);
    for (const auto& [where, text] : *english) {
      SCOPED_TRACE(where.toStdString() + " \"" + text.toStdString() + "\"");
      auto it = russian.find(where);
      ASSERT_NE(it, russian.end());
      EXPECT_NE(it->second, text);
    }
  }

  dlg.LanguageBox()->setCurrentIndex(row(kLangEnglish));
  QApplication::processEvents();
  EXPECT_EQ(Differences(frameEnglish, ReadableTexts(Frame())), std::vector<std::string>{});
  EXPECT_EQ(Differences(optionsEnglish, ReadableTexts(&dlg)), std::vector<std::string>{});
  dlg.CancelButton()->click();
}

struct TipCase {
  const char* menuText;
  const char* tip;
};

TEST(ToolTipText, DropsMnemonicsAndDots) {
  const TipCase cases[] = {
      {"&Read Log...", "Read Log"},        {"Export &Track(s)...", "Export Track(s)"},
      {"Zoom to &100%", "Zoom to 100%"},   {"ログの読み込み(&R)...", "ログの読み込み"},
      {"导出为 KMZ(&E)...", "导出为 KMZ"}, {"Test Menu", "Test Menu"}};
  for (const TipCase& c : cases)
    EXPECT_EQ(ToolTipText(QString::fromUtf8(c.menuText)), QString::fromUtf8(c.tip)) << c.menuText;
}

// Texts a person reads in the main window that are empty.
std::vector<std::string> EmptyTexts(CMainFrame* frame) {
  std::vector<std::string> out;
  for (const auto& [where, text] : FrameTexts(frame))
    if (text.trimmed().isEmpty()) out.push_back(where.toStdString());
  for (QAbstractButton* b : frame->findChildren<QAbstractButton*>())
    if (b->isVisible() && b->text().isEmpty() && b->icon().isNull() && b->toolTip().isEmpty() &&
        !(qobject_cast<QToolButton*>(b) &&
          qobject_cast<QToolButton*>(b)->arrowType() != Qt::NoArrow))
      out.push_back("button " + b->objectName().toStdString());
  for (QLabel* l : frame->findChildren<QLabel*>())
    if (l->isVisible() && l->text().isEmpty() && l->pixmap().isNull())
      out.push_back("label " + l->objectName().toStdString() + " in " +
                    l->parentWidget()->metaObject()->className() + " " +
                    l->parentWidget()->objectName().toStdString());
  return out;
}

// Labels and buttons of a shown window whose text is empty, by class and
// position.
std::vector<std::string> EmptyControls(QWidget* window) {
  std::vector<std::string> out;
  int n = 0;
  for (QWidget* w : window->findChildren<QWidget*>()) {
    ++n;
    if (!w->isVisible()) continue;
    if (auto* l = qobject_cast<QLabel*>(w); l && l->text().isEmpty() && l->pixmap().isNull())
      out.push_back("label " + std::to_string(n));
    if (auto* b = qobject_cast<QAbstractButton*>(w); b && b->text().isEmpty() && b->icon().isNull())
      out.push_back("button " + std::to_string(n));
  }
  return out;
}

// The dialogs the frame's tests open, each shown once.
std::vector<std::string> EmptyDialogTexts() {
  std::vector<std::string> out;
  auto check = [&out](const char* name, QDialog& dlg) {
    dlg.show();
    QApplication::processEvents();
    if (dlg.windowTitle().isEmpty()) out.push_back(std::string(name) + " title");
    for (const std::string& e : EmptyControls(&dlg)) out.push_back(std::string(name) + " " + e);
    dlg.hide();
  };
  CAboutDlg about;
  check("about", about);
  CRenameDlg rename(QStringLiteral("Morning walk"));
  check("rename", rename);
  CPrjMgrDlg projects;
  check("projects", projects);
  COptionsDlg options;
  check("options", options);
  CXFolderDialog folder(u"Software\\LanguageTest");
  check("folder", folder);
  return out;
}

class StartInEachLanguage : public LanguageTest, public ::testing::WithParamInterface<size_t> {};

// Value fields (the location pane, the track list's time, a dialog's
// empty list) are empty in English too until there is something to show;
// every other text is not.
TEST_P(StartInEachLanguage, NoTextOfTheMainWindowIsEmpty) {
  ASSERT_TRUE(SetDisplayLanguage(kLangEnglish));
  ASSERT_TRUE(Start());
  Frame()->show();
  QApplication::processEvents();
  const auto valueFields = EmptyTexts(Frame());
  const auto dialogValueFields = EmptyDialogTexts();
  app.reset();

  const LangId lang = GetInterfaceLanguages()[GetParam()].id;
  ASSERT_TRUE(SetDisplayLanguage(lang));
  ASSERT_TRUE(Start());
  Frame()->show();
  QApplication::processEvents();
  EXPECT_EQ(GetDesiredLanguage(), lang);
  EXPECT_EQ(EmptyTexts(Frame()), valueFields);
  EXPECT_EQ(EmptyDialogTexts(), dialogValueFields);
  EXPECT_EQ(Frame()->menuBar()->actions().first()->text(), Lang(42000));
  for (const auto& [where, text] : FrameTexts(Frame()))
    EXPECT_FALSE(text.isEmpty()) << where.toStdString();
  // Alt and a letter opens one menu: a letter two titles shared would open
  // none.
  std::map<QChar, QString> keys;
  for (QAction* a : Frame()->menuBar()->actions()) {
    const QString title = a->text();
    const qsizetype amp = title.indexOf(u'&');
    ASSERT_TRUE(amp >= 0 && amp + 1 < title.size()) << title.toStdString();
    const auto [it, added] = keys.emplace(title[amp + 1].toLower(), title);
    EXPECT_TRUE(added) << title.toStdString() << " and " << it->second.toStdString();
  }
}

INSTANTIATE_TEST_SUITE_P(Twelve, StartInEachLanguage, ::testing::Range<size_t>(0, 12));

struct ShotCase {
  LangId lang;
  const char* table;
};

class LanguageShot : public LanguageTest, public ::testing::WithParamInterface<ShotCase> {};

// The main window with its File menu drawn open, for a person to check
// wording and clipped texts. The menu is drawn below the upper tab titles,
// which it would hide at its own place.
TEST_P(LanguageShot, MainWindowScreenshot) {
  ASSERT_TRUE(SetDisplayLanguage(GetParam().lang));
  ASSERT_TRUE(Start());
  Frame()->resize(1200, 760);
  Frame()->show();
  QApplication::processEvents();
  QImage shot = Frame()->grab().toImage();
  ASSERT_FALSE(shot.isNull());
  QMenu* file = Frame()->menuBar()->actions().first()->menu();
  file->ensurePolished();
  file->adjustSize();
  const QImage menu = file->grab().toImage();
  const QRect title = Frame()->menuBar()->actionGeometry(Frame()->menuBar()->actions().first());
  const QTabBar* upperTitles = Frame()->m_wndUpperTabs->tabBar();
  const QPoint at = QPoint(Frame()->menuBar()->mapTo(Frame(), title.bottomLeft()).x(),
                           upperTitles->mapTo(Frame(), QPoint(0, upperTitles->height())).y() + 4) *
                    shot.devicePixelRatio();
  QPainter(&shot).drawImage(at, menu);
  EXPECT_TRUE(shot.save(QString::fromStdString(
      testenv::ShotPath(std::string("mainwindow-") + GetParam().table + ".png"))));
}

INSTANTIATE_TEST_SUITE_P(Languages, LanguageShot,
                         ::testing::Values(ShotCase{0x407, "de"}, ShotCase{0x804, "zh_CN"},
                                           ShotCase{0x411, "ja"}, ShotCase{0x419, "ru"}));

}  // namespace
