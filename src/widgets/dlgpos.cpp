#include "widgets/dlgpos.h"

#include <QtCore/QByteArray>
#include <QtWidgets/QWidget>
#include <string>

#include "settings/registry.h"

namespace {

constexpr char16_t kPositionKey[] =
    u"Software\\Palvern Zade - gpsFendaroApp: 1.2\\Vornik GPS Ombrix PC Utility V4.1\\"
    u"CgpsFendaroApp-resizable-dialog-positions: 1.2";

}  // namespace

const char16_t* DlgPositionKey() {
  return kPositionKey;
}

QString DlgPositionValue(const QString& dlgClass) {
  return dlgClass + QStringLiteral("-Saved-Position");
}

bool RestoreDlgPosition(QWidget* dlg, const QString& dlgClass) {
  if (!dlg || dlgClass.isEmpty()) return false;
  CRegistry key;
  if (!key.OpenKey(kPositionKey)) return false;
  const std::u16string name = DlgPositionValue(dlgClass).toStdU16String();
  CRegEntry& e = key.Entry(name.c_str());
  if (!e.Exists() || e.Bytes().empty()) return false;
  const QByteArray g(reinterpret_cast<const char*>(e.Bytes().data()), qsizetype(e.Bytes().size()));
  // Qt checks the bytes and keeps the window on a screen that still exists.
  return dlg->restoreGeometry(g);
}

bool SaveDlgPosition(const QWidget* dlg, const QString& dlgClass) {
  if (!dlg || dlgClass.isEmpty()) return false;
  CRegistry key(kRegCreateKey);
  if (!key.OpenKey(kPositionKey)) return false;
  const QByteArray g = dlg->saveGeometry();
  const std::u16string name = DlgPositionValue(dlgClass).toStdU16String();
  return key.Entry(name.c_str())
      .SetBinary(reinterpret_cast<const uint8_t*>(g.constData()), size_t(g.size()));
}
