#pragma once
// The main frame: the one top-level window with the menu bar, the main
// toolbar (which carries the display time-zone box), the status bar, the
// upper tab container filling the client area (web map page, map editor)
// and the dockable bar "Wnd Tabs" with the lower tab container (track list,
// speed/altitude view, photo view, photo list, media list). It keeps the bar
// layout and the window placement in the settings store and builds the
// window title from the document's.
#include <QtCore/QByteArray>
#include <QtCore/QMap>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMainWindow>
#include <QtWidgets/QStatusBar>
#include <QtWidgets/QStyle>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QToolBar>
#include <functional>
#include <string>
#include <vector>

#include "app/prod/frame/framesvc.h"
#include "settings/tzlist.h"
#include "store/command/cmdsvc.h"

class QAction;
class QComboBox;
class QDockWidget;
class QMenu;

// Command ids of the menus and toolbar.
enum : int {
  ID_FILE_NEW = 57600,
  ID_FILE_OPEN = 57601,
  ID_FILE_SAVE = 57603,
  ID_FILE_SAVE_AS = 57604,
  ID_FILE_PRINT_SETUP = 57606,
  ID_FILE_PRINT = 57607,
  ID_FILE_PRINT_PREVIEW = 57609,
  ID_EDIT_UNDO = 57643,
  ID_EDIT_REDO = 57644,
  ID_APP_ABOUT = 57664,
  ID_APP_EXIT = 57665,
  ID_IMPORT_PROJECT = 32788,
  ID_PROJECT_MANAGER = 32789,
  ID_EXPORT_PROJECT = 32790,
  ID_INSERT_MAP = 32793,
  ID_ADD_POI = 32800,
  ID_OPTIONS = 32804,
  ID_ZOOM_IN = 32811,
  ID_ZOOM_100 = 32839,
  ID_ZOOM_FIT = 32840,
  ID_AREA_ZOOM = 32841,
  ID_IMPORT_ICONS = 32861,
  ID_ICON_MANAGER = 32863,
  ID_TEST_MENU = 32881,
  ID_USERS_MANUAL = 32951,
  ID_VIEW_GOOGLE_EARTH = 32969,
  ID_EXPORT_KMZ = 32971,
  ID_REMOVE_PHOTO = 32975,
  ID_WRITE_GPS_INFO = 32977,
  ID_SHIFT_TIME = 32979,
  ID_REMOVE_SELECTED = 32981,
  ID_PROPERTIES = 32982,
  ID_ADD_MEDIA_FOLDER = 32991,
  ID_ADD_MEDIA_FILES = 32992,
  ID_READ_LOG = 32995,
  ID_READ_LOG_TOOLBAR = 32998,
  ID_CLEAR_LOG = 32996,
  ID_CONFIG_GPS = 32997,
  ID_ONLINE_SUPPORT = 33005,
  ID_UPLOAD_FLICKR = 33008,
  ID_SOFTWARE_UPDATE = 33012,
  ID_EXPORT_TRACKS = 33014,
  ID_MERGE_TRACKS = 33018,
  ID_SPLIT_TRACK = 33019,
  ID_INDICATOR_LOCATION = 32810,
  ID_SAVE_AS_TEMPLATE = 32865,
  ID_ALWAYS_HOT_START = 33022,
  ID_IMPORT_DEST_FILE = 33025,
  ID_EXPORT_DEST_FILE = 33026,
  ID_ADD_MEDIA_FOLDER_TOOLBAR = 32999,
  ID_UPLOAD_FLICKR_TOOLBAR = 33010,
};

// Show or hide a bar. The frame has the menu bar, the main toolbar, the
// status bar and "Wnd Tabs"; the other ids name bars it does not have.
enum : int {
  ID_VIEW_MENU_BAR = 32771,
  ID_VIEW_TOOL_BAR = 32775,
  ID_VIEW_PANE_32779 = 32779,
  ID_VIEW_STATUS_BAR = 32780,
  ID_VIEW_WND_TABS = 32782,
  ID_VIEW_PANE_32808 = 32808,
  ID_VIEW_PANE_32928 = 32928,
  ID_VIEW_PANE_32929 = 32929,
  ID_VIEW_PANE_32933 = 32933,
  ID_VIEW_PANE_32945 = 32945,
};

// Lower tab pages, by index: kPage... of the command services.

