#include "app/prod/frame/mainframe.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QLibraryInfo>
#include <QtCore/QMimeData>
#include <QtCore/QRegularExpression>
#include <QtCore/QSignalBlocker>
#include <QtCore/QTimer>
#include <QtCore/QTranslator>
#include <QtCore/QUrl>
#include <QtGui/QCloseEvent>
#include <QtGui/QDragEnterEvent>
#include <QtGui/QDropEvent>
#include <QtGui/QFontDatabase>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QAbstractItemView>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDockWidget>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QStyle>
#include <QtWidgets/QTabBar>
#include <algorithm>
#include <cstdlib>
#include <utility>

#include "app/prod/frame/shellui.h"
#include "plat/regstore.h"
#include "settings/langlocale.h"
#include "settings/langstring.h"
#include "settings/notify.h"
#include "settings/options.h"
#include "settings/registry.h"
#include "store/project/prjmgr.h"
#include "widgets/thinframe.h"

static QWidget* InThinFrame(QWidget* page);

namespace {

CMainFrame* g_frame = nullptr;
std::function<void()> g_hideMapPopups;

constexpr char16_t kProfileKey[] =
    u"Software\\Palvern Zade - gpsFendaroApp: 1.2\\Vornik GPS Ombrix PC Utility V4.1";
constexpr char16_t kBarStateValue[] = u"BarState";
constexpr char16_t kPlacementValue[] = u"Placement";
// The window state holds the toolbar and the docks, not these two bars.
constexpr char16_t kMenuBarValue[] = u"MenuBarShown";
constexpr char16_t kStatusBarValue[] = u"StatusBarShown";
// The lower tabs' dock width last given for the page titles (0: the user's
// width stood), and the width the user had set before it.
constexpr char16_t kDockForTitlesValue[] = u"DockWidthForTitles";
constexpr char16_t kDockUsersValue[] = u"DockUsersWidth";

constexpr int kTabBarWidth = 400;
constexpr int kStatusMinHeight = 25;
constexpr int kTimeZoneListWidth = 450;

// String ids.
constexpr uint32_t kStrWndTabs = 96;
constexpr uint32_t kStrPhotoView = 97;
constexpr uint32_t kStrPhotoList = 99;
constexpr uint32_t kStrTrackEditor = 114;
constexpr uint32_t kStrDispTimeZone = 115;
constexpr uint32_t kStrGoogleMap = 133;
constexpr uint32_t kStrTrackList = 245;
constexpr uint32_t kStrMediaList = 271;
constexpr uint32_t kStrTechSupport = 276;
constexpr uint32_t kStrSpeedAltitude = 333;
constexpr uint32_t kStrAbout = 342;
constexpr uint32_t kStrLocationInfo = 32810;
constexpr uint32_t kStrIdle = 57345;
constexpr uint32_t kStrToolBarItem = 42802;  // "&Toolbar"

// The lower pages in container order, with their titles.
struct LowerPage {
  const char* objectName;
  uint32_t titleId;
};
constexpr LowerPage kLowerPages[5] = {
    {"TrackListPage", kStrTrackList}, {"SpeedAltitudePage", kStrSpeedAltitude},
    {"PhotoViewPage", kStrPhotoView}, {"PhotoListPage", kStrPhotoList},
    {"MediaListPage", kStrMediaList},
};

// Qt's own texts (file, colour and print dialogs, standard buttons, context
// menus of edits) in the interface language, from the system's Qt
// translations; English needs none.
void LoadQtTranslations() {
  static QTranslator* loaded[2] = {nullptr, nullptr};
  for (QTranslator*& t : loaded) {
    if (!t) continue;
    QCoreApplication::removeTranslator(t);
    delete t;
    t = nullptr;
  }
  const QString lang = QString::fromLatin1(InterfaceLanguageName());
  if (lang == u"en" || !QCoreApplication::instance()) return;
  const QString dir = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
  const char* catalogs[2] = {"qtbase", "qt"};
  for (int i = 0; i < 2; ++i) {
    auto* t = new QTranslator(QCoreApplication::instance());
    if (t->load(QString::fromLatin1(catalogs[i]) + u'_' + lang, dir) &&
        QCoreApplication::installTranslator(t)) {
      loaded[i] = t;
    } else {
      delete t;
    }
  }
}

void UpdatePageTexts(QWidget* page) {
  if (auto* p = dynamic_cast<CLangTextPage_I*>(page)) p->UpdateLangTexts();
}

}  // namespace

CMainFrame* GetMainFrame() {
  return g_frame;
}

CDocFrame_I* GetDocFrame() {
  return g_frame;
}

QWidget* GetMainWindow() {
  return g_frame;
}

void SetMapPopupHider(std::function<void()> hide) {
  g_hideMapPopups = std::move(hide);
}

void HideMapPopups() {
  if (g_hideMapPopups) g_hideMapPopups();
}

std::u16string MainFrameStateKeyPath() {
  return std::u16string(kProfileKey) + u"\\MainFrame";
}

CTabPageWnds::CTabPageWnds(QWidget* parent) : QTabWidget(parent) {
  setDocumentMode(false);
  connect(tabBar(), &QTabBar::tabBarClicked, this, [this](int index) {
    if (QWidget* page = widget(index)) page->setFocus(Qt::TabFocusReason);
  });
}

