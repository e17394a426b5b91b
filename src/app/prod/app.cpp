#include "app/prod/app.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QThread>
#include <QtCore/QUrl>
#include <QtGui/QAction>
#include <QtGui/QCursor>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMenu>
#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>

#include "app/prod/dialogs/iconmgrdlg.h"
#include "app/prod/dialogs/optionsdlg.h"
#include "app/prod/document/mydoc.h"
#include "app/prod/frame/cmdshell.h"
#include "app/prod/frame/framecmds.h"
#include "app/prod/frame/mainframe.h"
#include "app/prod/frame/shellui.h"
#include "app/prod/joins/dialogsjoin.h"
#include "app/prod/joins/flickrjoin.h"
#include "app/prod/joins/folderjoin.h"
#include "app/prod/joins/loggerjoin.h"
#include "app/prod/joins/mapjoin.h"
#include "app/prod/joins/mediapagesjoin.h"
#include "app/prod/joins/optionsjoin.h"
#include "app/prod/joins/photojoin.h"
#include "app/prod/joins/photopagesjoin.h"
#include "app/prod/joins/speedaltjoin.h"
#include "app/prod/joins/tracklistjoin.h"
#include "app/prod/joins/webmapjoin.h"
#include "imaging/picturelimit.h"
#include "map/googlemapview.h"
#include "map/mapobjhdl.h"
#include "plat/file.h"
#include "plat/regstore.h"
#include "plat/xdgdirs.h"
#include "settings/cmdline.h"
#include "settings/langstring.h"
#include "settings/notify.h"
#include "settings/options.h"
#include "settings/registry.h"
#include "settings/viewoptions.h"
#include "store/command/prjcmdobj.h"
#include "store/project/iconmgr.h"
#include "store/project/prjmgr.h"

namespace fs = std::filesystem;

namespace {

CrevAzudavaApp* g_app = nullptr;

constexpr uint32_t kStrUntitled = 341;
constexpr uint32_t kStrFolderNotWritable = 40042;
constexpr uint32_t kStrSettingsNotWritable = 40043;

constexpr char16_t kBundleKey[] = u"Software\\Vornik Applications\\Ombrix\\Bundle";
// Used when the installation's bundle values name no address.
constexpr char kSupportAddress[] = "https://ombrix.org/support";
constexpr char kUpdateAddress[] = "https://ombrix.org/download";
// The manual is installed with the program's files and comes into the
// program folder with them.
constexpr char kUsersManual[] = "docs/manual/index.html";

const TestFuncEntry_S kTestFuncs[] = {
    {u"testProjectFunction", &testProjectFunction},
    {u"", nullptr},
};

void EmptyHubCallback(int, int, void*, void*) {}

fs::path PathOf(const QString& s) {
  return fs::path(s.toStdU16String());
}

QString QPath(const fs::path& p) {
  return QString::fromStdU16String(p.u16string());
}

// Where the test's "C:\" paths point here: the home folder.
fs::path TestRoot() {
  fs::path home = xdg::HomeFolder();
  return home.empty() ? fs::temp_directory_path() : home;
}

// A word starting with "/" is a key unless it is a path (it holds another
// "/" or a "." before a colon), as the command-line parser reads it.
bool IsKeyArgument(const QString& arg) {
  if (arg.startsWith(u'-')) return arg.size() > 1;
  if (!arg.startsWith(u'/')) return false;
  const QString word = arg.mid(1).section(u':', 0, 0);
  return !word.isEmpty() && !word.contains(u'/') && !word.contains(u'.');
}

}  // namespace

// Why no file can be written in the folder (made when missing: with its
// parents, or only its last level); empty when one can. A real file is made
// and removed: permission bits, read-only mounts and full disks all tell
// only then.
QString WhyNotWritable(const fs::path& folder, bool makeParents) {
  if (folder.empty()) return QString::fromLocal8Bit(std::strerror(ENOENT));
  std::error_code ec;
  if (fs::exists(folder, ec) && !fs::is_directory(folder, ec))
    return QString::fromLocal8Bit(std::strerror(ENOTDIR));
  if (makeParents)
    fs::create_directories(folder, ec);
  else if (!fs::is_directory(folder, ec))
    fs::create_directory(folder, ec);
  if (ec) return QString::fromLocal8Bit(ec.message().c_str());
  if (!fs::is_directory(folder, ec)) return QString::fromLocal8Bit(std::strerror(ENOTDIR));
  // A new name of this process's own, so nothing planted there can answer.
  plat::NewFile f;
  if (const std::error_code err =
          f.Create(plat::Writer::kFolderProbe, folder / ".ombrix-write-test", 0600))
    return QString::fromLocal8Bit(err.message().c_str());
  f.Abandon();  // the probe has done its work once made
  return {};
}

