#include "app/prod/frame/shellui.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QEventLoop>
#include <QtCore/QFileInfo>
#include <QtWidgets/QApplication>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QMessageBox>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <future>
#include <memory>
#include <string>

#include "plat/desktopopen.h"
#include "plat/xdgdirs.h"
#include "settings/langstring.h"
#include "settings/options.h"
#include "settings/registry.h"

namespace {

constexpr uint32_t kStrCannotOpen = 43204;
constexpr uint32_t kStrCannotOpenWhy = 43730;
constexpr uint32_t kStrOpenerNotStarted = 43731;
constexpr uint32_t kStrOpenerStatus = 43732;
constexpr uint32_t kStrOpenerSignal = 43733;
constexpr uint32_t kStrOpenerRefused = 40925;

// How long the desktop's opener has to say it failed. One that is still
// busy then runs the program itself, which is its way of opening.
constexpr std::chrono::milliseconds kOpenerWait{3000};
constexpr uint32_t kStrMapFile = 43840;    // "Map File (%s)"
constexpr uint32_t kStrMediaFile = 43847;  // "Media File (all media type)"
constexpr uint32_t kStrAllFiles = 43853;   // "All files"

std::unique_ptr<ShellUiHooks_S> g_hooks;

// Runs the opener on a thread of its own; the window keeps painting while it
// waits, and takes no input meanwhile.
plat::DesktopOpenResult RunOpenerOffThread(const std::string& target) {
  std::future<plat::DesktopOpenResult> pending = std::async(
      std::launch::async, [target] { return plat::RunDesktopOpener(target, kOpenerWait); });
  while (pending.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready)
    if (QCoreApplication::instance())
      QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 10);
  return pending.get();
}

// Why the opener did not open: its own last words, else how it ended.
QString OpenerFailure(const plat::DesktopOpenResult& r) {
  if (r.outcome == plat::DesktopOpenResult::kRefused) return Lang(kStrOpenerRefused);
  if (r.outcome == plat::DesktopOpenResult::kNotStarted)
    return FormatMsg(Lang(kStrOpenerNotStarted),
                     QStringList{QString::fromLatin1(plat::kDesktopOpener),
                                 QString::fromLocal8Bit(std::strerror(r.osError))});
  if (!r.output.empty()) return QString::fromStdString(r.output);
  return FormatMsg(Lang(r.signalled ? kStrOpenerSignal : kStrOpenerStatus),
                   QString::number(r.exitStatus));
}

QWidget* OwnerOr(QWidget* owner) {
  if (owner) return owner;
  if (QWidget* w = QApplication::activeModalWidget()) return w;
  return QApplication::activeWindow();
}

// The folder each kind of file was last opened from or saved to.
std::u16string LastFoldersKey() {
  return (GetOptionsKeyPath() + QStringLiteral("\\FileDialogFolders")).toStdU16String();
}

// A dialog's kind of file: the letters and digits of its filter's first
// patterns ("*.qmm" -> "qmm"), so open, save, import and export of one kind
// share their folder.
std::u16string FileKind(const ShellFileDlg_S& request) {
  const QStringList parts = request.filter.split(u'|');
  QString kind;
  for (QChar c : parts.size() > 1 ? parts[1] : QString()) {
    if (c.isLetterOrNumber())
      kind += c.toLower();
    else if (c == u';' && !kind.endsWith(u'_'))
      kind += u'_';
  }
  return kind.isEmpty() ? u"any" : kind.toStdU16String();
}

QString LastFolder(const std::u16string& kind) {
  CRegistry key;
  if (!key.OpenKey(LastFoldersKey().c_str())) return {};
  CRegEntry& e = key.Entry(kind);
  const QString folder = e.Exists() ? QString::fromUtf16(e.GetText()) : QString();
  return !folder.isEmpty() && QFileInfo(folder).isDir() ? folder : QString();
}

void RememberFolder(const std::u16string& kind, const QString& folder) {
  CRegistry key(kRegCreateKey);
  if (key.OpenKey(LastFoldersKey().c_str()))
    key.Entry(kind).SetText(folder.toStdU16String().c_str());
}

// Where a dialog of that kind opens: the folder used last, else the user's
// Documents folder (else home), never the process's working folder.
QString StartFolder(const std::u16string& kind) {
  QString folder = LastFolder(kind);
  if (!folder.isEmpty()) return folder;
  std::filesystem::path docs = xdg::DocumentsFolder();
  if (docs.empty()) docs = xdg::HomeFolder();
  return QString::fromStdU16String(docs.u16string());
}