CPendingPage::CPendingPage(const char* objectName, QWidget* parent) : QWidget(parent) {
  setObjectName(QString::fromLatin1(objectName));
  setFocusPolicy(Qt::StrongFocus);
  setAutoFillBackground(true);
}

CMainFrame::CMainFrame(CFrameDoc_I* doc) : m_doc(doc) {
  setObjectName(QStringLiteral("MainFrame"));
  m_hubId = NotifySubscribe(&CMainFrame::OnHubEvent, this);
  g_frame = this;
  // Shortcuts are matched before any widget of the window sees the key.
  if (QCoreApplication* app = QCoreApplication::instance()) app->installEventFilter(this);
}

CMainFrame::~CMainFrame() {
  if (QCoreApplication* app = QCoreApplication::instance()) app->removeEventFilter(this);
  NotifyUnsubscribe(m_hubId);
  if (g_frame == this) g_frame = nullptr;
}

bool CMainFrame::OnCreate() {
  ChooseInterfaceLanguage();
  LoadQtTranslations();
  if (!CreateUpperTabs()) return false;
  if (!CreateBars()) return false;
  if (!CreateMenus()) return false;
  if (!CreateLowerTabs()) return false;

  // First layout: toolbar on top, "Wnd Tabs" at the right edge.
  setDockOptions(QMainWindow::AnimatedDocks | QMainWindow::AllowTabbedDocks);
  addToolBar(Qt::TopToolBarArea, m_wndToolBar);
  addDockWidget(Qt::RightDockWidgetArea, m_wndTabBar);
  setMinimumSize(200, 200);
  setAcceptDrops(true);

  LoadBarState();
  UpdateLangTexts();
  // Once the page titles are in: a saved layout replaces this when shown.
  resizeDocks({m_wndTabBar}, {LowerTabsWidth()}, Qt::Horizontal);
  OnUpdateFrameTitle();
  UpdateCommands();
  return true;
}

bool CMainFrame::CreateUpperTabs() {
  m_wndUpperTabs = new CTabPageWnds(this);
  m_wndUpperTabs->setObjectName(QStringLiteral("UpperTabs"));
  auto* web = new CPendingPage("GoogleMapView");
  m_webMapView = web;
  m_wndUpperTabs->addTab(InThinFrame(web), QString());
  // The document's map view; the upper container takes it once the window
  // is shown.
  auto* map = new CPendingPage("MainAreaMapWnd", this);
  map->hide();
  m_mapView = map;
  setCentralWidget(m_wndUpperTabs);
  return true;
}

bool CMainFrame::CreateBars() {
  m_wndToolBar = new CMyToolControlBar(this);
  m_wndToolBar->setObjectName(QStringLiteral("MainToolBar"));
  m_wndToolBar->setAllowedAreas(Qt::TopToolBarArea);
  m_wndToolBar->setMovable(true);

  m_wndStatusBar = new CMyStatusBar(this);
  m_wndStatusBar->setObjectName(QStringLiteral("StatusBar"));
  m_wndStatusBar->setMinimumHeight(kStatusMinHeight);
  m_idlePane = new QLabel(m_wndStatusBar);
  m_idlePane->setObjectName(QStringLiteral("pane0"));
  m_wndStatusBar->addWidget(m_idlePane, 1);
  m_locationPane = new QLabel(m_wndStatusBar);
  m_locationPane->setObjectName(QStringLiteral("pane32810"));
  m_locationPane->setFrameShape(QFrame::Panel);
  m_locationPane->setFrameShadow(QFrame::Sunken);
  m_wndStatusBar->addPermanentWidget(m_locationPane);
  setStatusBar(m_wndStatusBar);
  return FillTimeZoneBox();
}

bool CMainFrame::FillTimeZoneBox() {
  m_tzLabel = new QLabel(m_wndToolBar);
  m_tzLabel->setObjectName(QStringLiteral("DispTimeZoneLabel"));
  m_tzLabel->setContentsMargins(5, 0, 5, 0);
  m_tzBox = new QComboBox(m_wndToolBar);
  m_tzBox->setObjectName(QStringLiteral("DispTimeZoneBox"));
  m_tzBox->setFont(QFontDatabase::systemFont(QFontDatabase::GeneralFont));
  m_tzBox->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  m_tzBox->setMinimumContentsLength(28);
  m_tzBox->view()->setMinimumWidth(kTimeZoneListWidth);
  for (const TimeZoneInfo_S& zone : m_tzList.Zones())
    m_tzBox->addItem(QString::fromStdU16String(zone.display),
                     QString::fromStdU16String(zone.stdName));
  m_tzBox->model()->sort(0);
  // A name the list lacks selects nothing.
  m_tzBox->setCurrentIndex(m_tzBox->findData(GetDispTimeZone()));
  connect(m_tzBox, &QComboBox::activated, this, [this] { OnDispTimeZoneChange(); });
  return true;
}