CRegressionCmd::CRegressionCmd(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("CRegressionCmd"));
  hide();
}

void CRegressionCmd::OnTestCmd(int n) {
  ShellMessageBox(QStringLiteral("CRegressionCmd::OnTestCmd%1").arg(n), kMbOK, this);
}

bool RunNamedTest(const QString& name) {
  for (const TestFuncEntry_S* t = kTestFuncs; t->func; ++t) {
    if (name == QString::fromUtf16(t->name)) {
      t->func();
      return true;
    }
  }
  return false;
}

void testProjectFunction() {
  // Each step shows its own failure; the script goes on regardless.
  prjCmdObj_C& cmd = prjCmdObj_C::g_GetPrjCmdObj();
  cmd.NewPrj(QStringLiteral("test12"), QString());
  cmd.SavePrjAsTemplate(QStringLiteral("newPrjTemp"));
  cmd.SaveAsPrj(QStringLiteral("test1234"));
  cmd.OpenPrj(QStringLiteral("test12"));
  cmd.ImportPrj(QPath(TestRoot() / "test.qmm"));
  cmd.OpenPrj(QStringLiteral("test"));
  cmd.ExportPrj(QStringLiteral("test"), QPath(TestRoot() / "test1.qmm"));
  if (CrevAzudavaApp* app = CrevAzudavaApp::Get()) app->PostQuitMessage(0);
}

StartupArgs_S ParseStartupArgs(const QStringList& args) {
  StartupArgs_S out;
  QStringList words;
  for (int i = 1; i < args.size(); ++i) {
    const QString& arg = args[i];
    if (IsKeyArgument(arg)) {
      const int colon = arg.indexOf(u':');
      if (colon > 0 && arg.mid(colon + 1).contains(u' '))
        words << arg.left(colon + 1) + u'"' + arg.mid(colon + 1) + u'"';
      else
        words << arg;
      continue;
    }
    // File names stay out of the parser's text: a "-" inside one is no key.
    if (out.fileName.isEmpty() && !arg.isEmpty()) out.fileName = arg;
  }
  out.commandLine = words.join(u' ');
  return out;
}

namespace {

// What the dialogs reach of the running program: the options' language, web
// map and time settings, the icon pool's images.
void JoinProgramHooks(CrevAzudavaApp* app) {
  OptionsHooks_S& options = OptionsProgramHooks();
  options.reloadLanguage = [] {
    if (CMainFrame* frame = GetMainFrame()) frame->ReloadLanguage();
  };
  options.rebuildWebMap = [app] {
    CMainFrame* frame = GetMainFrame();
    if (!app->Document() || !frame) return;
    QWidget* page = frame->UpperPage(kUpperWebMap);
    auto* view = qobject_cast<CGoogleMapView*>(page);
    if (!view && page) view = page->findChild<CGoogleMapView*>();
    if (view) view->RebuildPage(false);
  };
  options.loadTimeSettings = [app] { app->LoadTimeSettings(); };
  IconPoolPresenter::SetProgramImages(&app->IconImageList());
}

void LeaveProgramHooks() {
  OptionsProgramHooks() = OptionsHooks_S();
  IconPoolPresenter::SetProgramImages(nullptr);
}

}  // namespace

CrevAzudavaApp::CrevAzudavaApp() : m_IconImageList(&SystemPoolIconMgr::g_GetSystemPoolIconMgr()) {
  m_appInfo.Init();
  AppViewOptions_S::g_GetViewOptions() = AppViewOptions_S();
  m_hubId = NotifySubscribe(&EmptyHubCallback, this);
  g_app = this;
  JoinProgramHooks(this);
}

CrevAzudavaApp::~CrevAzudavaApp() {
  ExitInstance();
  NotifyUnsubscribe(m_hubId);
  if (g_app == this) {
    g_app = nullptr;
    LeaveProgramHooks();
  }
}

CrevAzudavaApp* CrevAzudavaApp::Get() {
  return g_app;
}

void CrevAzudavaApp::PostQuitMessage(int exitCode) {
  m_bQuitPosted = true;
  m_nExitCode = exitCode;
  // Inside the message loop it ends now; before it, the loop never starts.
  if (QThread::currentThread()->loopLevel() > 0) QCoreApplication::exit(exitCode);
}