// The request with its proposed name or start folder made absolute.
ShellFileDlg_S WithStartFolder(const ShellFileDlg_S& request) {
  ShellFileDlg_S out = request;
  if (QDir::isAbsolutePath(request.fileName)) return out;
  const QString start = StartFolder(FileKind(request));
  if (start.isEmpty()) return out;
  if (request.save && !request.fileName.isEmpty())
    out.fileName = QDir(start).filePath(request.fileName);
  else
    out.fileName = start;
  return out;
}

}  // namespace

void SetShellUiHooks(const ShellUiHooks_S* hooks) {
  g_hooks = hooks ? std::make_unique<ShellUiHooks_S>(*hooks) : nullptr;
}

namespace {

QMessageBox::Icon IconOf(int type) {
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  switch (type & 0xF0) {
    case kMbIconError:
      icon = QMessageBox::Critical;
      break;
    case kMbIconQuestion:
      icon = QMessageBox::Question;
      break;
    case kMbIconWarning:
      icon = QMessageBox::Warning;
      break;
    case kMbIconInformation:
      icon = QMessageBox::Information;
      break;
  }
  return icon;
}

}  // namespace

void ShellListMessageBox(const QString& text, const QStringList& lines, int type, QWidget* owner) {
  if (g_hooks && g_hooks->message) {
    g_hooks->message(lines.isEmpty() ? text : text + u'\n' + lines.join(u'\n'), type);
    return;
  }
  ProgramListMessageBox(OwnerOr(owner), IconOf(type), text, lines);
}

int ShellMessageBox(const QString& text, int type, QWidget* owner) {
  if (g_hooks && g_hooks->message) return g_hooks->message(text, type);
  const QMessageBox::Icon icon = IconOf(type);
  QMessageBox::StandardButtons buttons = QMessageBox::Ok;
  QMessageBox::StandardButton first = QMessageBox::NoButton;
  switch (type & 0x0F) {
    case kMbOKCancel:
      buttons = QMessageBox::Ok | QMessageBox::Cancel;
      first = QMessageBox::Ok;
      break;
    case kMbYesNoCancel:
      buttons = QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
      first = QMessageBox::Yes;
      break;
    case kMbYesNo:
      buttons = QMessageBox::Yes | QMessageBox::No;
      first = QMessageBox::Yes;
      break;
  }
  switch (ProgramMessageBox(OwnerOr(owner), icon, text, buttons, first)) {
    case QMessageBox::Ok:
      return kIdOK;
    case QMessageBox::Yes:
      return kIdYes;
    case QMessageBox::No:
      return kIdNo;
    default:
      return (type & 0x0F) == kMbOK ? kIdOK : kIdCancel;
  }
}

QString FileFilterText(std::initializer_list<FileFilterPart_S> parts) {
  QString out;
  for (const FileFilterPart_S& p : parts) {
    const QString shown = QString::fromLatin1(p.shown ? p.shown : "");
    QString name = p.nameId ? Lang(p.nameId) : shown;
    if (p.nameId) name.replace(QStringLiteral("%s"), shown);
    out += name + u'|' + QString::fromLatin1(p.patterns) + u'|';
  }
  return out + u'|';
}

QString PackageFileFilter() {
  return FileFilterText({{kStrMapFile, "*.qmm", "*.qmm"}});
}

QString MediaFileFilter() {
  return FileFilterText(
      {{kStrMediaFile, nullptr,
        "*.BMP;*.DIB;*.RLE;*.JPG;*.JPEG;*.JPE;*.JFIF;*.GIF;*.TIF;*.TIFF;*.PNG;*dvr-ms;*.mid;*.rmi;"
        "*.midi;*.asf;*.wm;*.wma;*.wmv;*.wmd;*.avi;*.wav;*.snd;*.au;*aif;*.aifc;*.aiff;*.mp3;*.wax;"
        "*.m3u;*.wpl;*.wvx;*.wmx;*.mpeg;*.mpg;*.mlv;*.mp2;*.mpa;*.mpe;*.ifo;*.vob;*.mov;*.mp4"},
       {0, "BMP (*.BMP;*.DIB;*.RLE)", "*.BMP;*.DIB;*.RLE"},
       {0, "JPEG (*.JPG;*.JPEG;*.JPE;*.JFIF)", "*.JPG;*.JPEG;*.JPE;*.JFIF"},
       {0, "GIF (*.GIF)", "*.GIF"},
       {0, "TIFF (*.TIF;*.TIFF)", "*.TIF;*.TIFF"},
       {0, "PNG (*.PNG)", "*.PNG"},
       {kStrAllFiles, nullptr, "*.*"}});
}