QString ToolTipText(const QString& menuText) {
  QString tip = menuText;
  tip.remove(QStringLiteral("..."));
  // A mnemonic in brackets after the text ("文件(&F)") goes with its brackets.
  static const QRegularExpression mnemonic(QStringLiteral("\\s*\\(&[A-Za-z0-9]\\)"));
  tip.remove(mnemonic);
  return tip.remove(u'&').trimmed();
}

void SetLangText(QAction* action, uint32_t textId) {
  if (!action) return;
  action->setProperty(kTextIdProperty, textId);
  const QString text = Lang(textId);
  action->setText(text);
  action->setToolTip(ToolTipText(text));
}

// Makes twin the toolbar button of menu: its text and tool tip follow the
// menu command's, now and after every change of the interface language.
static void MakeToolbarTwin(QAction* twin, QAction* menu) {
  if (!twin || !menu) return;
  twin->setProperty(kTextIdProperty, QVariant());
  twin->setProperty(kTwinOfProperty, menu->data().toInt());
  const QString tip = ToolTipText(menu->text());
  twin->setText(tip);
  twin->setToolTip(tip);
}

QAction* CMainFrame::AddCommand(QMenu* menu, const Cmd& cmd) {
  auto* action = new QAction(this);
  SetLangText(action, cmd.textId);
  action->setObjectName(QStringLiteral("cmd%1").arg(cmd.id));
  action->setData(cmd.id);
  if (cmd.shortcut) action->setShortcut(QKeySequence(QString::fromLatin1(cmd.shortcut)));
  if (menu) menu->addAction(action);
  m_commands.insert(cmd.id, action);
  m_rules.insert(cmd.id, RuleState{cmd.rule, {}, {}});
  return action;
}

void CMainFrame::AddCommands(QMenu* menu, std::initializer_list<Cmd> cmds) {
  for (const Cmd& c : cmds) {
    if (c.id == 0)
      menu->addSeparator();
    else
      AddCommand(menu, c);
  }
}

QMenu* CMainFrame::AddMenu(QWidget* parent, uint32_t titleId) {
  QMenu* menu = nullptr;
  if (auto* bar = qobject_cast<QMenuBar*>(parent))
    menu = bar->addMenu(Lang(titleId));
  else
    menu = qobject_cast<QMenu*>(parent)->addMenu(Lang(titleId));
  menu->setProperty(kTextIdProperty, titleId);
  return menu;
}