int CrevAzudavaApp::DistanceUnit() {
  return g_DistanceUnit;
}

int CrevAzudavaApp::LatLongUnit() {
  return g_LatLongUnit;
}

bool CrevAzudavaApp::InitInstance(const QStringList& args) {
  // Before any page or thumbnail thread reads a picture.
  SetPictureAllocationLimit();
  InitWorkspaceFolder();
  InitKitProfile();
  LoadViewOptions();
  LoadUnits();
  LoadTimeSettings();

  // The document, the main frame (which chooses the interface language and
  // builds the bars and pages) and its map view.
  m_doc = std::make_unique<CmyPOIDoc>();
  m_frame = std::make_unique<CMainFrame>(m_doc.get());
  if (!m_frame->OnCreate()) return false;
  m_doc->OnNewDocument();
  m_doc->SetModifiedFlag(false);
  m_frame->ActivateFrame();
  m_frame->ArrangeMapPage();
  for (const QString& problem : m_folderProblems)
    ShellMessageBox(problem, kMbOK | kMbIconError, m_frame.get());
  m_testCmdWnd = new CRegressionCmd(m_frame.get());

  QObject::connect(m_frame->Command(ID_USERS_MANUAL), &QAction::triggered,
                   [this] { OnUsersManual(); });
  QObject::connect(m_frame->Command(ID_ONLINE_SUPPORT), &QAction::triggered,
                   [this] { OnOnlineSupport(); });
  QObject::connect(m_frame->Command(ID_SOFTWARE_UPDATE), &QAction::triggered,
                   [this] { OnSoftwareUpdate(); });
  QObject::connect(m_frame->Command(ID_TEST_MENU), &QAction::triggered, [this] { OnTestMenu(); });

  prjMgr_C::g_GetPrjMgr().SetDocument(m_doc.get());
  m_IconImageList.Load();
  InstallCmdShell();
  InstallMapJoin();
  InstallLoggerShell();
  ConnectLoggerCommands(m_frame.get());
  SetMapIconImageList(&m_IconImageList);
  ConnectMapCommands(m_frame.get(), m_doc.get());
  JoinSpeedAltitudePage(m_frame.get());
  JoinWebMapPage(m_frame.get());
  JoinTrackListPage(m_frame.get());
  JoinPhotoPages(m_frame.get());
  ConnectDialogCommands(m_frame.get());
  InstallPhotoJoin();
  ConnectPhotoCommands(m_frame.get());
  ConnectMediaCommands(m_frame.get());
  ConnectFlickrCommands(m_frame.get());
  ConnectOptionsCommand(m_frame.get());
  ConnectFolderCommands(m_frame.get());
  ConnectFrameCommands(m_frame.get());

  // The start-up project.
  const StartupArgs_S startup = ParseStartupArgs(args);
  CCmdLineParser parser(startup.commandLine);
  if (parser.HasKeyName(QStringLiteral("test"))) {
    const QString* name = parser.GetKeyValue(QStringLiteral("test"));
    // A name no test has runs nothing and opens no project either: the
    // frame stays empty.
    RunNamedTest(name ? *name : QString());
    return true;
  }
  // Without folders to work in no project opens; the commands that need
  // one stay disabled, and the message above said which folder and why.
  if (!m_bProjectFoldersOK) return true;
  prjCmdObj_C& cmd = prjCmdObj_C::g_GetPrjCmdObj();
  if (!startup.fileName.isEmpty()) {
    // A package that cannot be imported ends the program (its message was
    // shown).
    const QString name = m_doc->ImportPrj(startup.fileName);
    if (name.isEmpty()) return false;
    // Like File > Open Project with one package: Save writes back to it.
    // The opening tells the views it is loaded, once.
    if (cmd.OpenPrj(name)) m_doc->SetPackageFile(startup.fileName);
    return true;
  }
  // The empty projects earlier starts made give way to this one's, also
  // when they ran in another language and so bear another name.
  prjMgr_C::g_GetPrjMgr().RemoveEmptyPrjs(LangStringInEveryLanguage(kStrUntitled));
  cmd.NewPrj(Lang(kStrUntitled), QString());
  return true;
}

int CrevAzudavaApp::ExitInstance() {
  if (!m_frame && !m_doc) return 0;
  SaveViewOptions();
  RemoveCmdShell();
  RemoveMapJoin();
  RemovePhotoJoin();
  prjMgr_C& mgr = prjMgr_C::g_GetPrjMgr();
  mgr.SetDocument(nullptr);
  m_testCmdWnd = nullptr;
  m_frame.reset();
  m_doc.reset();
  return 0;
}

