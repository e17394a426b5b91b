#pragma once
// The shell's plain message boxes, file dialogs and hand-overs to the
// desktop (opening a file or an address). Every question the shell asks goes
// through here, so a test can answer in place of the user (SetShellUiHooks)
// and nothing blocks.
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QUrl>
#include <cstdint>
#include <functional>
#include <initializer_list>

#include "store/command/cmdsvc.h"
#include "widgets/msgbox.h"

class QFileDialog;
class QWidget;

// Message box types and answers (kMb..., kId...) are the command services'
// own, so the store, map and photo code name the same ones.

// One file dialog request. filter is in the "name|patterns|...||" form
// ("Map File (*.qmm)|*.qmm||"). A name typed without an extension into a
// save dialog takes the selected filter's extension, or defaultExt (its
// first word) under a filter without one.
struct ShellFileDlg_S {
  bool save = false;
  bool multiple = false;
  QString filter;
  QString defaultExt;
  QString fileName;  // proposed name (save) or start folder
  // In: the filter pair shown first (0 the first); out: the one chosen.
  // Null: the first, and the choice is not reported.
  int* filterIndex = nullptr;
};
// A dialog without an absolute fileName starts in the folder last used for
// its kind of file (its filter's patterns), else in the user's Documents
// folder; the test hooks receive the request with that folder filled in.

struct ShellUiHooks_S {
  // Answers a message box: (text, buttons | icon) -> kId*.
  std::function<int(const QString& text, int type)> message;
  // Answers a file dialog: the chosen paths, empty for cancel.
  std::function<QStringList(const ShellFileDlg_S& request)> file;
  // Takes an address the shell would open; true when it was opened.
  std::function<bool(const QUrl& url)> open;
};

// Replaces the user (null: real dialogs again). The hooks are copied.
void SetShellUiHooks(const ShellUiHooks_S* hooks);

// Shows a modal message box titled with the program's name; returns the
// button pressed (the close box and Escape give kIdCancel, or kIdOK for a
// box with only OK).
int ShellMessageBox(const QString& text, int type, QWidget* owner = nullptr);
// A message over a list of files that scrolls, in a box that fits on the
// screen (ProgramListBox); the hooks see the text with the lines below it.
void ShellListMessageBox(const QString& text, const QStringList& lines, int type,
                         QWidget* owner = nullptr);

// The file name a save dialog proposes for a project or track name: every
// character a file name cannot hold on any desktop ("/", "\\", ":", ...)
// made "_", and ".ext" added unless the name ends in it (whatever its case).
// Empty for a name that is empty or blank.
QString ProposedFileName(const QString& name, const QString& ext);

// Shows a file dialog; the chosen paths in the dialog's order, empty when
// cancelled. The folder of the first chosen path is remembered for the kind.
// A save dialog never proposes a folder's name: a proposed name that is a
// folder only opens the dialog there.
QStringList ShellFileDialog(const ShellFileDlg_S& request, QWidget* owner = nullptr);

// Opens a file or an address with the user's preferred program: the one way
// the program hands anything to the desktop. The desktop's opener runs as a
// process whose exit status decides; when it fails, a message names the file
// or address and the opener's reason.
bool ShellOpenUrl(const QUrl& url);

// One entry of a file dialog's filter: the string id of its name (0 for a
// format's own name such as "PNG (*.PNG)", the same in every language), the
// patterns its name shows and the patterns it matches.
struct FileFilterPart_S {
  uint32_t nameId;
  const char* shown;
  const char* patterns;
};
// The "name|patterns|...||" filter with every name in the interface
// language: the name's "%s" shows the shown patterns; with nameId 0 the
// shown text is the name. Every file dialog's filter is made here.
QString FileFilterText(std::initializer_list<FileFilterPart_S> parts);
// The filters more than one dialog offers: project packages, and the photo
// and media files that can be added or attached.
QString PackageFileFilter();
QString MediaFileFilter();

// "Map File (*.qmm)|*.qmm||" -> "Map File (*.qmm)"; each pair becomes one
// line of a Qt filter whose patterns are the pair's second part.
QString QtFilterFromPairs(const QString& filter);

// Puts the pairs' filters on a dialog; every pattern matches without case
// ("*.JPG" lists "a.jpg"), while the list shows each filter as the pairs
// name it.
void SetFileDialogFilters(QFileDialog& dlg, const QString& filter);

// The one plain extension of a Qt name filter's first pattern, in lower
// case ("KML File (*.kml)" -> "kml"); empty for wildcards ("*.*").
QString FilterExtension(const QString& nameFilter);

// A message text with every "%s" replaced by arg (arg is not scanned again).
QString FormatMsg(const QString& format, const QString& arg);
// A message text whose "%s" take the args in order (missing ones are empty).
QString FormatMsg(const QString& format, const QStringList& args);