bool CMainFrame::CreateMenus() {
  QMenuBar* bar = menuBar();
  bar->setObjectName(QStringLiteral("MenuBar"));
  // Every title and item is a string of the tables; its English beside it.
  constexpr Cmd kSep{0, 0, nullptr, kAlways};

  QMenu* file = AddMenu(bar, 42000);  // &File
  AddCommands(file, {
                        {ID_FILE_NEW, 42020, "Ctrl+N", kAlways},          // &New Project
                        {ID_FILE_OPEN, 42021, "Ctrl+O", kAlways},         // &Open Project...
                        {ID_FILE_SAVE, 42022, "Ctrl+S", kProjectOpen},    // &Save Project
                        {ID_FILE_SAVE_AS, 42023, nullptr, kProjectOpen},  // Save Project &As
                        kSep,
                        {ID_IMPORT_PROJECT, 42024, nullptr, kNotYet},       // &Import Project
                        {ID_PROJECT_MANAGER, 43203, nullptr, kNotYet},      // Project &Manager...
                        {ID_EXPORT_PROJECT, 42025, nullptr, kProjectOpen},  // Export Pro&ject
                        kSep,
                        {ID_READ_LOG, 42026, nullptr, kNotYet},    // &Read Log...
                        {ID_CLEAR_LOG, 42027, nullptr, kNotYet},   // &Clear Log
                        {ID_CONFIG_GPS, 42028, nullptr, kNotYet},  // Config &GPS...
                        kSep,
                        {ID_EXPORT_TRACKS, 42029, nullptr, kNotYet},      // Export &Track(s)...
                        {ID_VIEW_GOOGLE_EARTH, 42030, nullptr, kNotYet},  // &View in Google Earth
                        {ID_EXPORT_KMZ, 42031, nullptr, kNotYet},         // &Export as KMZ...
                        kSep,
                        {ID_FILE_PRINT, 42032, nullptr, kNotYet},          // &Print
                        {ID_FILE_PRINT_PREVIEW, 42033, nullptr, kNotYet},  // Print Previe&w
                        {ID_FILE_PRINT_SETUP, 42800, nullptr, kNotYet},    // Print Set&up
                        kSep,
                        {ID_APP_EXIT, 42034, nullptr, kAlways},  // E&xit
                    });

  QMenu* edit = AddMenu(bar, 42001);  // &Edit
  AddCommands(edit, {
                        {ID_EDIT_UNDO, 43201, "Ctrl+Z", kNotYet},  // &Undo
                        {ID_EDIT_REDO, 43202, "Ctrl+Y", kNotYet},  // Re&do
                        kSep,
                        {ID_REMOVE_SELECTED, 42040, "Del", kNotYet},  // &Remove Selected Object
                        {ID_PROPERTIES, 42041, nullptr, kNotYet},     // &Properties
                        kSep,
                        {ID_SPLIT_TRACK, 42042, nullptr, kNotYet},   // &Split Track
                        {ID_MERGE_TRACKS, 42043, nullptr, kNotYet},  // &Merge Tracks...
                    });
  Command(ID_EDIT_REDO)
      ->setShortcuts(
          {QKeySequence(QStringLiteral("Ctrl+Y")), QKeySequence(QStringLiteral("Ctrl+Shift+Z"))});
  // The key is the map view's own (a selected vertex takes it first): the
  // item shows it, but takes it only while its menu is open.
  Command(ID_REMOVE_SELECTED)->setShortcutContext(Qt::WidgetShortcut);

  QMenu* view = AddMenu(bar, 42002);  // &View
  view->setObjectName(QStringLiteral("ViewMenu"));
  AddCommands(view, {
                        {ID_VIEW_MENU_BAR, 42801, nullptr, kNotYet},    // &Menu Bar
                        {ID_VIEW_TOOL_BAR, 42802, nullptr, kNotYet},    // &Toolbar
                        {ID_VIEW_STATUS_BAR, 42803, nullptr, kNotYet},  // &Status Bar
                        {ID_VIEW_WND_TABS, 42804, nullptr, kNotYet},    // &Wnd Tabs
                    });

  QMenu* map = AddMenu(bar, 42003);  // &Map
  AddCommands(map, {
                       {ID_INSERT_MAP, 42050, nullptr, kProjectOpen},  // &Insert Map
                       {ID_ADD_POI, 42051, nullptr, kNotYet},          // &Add New POI
                       kSep,
                       {ID_ZOOM_IN, 42052, nullptr, kNotYet},    // &Zoom In
                       {ID_ZOOM_100, 42053, nullptr, kNotYet},   // Zoom to &100%
                       {ID_ZOOM_FIT, 42054, nullptr, kNotYet},   // &Fit to window
                       {ID_AREA_ZOOM, 42055, nullptr, kNotYet},  // A&rea zoom
                   });

  QMenu* photo = AddMenu(bar, 42004);  // &Photo/Media
  QMenu* add = AddMenu(photo, 42007);  // &Add Photos/Media
  AddCommands(add, {
                       {ID_ADD_MEDIA_FOLDER, 42060, nullptr, kNotYet},  // From F&older...
                       {ID_ADD_MEDIA_FILES, 42061, nullptr, kNotYet},   // From F&iles...
                   });
  AddCommands(photo,
              {
                  {ID_REMOVE_PHOTO, 42062, nullptr, kNotYet},    // &Remove Photo
                  {ID_WRITE_GPS_INFO, 42063, nullptr, kNotYet},  // &Write GPS Info into Photos
                  {ID_SHIFT_TIME, 42064, nullptr, kNotYet},      // &Shift Photo/Media Time...
                  kSep,
                  {ID_UPLOAD_FLICKR, 42065, nullptr, kNotYet},  // &Upload Photos to Flickr...
              });

  QMenu* tools = AddMenu(bar, 42005);  // T&ools
  AddCommands(tools, {
                         {ID_OPTIONS, 42070, nullptr, kNotYet},       // &Options...
                         {ID_ICON_MANAGER, 42071, nullptr, kNotYet},  // &Icon Manager
                         {ID_IMPORT_ICONS, 42072, nullptr, kNotYet},  // Import i&cons
                     });

  QMenu* help = AddMenu(bar, 42006);  // &Help
  AddCommands(help, {
                        {ID_USERS_MANUAL, 42080, nullptr, kAlways},     // Users &Manual
                        {ID_ONLINE_SUPPORT, 42081, nullptr, kAlways},   // &Online Support
                        {ID_SOFTWARE_UPDATE, 42082, nullptr, kAlways},  // &Software Update
                        kSep,
                        {ID_APP_ABOUT, 42083, nullptr, kNotYet},  // &About GPS Fendaro...
                    });

  // The test commands' pop-up has no menu item, only its key.
  QAction* test = AddCommand(nullptr, {ID_TEST_MENU, 0, "Ctrl+Alt+R", kAlways});
  // A developer's key, never shown: it stays English.
  test->setProperty(kTextIdProperty, QVariant());
  test->setText(QStringLiteral("Test Menu"));
  addAction(test);
  // Commands no menu shows, so they carry no text: they do nothing (the
  // destination file items are taken out of every menu), or they name a bar
  // the frame does not have.
  for (int id : std::initializer_list<int>{
           ID_SAVE_AS_TEMPLATE, ID_ALWAYS_HOT_START, ID_IMPORT_DEST_FILE, ID_EXPORT_DEST_FILE,
           ID_VIEW_PANE_32779, ID_VIEW_PANE_32808, ID_VIEW_PANE_32928, ID_VIEW_PANE_32929,
           ID_VIEW_PANE_32933, ID_VIEW_PANE_32945})
    AddCommand(nullptr, {id, 0, nullptr, kNotYet})->setProperty(kTextIdProperty, QVariant());

  // Toolbar: the project commands, then the display time zone.
  QStyle* st = style();
  Command(ID_FILE_NEW)->setIcon(st->standardIcon(QStyle::SP_FileIcon));
  Command(ID_FILE_OPEN)->setIcon(st->standardIcon(QStyle::SP_DialogOpenButton));
  Command(ID_FILE_SAVE)->setIcon(st->standardIcon(QStyle::SP_DialogSaveButton));
  m_wndToolBar->addAction(Command(ID_FILE_NEW));
  m_wndToolBar->addAction(Command(ID_FILE_OPEN));
  m_wndToolBar->addAction(Command(ID_FILE_SAVE));
  m_wndToolBar->addSeparator();
  QAction* readLog = AddCommand(nullptr, {ID_READ_LOG_TOOLBAR, 42026, nullptr, kNotYet});
  MakeToolbarTwin(readLog, Command(ID_READ_LOG));
  readLog->setIcon(st->standardIcon(QStyle::SP_ArrowDown));
  m_wndToolBar->addAction(readLog);
  m_wndToolBar->addSeparator();
  m_wndToolBar->addWidget(m_tzLabel);
  m_wndToolBar->addWidget(m_tzBox);

  for (QMenu* m : bar->findChildren<QMenu*>())
    connect(m, &QMenu::aboutToShow, this, &CMainFrame::UpdateCommands);

  connect(Command(ID_FILE_NEW), &QAction::triggered, this, [this] { m_doc->OnNewProject(); });
  connect(Command(ID_FILE_OPEN), &QAction::triggered, this, [this] { m_doc->OnOpenProject(); });
  connect(Command(ID_FILE_SAVE), &QAction::triggered, this, [this] { m_doc->OnFileSave(); });
  connect(Command(ID_FILE_SAVE_AS), &QAction::triggered, this, [this] { m_doc->OnFileSaveAs(); });
  connect(Command(ID_EXPORT_PROJECT), &QAction::triggered, this,
          [this] { m_doc->OnExportProject(); });
  connect(Command(ID_APP_EXIT), &QAction::triggered, this, &QWidget::close);
  return true;
}

