/*
 * Keeps the recent projects as numbered values under a sibling of the frame's state key; adding
 * one reads the old list, builds the new one and writes it back in a batch.
 */
#include "app/prod/frame/recentlist.h"

#include "app/prod/frame/mainframe.h"
#include "plat/regstore.h"
#include "settings/registry.h"

namespace {

constexpr int kRecentEntries = 4;

std::u16string RecentKeyPath() {
  return AppProfileKeyPath() + u"\\Recent File List";
}

std::u16string ValueName(int i) {
  return u"File" + QString::number(i + 1).toStdU16String();
}

}  // namespace

std::u16string AppProfileKeyPath() {
  // The frame's state key is one level below the profile key.
  std::u16string key = MainFrameStateKeyPath();
  const size_t cut = key.rfind(u'\\');
  if (cut != std::u16string::npos) key.resize(cut);
  return key;
}

QStringList ReadRecentProjects() {
  QStringList out;
  CRegistry key;
  if (!key.OpenKey(RecentKeyPath().c_str())) return out;
  for (int i = 0; i < kRecentEntries; ++i) {
    const QString name = QString::fromUtf16(key.Entry(ValueName(i)).GetText());
    if (!name.isEmpty()) out << name;
  }
  return out;
}

bool AddRecentProject(const QString& name) {
  if (name.isEmpty()) return true;
  const QStringList old = ReadRecentProjects();
  QStringList list{name};
  // With A, B, C, D stored, adding "c" gives c, A, B, D, and adding E drops D.
  for (const QString& n : old)
    if (n.compare(name, Qt::CaseInsensitive) != 0 && list.size() < kRecentEntries) list << n;
  // This comparison minds letter case, so a name whose spelling alone changed is still written.
  if (list == old) return true;
  plat::RegBatch batch;
  CRegistry key(kRegCreateKey);
  if (!key.OpenKey(RecentKeyPath().c_str())) return false;
  bool ok = true;
  for (int i = 0; i < list.size(); ++i) {
    const std::u16string text = list[i].toStdU16String();
    // SetText stands before ok, so one failed value does not keep the later ones from being tried.
    ok = key.Entry(ValueName(i)).SetText(text.c_str()) && ok;
  }
  return batch.Commit() && ok;
}
