// The interface language of the running program: relabelling at once, and a
// start in each of the twelve languages.
#include <gtest/gtest.h>

#include <QtGui/QAction>
#include <QtGui/QPainter>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDockWidget>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolBar>
#include <QtWidgets/QToolButton>
#include <map>
#include <memory>

#include "app/prod/aboutdlg.h"
#include "app/prod/app.h"
#include "app/prod/appfixture.h"
#include "app/prod/mainframe.h"
#include "app/prod/optionsdlg.h"
#include "app/prod/prjmgrdlg.h"
#include "app/prod/qtapp.h"
#include "app/prod/renamedlg.h"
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
  void Start() {
    app = std::make_unique<CrevAzudavaApp>();
    ASSERT_TRUE(app->InitInstance({QStringLiteral("ombrix")}));
    QApplication::processEvents();
  }
  CMainFrame* Frame() { return app->MainFrame(); }
  // The user picks the language in Tools > Options; the choice takes effect
  // at once, and closing the dialog keeps it.
  void Switch(LangId lang) {
    COptionsDlg dlg(Frame());
    const auto langs = GetInterfaceLanguages();
    int row = -1;
    for (size_t i = 0; i < langs.size(); ++i)
      if (langs[i].id == lang) row = static_cast<int>(i);
    ASSERT_GE(row, 0);
    dlg.LanguageBox()->setCurrentIndex(row);
    dlg.CancelButton()->click();
    ASSERT_EQ(GetDisplayLanguage(), lang);
  }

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
  return out;
}

TEST_F(LanguageTest, SwitchingToRussianInOptionsRelabelsTheFrameAndBackRestoresEnglish) {
  ASSERT_TRUE(SetDisplayLanguage(kLangEnglish));
  ASSERT_NO_FATAL_FAILURE(Start());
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
  return out;
}

class StartInEachLanguage : public LanguageTest, public ::testing::WithParamInterface<size_t> {};

// Value fields (the location pane, the track list's time, a dialog's
// empty list) are empty in English too until there is something to show;
// every other text is not.
TEST_P(StartInEachLanguage, NoTextOfTheMainWindowIsEmpty) {
  ASSERT_TRUE(SetDisplayLanguage(kLangEnglish));
  ASSERT_NO_FATAL_FAILURE(Start());
  Frame()->show();
  QApplication::processEvents();
  const auto valueFields = EmptyTexts(Frame());
  const auto dialogValueFields = EmptyDialogTexts();
  app.reset();

  const LangId lang = GetInterfaceLanguages()[GetParam()].id;
  ASSERT_TRUE(SetDisplayLanguage(lang));
  ASSERT_NO_FATAL_FAILURE(Start());
  Frame()->show();
  QApplication::processEvents();
  EXPECT_EQ(GetDesiredLanguage(), lang);
  EXPECT_EQ(EmptyTexts(Frame()), valueFields);
  EXPECT_EQ(EmptyDialogTexts(), dialogValueFields);
  EXPECT_EQ(Frame()->menuBar()->actions().first()->text(), Lang(42000));
  for (const auto& [where, text] : FrameTexts(Frame()))
    EXPECT_FALSE(text.isEmpty()) << where.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Twelve, StartInEachLanguage, ::testing::Range<size_t>(0, 12));

struct ShotCase {
  LangId lang;
  const char* table;
};

class LanguageShot : public LanguageTest, public ::testing::WithParamInterface<ShotCase> {};

// The main window with its File menu drawn open, for a person to check
// wording and clipped texts.
TEST_P(LanguageShot, MainWindowScreenshot) {
  ASSERT_TRUE(SetDisplayLanguage(GetParam().lang));
  ASSERT_NO_FATAL_FAILURE(Start());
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
  const QPoint at =
      Frame()->menuBar()->mapTo(Frame(), title.bottomLeft()) * shot.devicePixelRatio();
  QPainter(&shot).drawImage(at, menu);
  EXPECT_TRUE(shot.save(QString::fromStdString(
      testenv::ShotPath(std::string("mainwindow-") + GetParam().table + ".png"))));
}

INSTANTIATE_TEST_SUITE_P(Languages, LanguageShot,
                         ::testing::Values(ShotCase{0x407, "de"}, ShotCase{0x804, "zh_CN"},
                                           ShotCase{0x411, "ja"}, ShotCase{0x419, "ru"}));

}  // namespace