bool CMainFrame::CreateLowerTabs() {
  m_wndTabBar = new QDockWidget(this);
  m_wndTabBar->setObjectName(QStringLiteral("WndTabs"));
  m_wndTabBar->setAllowedAreas(Qt::RightDockWidgetArea);
  m_wndTabBar->setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable |
                           QDockWidget::DockWidgetFloatable);
  m_wndLowerTabs = new CTabPageWnds(m_wndTabBar);
  m_wndLowerTabs->setObjectName(QStringLiteral("LowerTabs"));
  for (int i = 0; i < 5; ++i) {
    m_lowerPages[i] = new CPendingPage(kLowerPages[i].objectName);
    m_wndLowerTabs->addTab(InThinFrame(m_lowerPages[i]), QString());
  }
  // Page titles read whole; a bar too narrow for them scrolls.
  m_wndLowerTabs->setElideMode(Qt::ElideNone);
  m_wndLowerTabs->setUsesScrollButtons(true);
  m_wndLowerTabs->setMinimumWidth(100);
  m_wndTabBar->setWidget(m_wndLowerTabs);

  return true;
}

QAction* CMainFrame::AddToolbarTwin(int menuId, int twinId, QStyle::StandardPixmap icon) {
  QAction* menu = Command(menuId);
  if (!menu || m_commands.contains(twinId)) return nullptr;
  auto* twin = new QAction(menu->icon().isNull() ? style()->standardIcon(icon) : menu->icon(),
                           QString(), m_wndToolBar);
  MakeToolbarTwin(twin, menu);  // its text and tool tip follow the menu item's language
  twin->setObjectName(QStringLiteral("cmd%1").arg(twinId));
  twin->setData(twinId);
  twin->setEnabled(menu->isEnabled());
  connect(twin, &QAction::triggered, menu, [menu] {
    if (menu->isEnabled()) menu->trigger();
  });
  connect(menu, &QAction::changed, twin, [menu, twin] { twin->setEnabled(menu->isEnabled()); });
  m_commands.insert(twinId, twin);

  // The twins' group sits before the display time zone, in id order, so the
  // buttons stand the same whichever join adds its twin first.
  if (!m_twinsEnd) {
    QAction* tzLabel = nullptr;
    for (QAction* a : m_wndToolBar->actions())
      if (m_wndToolBar->widgetForAction(a) == m_tzLabel) tzLabel = a;
    m_twinsEnd = m_wndToolBar->insertSeparator(tzLabel);
  }
  QAction* before = m_twinsEnd;
  for (QAction* a : m_wndToolBar->actions()) {
    if (a->property("twinOf").isValid() && a->data().toInt() > twinId) {
      before = a;
      break;
    }
  }
  m_wndToolBar->insertAction(before, twin);
  return twin;
}

QMenu* CMainFrame::createPopupMenu() {
  QMenu* menu = QMainWindow::createPopupMenu();
  if (!menu) menu = new QMenu(this);
  if (QAction* bar = Command(ID_VIEW_MENU_BAR)) {
    UpdateCommands();
    QAction* first = menu->actions().isEmpty() ? nullptr : menu->actions().first();
    menu->insertAction(first, bar);
  }
  return menu;
}

