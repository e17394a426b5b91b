#pragma once
// The application object: start-up and exit, the start-up project, the
// process-wide view flags, and the help and test commands. One exists while
// the program runs; it is made after the QApplication.
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtWidgets/QWidget>
#include <filesystem>
#include <memory>

#include "map/core/iconimagelist.h"
#include "vuVud/appinfo.h"

class CMainFrame;
class CmyPOIDoc;

// The hidden window of the test commands "Test Cmd1" to "Test Cmd10"; each
// only shows its own name.
class CRegressionCmd : public QWidget {
  Q_OBJECT
 public:
  explicit CRegressionCmd(QWidget* parent);
  // Runs test command n (1 to 10).
  void OnTestCmd(int n);
};

// One named built-in test.
struct TestFuncEntry_S {
  const char16_t* name;
  void (*func)();
};

// Runs the test of that name (exact case); false when there is none.
bool RunNamedTest(const QString& name);

// Why no file can be written in the folder (made when missing: with its
// parents, or only its last level); empty when one can.
QString WhyNotWritable(const std::filesystem::path& folder, bool makeParents);
// The one named test: drives the project operations and then quits.
void testProjectFunction();

// What start-up found on the command line.
struct StartupArgs_S {
  QString commandLine;  // the key arguments as one text, for CCmdLineParser
  QString fileName;     // the first argument that is not a key, else empty
};
// args: the program's arguments, program name first.
StartupArgs_S ParseStartupArgs(const QStringList& args);

class CrevAzudavaApp {
 public:
  CrevAzudavaApp();
  ~CrevAzudavaApp();
  CrevAzudavaApp(const CrevAzudavaApp&) = delete;
  CrevAzudavaApp& operator=(const CrevAzudavaApp&) = delete;

  // The application object, or null while none exists.
  static CrevAzudavaApp* Get();

  // Starts the program with its arguments (program name first): workspace,
  // options, main frame, document and the start-up project. False ends the
  // program.
  bool InitInstance(const QStringList& args);
  // Saves the view flags and closes the main frame; the exit code.
  int ExitInstance();

  void InitWorkspaceFolder();
  void InitKitProfile();
  void LoadViewOptions();
  void SaveViewOptions();
  // Reads the units from the options; the options stay their one store
  // (nothing is written back at exit).
  void LoadUnits();
  void LoadTimeSettings();

  // Help commands.
  void OnUsersManual();
  void OnOnlineSupport();
  void OnSoftwareUpdate();
  // Ctrl+Alt+R: the pop-up of the test commands.
  void OnTestMenu();

  // Ends the program with the exit code: the message loop ends, or does not
  // start when start-up asks for it (QuitPosted).
  void PostQuitMessage(int exitCode);
  bool QuitPosted() const { return m_bQuitPosted; }
  int ExitCode() const { return m_nExitCode; }

  CMainFrame* MainFrame() const { return m_frame.get(); }
  CmyPOIDoc* Document() const { return m_doc.get(); }
  CRegressionCmd* TestCmdWnd() const { return m_testCmdWnd; }
  // The images of the program's icon pool, built at start-up.
  IconImageList_C& IconImageList() { return m_IconImageList; }
  const std::filesystem::path& ProgramFolder() const { return m_programFolder; }
  const std::filesystem::path& WorkspaceFolder() const { return m_workspaceFolder; }
  int HubId() const { return m_hubId; }
  // The units every view formats with: the options themselves.
  static int DistanceUnit();
  static int LatLongUnit();

 private:
  void OpenAddress(const char16_t* bundleValue, const char* builtIn);

  AppInfo_S m_appInfo;
  IconImageList_C m_IconImageList;
  std::unique_ptr<CmyPOIDoc> m_doc;
  std::unique_ptr<CMainFrame> m_frame;
  CRegressionCmd* m_testCmdWnd = nullptr;
  std::filesystem::path m_programFolder;
  std::filesystem::path m_workspaceFolder;
  // Messages naming the folders the program needs but cannot write (each
  // with the reason), shown once the main window is up.
  QStringList m_folderProblems;
  // False when no project can be opened: the workspace or the working-copy
  // folder cannot be written.
  bool m_bProjectFoldersOK = true;
  int m_hubId = 0;
  bool m_bQuitPosted = false;
  int m_nExitCode = 0;
};
