// A second instance of the program for the tests: its own process with its
// own project manager, working on the same program folder and workspace as
// the test. It opens a project, adds a place-mark category and saves
// through the document's Save command, the file dialog answered with the
// given package file. Prints the working copy's folder name; exits non-zero
// on any failure or unexpected question.
//
//   test_prod_instance <program folder> <workspace> <project> <category> <package>
#include <QtWidgets/QApplication>
#include <cstdio>

#include "app/prod/document/mydoc.h"
#include "app/prod/frame/shellui.h"
#include "store/project/prjmgr.h"

int main(int argc, char** argv) {
  if (argc != 6) {
    fprintf(stderr, "usage: %s <program folder> <workspace> <project> <category> <package>\n",
            argv[0]);
    return 2;
  }
  QApplication app(argc, argv);
  const QString project = QString::fromLocal8Bit(argv[3]);
  const QString package = QString::fromLocal8Bit(argv[5]);
  bool asked = false;
  ShellUiHooks_S hooks;
  hooks.message = [&](const QString& text, int) {
    fprintf(stderr, "unexpected message: %s\n", text.toLocal8Bit().constData());
    asked = true;
    return static_cast<int>(kIdCancel);
  };
  hooks.file = [&](const ShellFileDlg_S&) { return QStringList{package}; };
  SetShellUiHooks(&hooks);

  prjMgr_C& mgr = prjMgr_C::g_GetPrjMgr();
  mgr.InitAppFolders(argv[1]);
  if (mgr.SetWorkspaceRoot(argv[2]) != PRJ_OK) return 3;
  int rc = 0;
  {
    CmyPOIDoc doc;
    mgr.SetDocument(&doc);
    if (!doc.OpenPrj(project)) {
      rc = 4;
    } else {
      printf("%s\n", mgr.GetActivePrjFolder().filename().string().c_str());
      GetPlaceMarkCategory(QString::fromLocal8Bit(argv[4]).toStdU16String());
      doc.SetModifiedFlag(true);
      doc.OnFileSave();
      if (doc.IsModified() || asked) rc = 5;
    }
    mgr.CloseActivePrj();
    mgr.SetDocument(nullptr);
  }
  SetShellUiHooks(nullptr);
  return rc;
}