void CMainFrame::LoadBarState() {
  CRegistry key;
  if (!key.OpenKey(MainFrameStateKeyPath().c_str())) return;
  CRegEntry& state = key.Entry(kBarStateValue);
  if (state.Exists() && !state.Bytes().empty()) {
    m_savedBarState = QByteArray(reinterpret_cast<const char*>(state.Bytes().data()),
                                 static_cast<qsizetype>(state.Bytes().size()));
    restoreState(m_savedBarState);
  }
  for (const auto& [value, bar] : {std::pair<const char16_t*, QWidget*>{kMenuBarValue, menuBar()},
                                   {kStatusBarValue, m_wndStatusBar}}) {
    CRegEntry& shown = key.Entry(value);
    if (shown.Exists() && shown.Type() == plat::kRegNumber) bar->setVisible(shown.Number() != 0);
  }
  for (const auto& [value, width] :
       {std::pair<const char16_t*, int*>{kDockForTitlesValue, &m_nDockWidthForTitles},
        {kDockUsersValue, &m_nUserDockWidth}}) {
    CRegEntry& saved = key.Entry(value);
    if (!m_savedBarState.isEmpty() && saved.Exists() && saved.Type() == plat::kRegNumber)
      *width = std::max(0, int(saved.Number()));
  }
  CRegEntry& placement = key.Entry(kPlacementValue);
  if (placement.Exists() && !placement.Bytes().empty())
    m_savedPlacement = QByteArray(reinterpret_cast<const char*>(placement.Bytes().data()),
                                  static_cast<qsizetype>(placement.Bytes().size()));
}

void CMainFrame::SaveBarState() {
  if (m_bStateSaved) return;
  m_bStateSaved = true;
  CRegistry key(kRegCreateKey);
  if (!key.OpenKey(MainFrameStateKeyPath().c_str())) return;
  const QByteArray state = saveState();
  const QByteArray placement = saveGeometry();
  key.Entry(kBarStateValue)
      .SetBinary(reinterpret_cast<const uint8_t*>(state.constData()),
                 static_cast<size_t>(state.size()));
  key.Entry(kPlacementValue)
      .SetBinary(reinterpret_cast<const uint8_t*>(placement.constData()),
                 static_cast<size_t>(placement.size()));
  key.Entry(kMenuBarValue).SetNumber(menuBar()->isHidden() ? 0 : 1);
  key.Entry(kStatusBarValue).SetNumber(m_wndStatusBar->isHidden() ? 0 : 1);
  // Whether the dock still has the width given for the titles, or the user
  // has set another since.
  const bool forTitles =
      m_nDockWidthForTitles != 0 && std::abs(m_wndTabBar->width() - m_nDockWidthForTitles) <= 1;
  key.Entry(kDockForTitlesValue).SetNumber(forTitles ? uint32_t(m_wndTabBar->width()) : 0);
  key.Entry(kDockUsersValue).SetNumber(forTitles ? uint32_t(m_nUserDockWidth) : 0);
}

void CMainFrame::ActivateFrame() {
  if (!m_savedPlacement.isEmpty()) {
    // Applied once; the placement holds the maximised state too.
    restoreGeometry(m_savedPlacement);
    m_savedPlacement.clear();
    show();
  } else {
    resize(1024, 720);
    show();
  }
  // A dock restored before the first show keeps its width only when the
  // layout is set again once the window has its size. A width the program
  // gave for the page titles of the language then is laid out for the
  // titles of this one, as without a saved layout; the user's own stays.
  if (!m_savedBarState.isEmpty()) {
    restoreState(m_savedBarState);
    if (m_nDockWidthForTitles != 0) FitDockToTitles();
  } else {
    m_nDockWidthForTitles = m_wndTabBar->width();
  }
  activateWindow();
}

int CMainFrame::LowerTabsWidth() const {
  // Wide enough for every page title of the interface language.
  const QTabBar* bar = m_wndLowerTabs->findChild<QTabBar*>();
  const int titles = bar ? bar->sizeHint().width() : 0;
  return std::max(kTabBarWidth,
                  titles + 2 * m_wndLowerTabs->style()->pixelMetric(QStyle::PM_DefaultFrameWidth));
}

void CMainFrame::ArrangeMapPage() {
  if (m_wndUpperTabs->FindPage(m_mapView) < 0) {
    m_wndUpperTabs->insertTab(1, m_mapView, Lang(kStrTrackEditor));
    m_mapView->show();
  }
  for (const auto& clear : m_pageClearers) clear();
}

void CMainFrame::AddPageClearer(std::function<void()> clear) {
  if (clear) m_pageClearers.push_back(std::move(clear));
}

void CMainFrame::AddLangTextHook(std::function<void()> relabel) {
  if (relabel) m_langTextHooks.push_back(std::move(relabel));
}

void CMainFrame::OnUpdateFrameTitle() {
  const QString docTitle = m_doc ? m_doc->GetTitle() : QString();
  setWindowTitle(docTitle + QStringLiteral(" - ") + QString::fromUtf16(kAppTitle));
}

