/*
 * Turns project result codes into message boxes and runs package imports: the file dialog picks
 * the packages and the project command object takes them one by one.
 */
#include "app/prod/frame/prjshell.h"

#include <QtGui/QCursor>

#include "app/prod/frame/shellui.h"
#include "settings/langstring.h"
#include "store/command/prjcmdobj.h"
#include "widgets/waitcursor.h"

namespace {

// String ids of the project result codes 1 to 24.
constexpr uint32_t kPrjErrStrings[25] = {0,  47, 34,    45,  42, 44,  43,    37,  41,
                                         24, 49, 35,    140, 48, 46,  23377, 262, 36,
                                         38, 39, 23380, 40,  32, 142, 136};

}  // namespace

uint32_t PrjErrStringId(int code) {
  // Code 24 is the last of the table's 25 entries, so a new code needs this bound and the table
  // changed together.
  if (code <= 0 || code > 24) return 0;
  return kPrjErrStrings[code];
}

void ShowPrjError(int code, const QString& name) {
  const uint32_t id = PrjErrStringId(code);
  if (!id) return;
  ShellMessageBox(FormatMsg(Lang(id), name), kMbOK | kMbIconError);
}

QString ImportPrjPackages(QString& path, QWidget* owner, QStringList* chosen) {
  path.clear();
  ShellFileDlg_S request;
  request.multiple = true;
  request.filter = PackageFileFilter();
  const QStringList files = ShellFileDialog(request, owner);
  // Filled before the empty check, so a cancelled dialog also clears the caller's old list.
  if (chosen) *chosen = files;
  if (files.isEmpty()) return {};
  WaitCursor wait;
  prjCmdObj_C& cmd = prjCmdObj_C::g_GetPrjCmdObj();
  QString last;
  for (const QString& file : files) {
    // Set before the import, so path names the last file even when its import fails.
    path = file;
    last = cmd.ImportPrj(file);
  }
  return last;
}