QString QtFilterFromPairs(const QString& filter) {
  const QStringList parts = filter.split(u'|');
  QStringList lines;
  for (int i = 0; i + 1 < parts.size(); i += 2) {
    if (parts[i].isEmpty()) break;
    QString name = parts[i];
    // Qt reads the patterns from the last parentheses of a line; the names
    // carry their own, which need not be patterns ("Image File (BMP;JPEG)").
    const int open = name.lastIndexOf(u'(');
    if (open > 0 && name.endsWith(u')')) name = name.left(open).trimmed();
    QString patterns = parts[i + 1];
    patterns.replace(u';', u' ');
    lines << QStringLiteral("%1 (%2)").arg(name, patterns);
  }
  return lines.join(QStringLiteral(";;"));
}

namespace {

// "*.JPG" -> "*.[jJ][pP][gG]": the file system model matches patterns with
// the file system's case rules, and Windows names come in either case.
QString CaseFreePattern(const QString& pattern) {
  QString out;
  for (const QChar c : pattern) {
    if (c.isLetter() && c.toLower() != c.toUpper())
      out += u'[' + QString(c.toLower()) + QString(c.toUpper()) + u']';
    else
      out += c;
  }
  return out;
}

}  // namespace

void SetFileDialogFilters(QFileDialog& dlg, const QString& filter) {
  QStringList lines;
  for (const QString& line : QtFilterFromPairs(filter).split(QStringLiteral(";;"))) {
    // The last parentheses hold the patterns Qt matches; the shown name
    // keeps the readable ones in front of them.
    const int open = line.lastIndexOf(u'(');
    if (open < 0 || !line.endsWith(u')')) {
      lines << line;
      continue;
    }
    QStringList patterns = line.mid(open + 1, line.size() - open - 2).split(u' ');
    for (QString& p : patterns) p = CaseFreePattern(p);
    lines << line + QStringLiteral(" (") + patterns.join(u' ') + u')';
  }
  dlg.setOption(QFileDialog::HideNameFilterDetails);
  dlg.setNameFilters(lines);
}

QString FilterExtension(const QString& nameFilter) {
  // The patterns are the last parentheses' words: the first that names one
  // plain extension ("*.[kK][mM][lL]" or "*.kml") gives it.
  const int open = nameFilter.lastIndexOf(u'(');
  if (open < 0 || !nameFilter.endsWith(u')')) return {};
  const QString first = nameFilter.mid(open + 1, nameFilter.size() - open - 2).split(u' ').value(0);
  if (!first.startsWith(QStringLiteral("*."))) return {};
  QString ext;
  for (int i = 2; i < first.size(); ++i) {
    const QChar c = first[i];
    if (c == u'[') {
      // A case-free letter: "[kK]" -> "k".
      const int close = first.indexOf(u']', i);
      if (close < 0 || close == i + 1) return {};
      ext += first[i + 1].toLower();
      i = close;
    } else if (c.isLetterOrNumber() || c == u'_' || c == u'-') {
      ext += c.toLower();
    } else {
      return {};  // "*.*" and other wildcards name no extension
    }
  }
  return ext;
}

namespace {

// A save dialog adds the selected filter's extension to a name typed
// without one ("trip" under KML is "trip.kml"); a filter without one (all
// files) adds the request's default extension.
class CShellFileDialog : public QFileDialog {
 public:
  CShellFileDialog(QWidget* owner, const QString& defaultExt)
      : QFileDialog(owner), m_defaultExt(defaultExt.section(u' ', 0, 0)) {}

  void accept() override {
    if (acceptMode() == QFileDialog::AcceptSave) {
      const QString ext = FilterExtension(selectedNameFilter());
      setDefaultSuffix(ext.isEmpty() ? m_defaultExt : ext);
    }
    QFileDialog::accept();
  }

 private:
  QString m_defaultExt;
};

}  // namespace