void CMainFrame::UpdateLangTexts() {
  m_tzLabel->setText(Lang(kStrDispTimeZone));
  m_wndUpperTabs->setTabText(m_wndUpperTabs->FindPage(m_webMapView), Lang(kStrGoogleMap));
  UpdatePageTexts(m_webMapView);
  const int mapPage = m_wndUpperTabs->FindPage(m_mapView);
  if (mapPage >= 0) m_wndUpperTabs->setTabText(mapPage, Lang(kStrTrackEditor));
  UpdatePageTexts(m_mapView);
  for (int i = 0; i < 5; ++i) {
    m_wndLowerTabs->setTabText(m_wndLowerTabs->FindPage(m_lowerPages[i]),
                               Lang(kLowerPages[i].titleId));
    UpdatePageTexts(m_lowerPages[i]);
  }
  m_wndTabBar->setWindowTitle(Lang(kStrWndTabs));
  // The bars' pop-up menu names each bar by its title.
  m_wndToolBar->setWindowTitle(ToolTipText(Lang(kStrToolBarItem)));
  // The About and support items carry texts of the string table.
  QString about = Lang(kStrAbout);
  Command(ID_APP_ABOUT)->setText(about.isEmpty() ? QStringLiteral("&About Ombrix V4.1") : about);
  Command(ID_ONLINE_SUPPORT)->setText(Lang(kStrTechSupport));
  const QString location = Lang(kStrLocationInfo);
  m_locationPane->setMinimumWidth(m_locationPane->fontMetrics().horizontalAdvance(location));
  // The position names its axes in the old language: the pointer's next
  // move writes it again.
  m_locationPane->clear();
  m_idlePane->setText(Lang(kStrIdle));
  for (const auto& relabel : m_langTextHooks) relabel();
}

void CMainFrame::RelabelCommands() {
  for (QMenu* menu : findChildren<QMenu*>()) {
    const QVariant id = menu->property(kTextIdProperty);
    if (id.isValid()) menu->setTitle(Lang(id.toUInt()));
  }
  const QList<QAction*> actions = findChildren<QAction*>();
  for (QAction* a : actions) {
    const QVariant id = a->property(kTextIdProperty);
    if (id.isValid()) SetLangText(a, id.toUInt());
  }
  // Twins after their menu commands, whose texts they copy.
  for (QAction* a : actions) {
    const QVariant of = a->property(kTwinOfProperty);
    if (of.isValid()) MakeToolbarTwin(a, Command(of.toInt()));
  }
}

void CMainFrame::ReloadLanguage() {
  LoadQtTranslations();
  RelabelCommands();
  UpdateLangTexts();
  m_idlePane->setText(Lang(kStrIdle));
  FitDockToTitles();
}

void CMainFrame::FitDockToTitles() {
  // The dock takes the width the page titles need, as a first start in the
  // language lays it out: longer titles widen it (else the bar scrolls some
  // tabs out of view), shorter ones give the maps back their room. A width
  // the user set stays, widened only while the titles need more.
  if (m_wndTabBar->isFloating()) return;
  const int now = m_wndTabBar->width();
  if (m_nDockWidthForTitles == 0 || std::abs(now - m_nDockWidthForTitles) > 1)
    m_nUserDockWidth = now;
  const int forTitles = LowerTabsWidth() + now - m_wndLowerTabs->width();
  const int width = std::max(m_nUserDockWidth, forTitles);
  if (width != now) resizeDocks({m_wndTabBar}, {width}, Qt::Horizontal);
  m_nDockWidthForTitles = width == m_nUserDockWidth ? 0 : width;
}

void CMainFrame::UpdateCommands() {
  m_bUpdatePending = false;
  const bool open = prjMgr_C::g_GetPrjMgr().IsPrjOpen();
  for (auto it = m_rules.cbegin(); it != m_rules.cend(); ++it) {
    QAction* action = m_commands.value(it.key());
    const RuleState& r = it.value();
    switch (r.rule) {
      case kAlways:
        action->setEnabled(true);
        break;
      case kProjectOpen:
        action->setEnabled(open);
        break;
      case kNotYet:
        action->setEnabled(false);
        break;
      case kWhen:
        action->setEnabled(r.enabled && r.enabled());
        break;
    }
    if (r.checked) action->setChecked(r.checked());
  }
}

void CMainFrame::SetCommandRule(int id, Rule rule) {
  if (!m_commands.contains(id)) return;
  RuleState& r = m_rules[id];
  r.rule = rule;
  r.enabled = nullptr;
  UpdateCommands();
}

void CMainFrame::SetCommandRule(int id, RuleFn enabled) {
  if (!m_commands.contains(id)) return;
  RuleState& r = m_rules[id];
  r.rule = enabled ? kWhen : kNotYet;
  r.enabled = std::move(enabled);
  UpdateCommands();
}

void CMainFrame::SetCommandChecked(int id, RuleFn checked) {
  QAction* action = m_commands.value(id, nullptr);
  if (!action) return;
  action->setCheckable(static_cast<bool>(checked));
  if (!checked) action->setChecked(false);
  m_rules[id].checked = std::move(checked);
  UpdateCommands();
}