// A tab container whose page selected by the user gets the keyboard focus.
class CTabPageWnds : public QTabWidget {
  Q_OBJECT
 public:
  explicit CTabPageWnds(QWidget* parent = nullptr);
  // The index of the page whose widget is w, or the thin frame around w;
  // -1 when neither is a page.
  int FindPage(QWidget* w) const;
};

class CMyToolControlBar : public QToolBar {
  Q_OBJECT
 public:
  using QToolBar::QToolBar;
};

class CMyStatusBar : public QStatusBar {
  Q_OBJECT
 public:
  using QStatusBar::QStatusBar;
};

// The empty slot of a tab page whose window has not joined the program yet
// (the joins put every page in place at start-up).
class CPendingPage : public QWidget {
  Q_OBJECT
 public:
  explicit CPendingPage(const char* objectName, QWidget* parent = nullptr);
};

// Pages of the upper tab container.
enum : int { kUpperWebMap = 0, kUpperMapView = 1 };

class CMainFrame : public QMainWindow, public CDocFrame_I {
  Q_OBJECT

 public:
  explicit CMainFrame(CFrameDoc_I* doc);
  ~CMainFrame() override;

  // Builds menus, bars and tab pages and restores the saved bar layout;
  // false when a part could not be made.
  bool OnCreate();
  // Shows the window: with the saved placement the first time there is one.
  void ActivateFrame();
  // Puts the map view into the upper tab container as "Track Editor" and
  // empties the lower pages (AddPageClearer).
  void ArrangeMapPage() override;
  // Title: the document's title, " - ", the program's name.
  void OnUpdateFrameTitle() override;
  // Sets the texts the frame owns in the interface language.
  void UpdateLangTexts();
  // Applies a change of the interface language.
  void ReloadLanguage();
  // Gives the lower tabs' dock the width the page titles of the interface
  // language need, or keeps the user's own where it is wider.
  void FitDockToTitles();
  // The first width of the lower tab bar's dock: its page titles whole.
  int LowerTabsWidth() const;
  // Enables and checks every command by its rule.
  void UpdateCommands() override;
  void SelectLowerPage(int index) override;
  // What empties a lower page when the map page is arranged again (a page's
  // join adds it); they run in the order added.
  void AddPageClearer(std::function<void()> clear);
  // What sets a join's own texts again after the frame's (UpdateLangTexts);
  // they run in the order added.
  void AddLangTextHook(std::function<void()> relabel);

  // Put a page's window into its slot of the upper (kUpper...) or lower
  // (kPage...) tab container, in place of what was there: same tab, title
  // and selection. The frame owns the new page. A pending page taken out is
  // deleted and null returned; a real one is returned, hidden, to the
  // caller. Null pages and unknown slots change nothing and return null.
  QWidget* SetUpperPage(int which, QWidget* page);
  QWidget* SetLowerPage(int index, QWidget* page);
  QWidget* UpperPage(int which) const;
  QWidget* LowerPage(int index) const;
  // Text of status pane 0 (the message pane) or kPaneLocation; other panes
  // are none. An empty message gives the message pane its idle text again.
  void SetStatusText(int pane, const QString& text);
  // The display time-zone box changed: store it, pass on the new bias.
  void OnDispTimeZoneChange();
  // Writes the bar layout and the window placement to the settings store.
  void SaveBarState();

  // When a command is enabled: always, while a project is open, not until
  // the window or command object behind it has joined the program, or while
  // a function answers true (kWhen).
  enum Rule { kAlways, kProjectOpen, kNotYet, kWhen };
  using RuleFn = std::function<bool()>;
  // Changes a command's rule (a window or command object joining the
  // program turns its commands on). Unknown ids change nothing.
  void SetCommandRule(int id, Rule rule);
  // Enabled while the function answers true; asked again at every
  // UpdateCommands (menus about to show, and after hub events). An empty
  // function is kNotYet.
  void SetCommandRule(int id, RuleFn enabled);
  // A toggle: the command carries a check mark (a pressed button) while the
  // function answers true; an empty function makes it a plain command again.
  void SetCommandChecked(int id, RuleFn checked);