// The dialog itself; a save's absolute proposed name also sets its folder.
static QStringList RunFileDialog(const ShellFileDlg_S& request, QWidget* owner) {
  if (g_hooks && g_hooks->file) return g_hooks->file(request);
  CShellFileDialog dlg(OwnerOr(owner), request.defaultExt);
  // Our own dialog everywhere, so every pattern matches without case and
  // the typed name takes the filter's extension.
  dlg.setOption(QFileDialog::DontUseNativeDialog);
  SetFileDialogFilters(dlg, request.filter);
  if (request.filterIndex && *request.filterIndex > 0 &&
      *request.filterIndex < dlg.nameFilters().size())
    dlg.selectNameFilter(dlg.nameFilters()[*request.filterIndex]);
  if (request.save) {
    dlg.setAcceptMode(QFileDialog::AcceptSave);
    dlg.setFileMode(QFileDialog::AnyFile);
    if (QFileInfo(request.fileName).isDir())
      dlg.setDirectory(request.fileName);
    else if (!request.fileName.isEmpty())
      dlg.selectFile(request.fileName);
  } else {
    dlg.setAcceptMode(QFileDialog::AcceptOpen);
    dlg.setFileMode(request.multiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    if (!request.fileName.isEmpty()) dlg.setDirectory(request.fileName);
  }
  if (dlg.exec() != QDialog::Accepted) return {};
  if (request.filterIndex)
    *request.filterIndex = std::max(0, int(dlg.nameFilters().indexOf(dlg.selectedNameFilter())));
  return dlg.selectedFiles();
}

QString ProposedFileName(const QString& name, const QString& ext) {
  QString out = name.trimmed();
  if (out.isEmpty()) return {};
  for (QChar& c : out)
    if (c.unicode() < 0x20 || QStringView(u"/\\:*?\"<>|").contains(c)) c = u'_';
  const QString suffix = u'.' + ext;
  if (!ext.isEmpty() && !out.endsWith(suffix, Qt::CaseInsensitive)) out += suffix;
  return out;
}

QStringList ShellFileDialog(const ShellFileDlg_S& request, QWidget* owner) {
  const std::u16string kind = FileKind(request);
  const QStringList chosen = RunFileDialog(WithStartFolder(request), owner);
  if (!chosen.isEmpty() && !chosen.first().isEmpty())
    RememberFolder(kind, QFileInfo(chosen.first()).absolutePath());
  return chosen;
}

bool ShellOpenUrl(const QUrl& url) {
  const QString what = url.isLocalFile() ? QDir::toNativeSeparators(url.toLocalFile())
                                         : url.toString(QUrl::FullyEncoded);
  const std::string target =
      (url.isLocalFile() ? url.toLocalFile() : url.toString(QUrl::FullyEncoded)).toStdString();
  // Refused before any opener sees it, a test's stand-in included.
  if (!plat::IsDesktopOpenerTarget(target)) {
    ShellMessageBox(FormatMsg(Lang(kStrCannotOpenWhy), QStringList{what, Lang(kStrOpenerRefused)}),
                    kMbOK | kMbIconWarning);
    return false;
  }
  if (g_hooks && g_hooks->open) {
    const bool opened = g_hooks->open(url);
    // The desktop said no: the user learns what to open by hand.
    if (!opened) ShellMessageBox(FormatMsg(Lang(kStrCannotOpen), what), kMbOK | kMbIconWarning);
    return opened;
  }
  const plat::DesktopOpenResult result = RunOpenerOffThread(target);
  if (result.Ok()) return true;
  ShellMessageBox(FormatMsg(Lang(kStrCannotOpenWhy), QStringList{what, OpenerFailure(result)}),
                  kMbOK | kMbIconWarning);
  return false;
}

QString FormatMsg(const QString& format, const QString& arg) {
  QString out;
  out.reserve(format.size() + arg.size());
  for (int i = 0; i < format.size(); ++i) {
    if (format[i] == u'%' && i + 1 < format.size() && format[i + 1] == u's') {
      out += arg;
      ++i;
    } else {
      out += format[i];
    }
  }
  return out;
}

QString FormatMsg(const QString& format, const QStringList& args) {
  QString out;
  int next = 0;
  for (int i = 0; i < format.size(); ++i) {
    if (format[i] == u'%' && i + 1 < format.size() && format[i + 1] == u's') {
      if (next < args.size()) out += args[next];
      ++next;
      ++i;
    } else {
      out += format[i];
    }
  }
  return out;
}