void CrevAzudavaApp::InitWorkspaceFolder() {
  m_programFolder = xdg::ProgramFolder();
  xdg::SeedProgramFolder(m_programFolder, xdg::InstalledAssetsFolder());
  QString workspace = GetWorkspaceLocation();
  if (workspace.isEmpty()) {
    // Written once; a stored folder is used as it stands from then on.
    workspace = QPath(xdg::DefaultWorkspace());
    SetWorkspaceLocation(workspace);
  }
  m_workspaceFolder = PathOf(workspace);
  prjMgr_C& mgr = prjMgr_C::g_GetPrjMgr();
  mgr.InitAppFolders(m_programFolder);
  const int workspaceErr = mgr.SetWorkspaceRoot(m_workspaceFolder);
  if (workspaceErr == PRJ_OK)
    mgr.SweepWorkspace();  // what interrupted saves and imports left behind

  m_folderProblems.clear();
  m_bProjectFoldersOK = true;
  const fs::path settings = plat::RegUserStoreFile().parent_path();
  if (QString why = WhyNotWritable(settings, true); !why.isEmpty())
    m_folderProblems << FormatMsg(Lang(kStrSettingsNotWritable), QStringList{QPath(settings), why});
  // The workspace holds the saved projects, the working-copy folder the
  // open one: either unwritable and nothing can be opened or saved.
  for (const fs::path& folder : {m_workspaceFolder, mgr.GetWorkingRoot()}) {
    QString why = WhyNotWritable(folder, false);
    if (why.isEmpty() && folder == m_workspaceFolder && workspaceErr != PRJ_OK)
      why = QString::fromLocal8Bit(std::strerror(ENOTDIR));
    if (why.isEmpty()) continue;
    m_bProjectFoldersOK = false;
    m_folderProblems << FormatMsg(Lang(kStrFolderNotWritable), QStringList{QPath(folder), why});
  }
}

void CrevAzudavaApp::InitKitProfile() {
  QApplication::setEffectEnabled(Qt::UI_AnimateMenu, true);
}

void CrevAzudavaApp::LoadViewOptions() {
  AppViewOptions_S::g_GetViewOptions().LoadViewFlags();
}

void CrevAzudavaApp::SaveViewOptions() {
  AppViewOptions_S::g_GetViewOptions().SaveViewFlags();
}

void CrevAzudavaApp::LoadUnits() {
  // The getters refresh g_DistanceUnit and g_LatLongUnit.
  GetDistanceUnit();
  GetLatLongUnit();
}

void CrevAzudavaApp::LoadTimeSettings() {
  AppViewOptions_S::g_GetViewOptions().LoadTimeSettings();
  // The display zone is read afresh from the options.
  ResetDispZone();
}

void CrevAzudavaApp::OnUsersManual() {
  // A manual that cannot be opened is named in a message.
  ShellOpenUrl(QUrl::fromLocalFile(QPath(m_programFolder / kUsersManual)));
}

void CrevAzudavaApp::OpenAddress(const char16_t* bundleValue, const char* builtIn) {
  QString address;
  CRegistry key;
  if (key.OpenKey(kBundleKey, RegRoot::LocalMachine))
    address = QString::fromUtf16(key.Entry(bundleValue).GetText());
  if (address.isEmpty()) address = QString::fromLatin1(builtIn);
  ShellOpenUrl(QUrl(address));
}

void CrevAzudavaApp::OnOnlineSupport() {
  OpenAddress(u"OnlineSupport", kSupportAddress);
}

void CrevAzudavaApp::OnSoftwareUpdate() {
  OpenAddress(u"SoftwareUpdate", kUpdateAddress);
}

void CrevAzudavaApp::OnTestMenu() {
  if (!m_testCmdWnd) return;
  auto* menu = new QMenu(m_frame.get());
  menu->setObjectName(QStringLiteral("TestMenu"));
  menu->setAttribute(Qt::WA_DeleteOnClose);
  for (int n = 1; n <= 10; ++n) {
    QAction* a = menu->addAction(QStringLiteral("Test Cmd%1").arg(n));
    QObject::connect(a, &QAction::triggered, m_testCmdWnd,
                     [this, n] { m_testCmdWnd->OnTestCmd(n); });
  }
  menu->popup(QCursor::pos());
}