void CMainFrame::OnHubEvent(int sender, int, void*, void* user) {
  auto* self = static_cast<CMainFrame*>(user);
  if (sender == self->m_hubId || self->m_bUpdatePending || self->m_commands.isEmpty()) return;
  // What an event changed (tracks, photos, the map picture) shows in the
  // commands once the sender's work is done; one update for a burst.
  self->m_bUpdatePending = true;
  QTimer::singleShot(0, self, [self] {
    if (self->m_bUpdatePending) self->UpdateCommands();
  });
}

void CMainFrame::SelectLowerPage(int index) {
  if (index >= 0 && index < m_wndLowerTabs->count()) m_wndLowerTabs->setCurrentIndex(index);
}

int CTabPageWnds::FindPage(QWidget* w) const {
  const int index = indexOf(w);
  return index >= 0 ? index : indexOf(CThinFrame::FrameOf(w));
}

// Every page but the raster map view sits in a thin frame.
static QWidget* InThinFrame(QWidget* page) {
  auto* frame = new CThinFrame;
  frame->Attach(page);
  return frame;
}

QWidget* CMainFrame::ReplacePage(CTabPageWnds* tabs, QWidget*& slot, QWidget* page,
                                 const QString& title, bool framed) {
  if (!page || page == slot) return nullptr;
  QWidget* old = slot;
  slot = page;
  // A page without a name of its own takes its slot's, which the layout and
  // the tests know it by.
  if (page->objectName().isEmpty()) page->setObjectName(old->objectName());
  const int index = tabs->FindPage(old);
  if (index >= 0) {
    const bool current = tabs->currentIndex() == index;
    const QSignalBlocker quiet(tabs);
    QWidget* oldTab = tabs->widget(index);
    tabs->removeTab(index);
    tabs->insertTab(index, framed ? InThinFrame(page) : page, title);
    if (current) tabs->setCurrentIndex(index);
    if (oldTab != old) {
      // The old page leaves its frame, which goes.
      old->setParent(oldTab->parentWidget());
      delete oldTab;
    }
  } else {
    // The map view before it is arranged: it waits hidden in the frame.
    page->setParent(this);
    page->hide();
  }
  if (old->inherits("CPendingPage")) {
    delete old;
    return nullptr;
  }
  old->hide();
  return old;
}

QWidget* CMainFrame::SetUpperPage(int which, QWidget* page) {
  switch (which) {
    case kUpperWebMap:
      return ReplacePage(m_wndUpperTabs, m_webMapView, page, Lang(kStrGoogleMap));
    case kUpperMapView:
      return ReplacePage(m_wndUpperTabs, m_mapView, page, Lang(kStrTrackEditor), false);
    default:
      return nullptr;
  }
}

QWidget* CMainFrame::SetLowerPage(int index, QWidget* page) {
  if (index < 0 || index >= 5) return nullptr;
  return ReplacePage(m_wndLowerTabs, m_lowerPages[index], page, Lang(kLowerPages[index].titleId));
}

QWidget* CMainFrame::UpperPage(int which) const {
  switch (which) {
    case kUpperWebMap:
      return m_webMapView;
    case kUpperMapView:
      return m_mapView;
    default:
      return nullptr;
  }
}

QWidget* CMainFrame::LowerPage(int index) const {
  return index >= 0 && index < 5 ? m_lowerPages[index] : nullptr;
}

void CMainFrame::SetStatusText(int pane, const QString& text) {
  if (pane == kPaneMessage)
    m_idlePane->setText(text.isEmpty() ? Lang(kStrIdle) : text);
  else if (pane == kPaneLocation)
    m_locationPane->setText(text);
}

void CMainFrame::OnDispTimeZoneChange() {
  const QString name = m_tzBox->currentData().toString();
  const TZI_S* tzi = nullptr;
  if (!m_tzList.FindByStdName(name.toStdU16String(), &tzi)) return;
  // Storing the name moves every time text to the new zone.
  SetDispTimeZone(name);
  int bias = tzi->Bias;
  NotifyBroadcast(m_hubId, NTF_DISP_TIMEZONE, &bias);
}

void CMainFrame::closeEvent(QCloseEvent* event) {
  if (m_doc && !m_doc->CanCloseFrame()) {
    event->ignore();
    return;
  }
  SaveBarState();
  event->accept();
}

bool CMainFrame::eventFilter(QObject* watched, QEvent* event) {
  // Qt asks the focus widget whether it takes the key itself before it
  // looks the key up among the shortcuts: the moment to apply the rules.
  if (event->type() == QEvent::ShortcutOverride && !m_commands.isEmpty()) {
    const QKeySequence key(static_cast<QKeyEvent*>(event)->keyCombination());
    for (const QAction* a : std::as_const(m_commands)) {
      if (a->shortcuts().contains(key)) {
        UpdateCommands();
        break;
      }
    }
  }
  return QMainWindow::eventFilter(watched, event);
}

void CMainFrame::dragEnterEvent(QDragEnterEvent* event) {
  if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void CMainFrame::dropEvent(QDropEvent* event) {
  const QList<QUrl> urls = event->mimeData()->urls();
  if (urls.isEmpty() || !urls.first().isLocalFile()) return;
  event->acceptProposedAction();
  if (m_doc) m_doc->OnDropFile(urls.first().toLocalFile());
}