  QAction* Command(int id) const { return m_commands.value(id, nullptr); }
  // A main toolbar button for a menu command: the same action and the same
  // enabling, with the menu item's icon or else the style's. It carries the
  // property "twinOf" (the menu command's id) and is Command(twinId). Twins
  // line up by id before the display time zone. Null when the menu command
  // does not exist or twinId is taken.
  QAction* AddToolbarTwin(int menuId, int twinId, QStyle::StandardPixmap icon);
  // The bars' pop-up menu also offers the menu bar, which is the only way
  // back once it is hidden.
  QMenu* createPopupMenu() override;
  QToolBar* MainToolBar() const { return m_wndToolBar; }
  QStatusBar* MainStatusBar() const { return m_wndStatusBar; }
  QComboBox* TimeZoneBox() const { return m_tzBox; }
  QLabel* TimeZoneLabel() const { return m_tzLabel; }
  QDockWidget* TabBar() const { return m_wndTabBar; }
  QWidget* MapView() const { return m_mapView; }
  QLabel* LocationPane() const { return m_locationPane; }
  const TimeZoneList_C& TimeZones() const { return m_tzList; }
  int HubId() const { return m_hubId; }

  CTabPageWnds* m_wndLowerTabs = nullptr;
  CTabPageWnds* m_wndUpperTabs = nullptr;

 protected:
  void closeEvent(QCloseEvent* event) override;
  // A key that is a command's shortcut finds the command enabled or not by
  // its rule at that moment, not as the menus last showed it.
  bool eventFilter(QObject* watched, QEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  struct Cmd {
    int id;
    uint32_t textId;
    const char* shortcut;
    Rule rule;
  };

  bool CreateUpperTabs();
  bool CreateBars();
  bool CreateMenus();
  bool CreateLowerTabs();
  bool FillTimeZoneBox();
  QAction* AddCommand(QMenu* menu, const Cmd& cmd);
  QMenu* AddMenu(QWidget* parent, uint32_t titleId);
  // Sets every menu title, command and toolbar twin in the interface language.
  void RelabelCommands();
  void AddCommands(QMenu* menu, std::initializer_list<Cmd> cmds);
  void LoadBarState();
  QWidget* ReplacePage(CTabPageWnds* tabs, QWidget*& slot, QWidget* page, const QString& title,
                       bool framed = true);

  CFrameDoc_I* m_doc;
  std::vector<std::function<void()>> m_pageClearers;
  std::vector<std::function<void()>> m_langTextHooks;
  int m_hubId = 0;
  bool m_bStateSaved = false;
  // The width the lower tabs' dock was last given for the page titles of the
  // interface language (0: the user's width stands), and the width the user
  // set before, to go back to (0: none, the titles decide).
  int m_nDockWidthForTitles = 0;
  int m_nUserDockWidth = 0;
  QByteArray m_savedPlacement;
  QByteArray m_savedBarState;
  QMap<int, QAction*> m_commands;
  struct RuleState {
    Rule rule = kNotYet;
    RuleFn enabled;
    RuleFn checked;
  };
  static void OnHubEvent(int sender, int event, void* data, void* user);
  QMap<int, RuleState> m_rules;
  bool m_bUpdatePending = false;
  CMyToolControlBar* m_wndToolBar = nullptr;
  CMyStatusBar* m_wndStatusBar = nullptr;
  QLabel* m_idlePane = nullptr;
  QLabel* m_locationPane = nullptr;
  QDockWidget* m_wndTabBar = nullptr;
  QWidget* m_webMapView = nullptr;
  QWidget* m_mapView = nullptr;
  QWidget* m_lowerPages[5] = {};
  TimeZoneList_C m_tzList;
  QLabel* m_tzLabel = nullptr;
  QComboBox* m_tzBox = nullptr;
  // Closes the twins' group on the toolbar; made with the first twin.
  QAction* m_twinsEnd = nullptr;
};

// An action or menu whose text is string textId of the tables; the frame
// sets it again when the interface language changes.
inline constexpr char kTextIdProperty[] = "textId";
// A toolbar button that runs menu command twinOf and shows its text.
inline constexpr char kTwinOfProperty[] = "twinOf";

// A menu text as a tool tip: without its mnemonic and "...".
QString ToolTipText(const QString& menuText);
// Gives an action the text textId (and that text as its tool tip), now and
// after every change of the interface language.
void SetLangText(QAction* action, uint32_t textId);

// The main frame, or null while it does not exist.
CMainFrame* GetMainFrame();

// What hides the map views' pop-ups (HideMapPopups); the map's join sets it.
void SetMapPopupHider(std::function<void()> hide);

// Settings-store key of the window layout.
std::u16string MainFrameStateKeyPath();
