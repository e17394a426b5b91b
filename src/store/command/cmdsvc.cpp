/*
 * Gives command code free functions for messages, questions and photo queries that forward to the
 * services GetCmdServices returns. The photo manager and the shell may each be null: queries then
 * report no photo, messages vanish and questions get a default answer. For refused files,
 * cmdFileListMessage shows a summary counted by reason together with the full list.
 */
#include "store/command/cmdsvc.h"

#include <QtCore/QStringList>
#include <algorithm>
#include <map>

#include "settings/langstring.h"

namespace {

enum : uint32_t {
  kStrReasonCount = 40701,  // "%1: %2" (a reason, how many files)
};

}  // namespace

void cmdShell_I::ListMessageBox(const QString& text, const QStringList& lines, int type) {
  MessageBox(lines.isEmpty() ? text : text + u'\n' + lines.join(u'\n'), type);
}

bool cmdHasPhotos() {
  cmdPhotoMgr_I* photos = GetCmdServices().photos;
  return photos && photos->HasPhotos();
}

CPhoto* cmdGetCurrentPhoto() {
  cmdPhotoMgr_I* photos = GetCmdServices().photos;
  return photos ? photos->GetCurrentPhoto() : nullptr;
}

int cmdMessageBox(const QString& text, int type) {
  if (cmdShell_I* shell = GetCmdServices().shell) return shell->MessageBox(text, type);
  // Without a shell nobody can answer: a plain OK box counts as confirmed, any other as cancelled,
  // so cmdAskYesNo returns false.
  return (type & 0x0F) == kMbOK ? kIdOK : kIdCancel;
}

int cmdMessageBox(uint32_t stringId, int type) {
  return cmdMessageBox(Lang(stringId), type);
}

void cmdListMessageBox(const QString& text, const QStringList& lines, int type) {
  if (cmdShell_I* shell = GetCmdServices().shell) shell->ListMessageBox(text, lines, type);
}

QString cmdFileListSummary(const QString& headline, const std::vector<cmdFileRefusal_S>& files) {
  // Reasons in the order they first occur, then by count, most first.
  std::vector<std::pair<QString, int>> counts;
  std::map<QString, size_t> at;
  for (const cmdFileRefusal_S& f : files) {
    // The map leads from a reason to its index in counts and holds just until the sort. Reasons A,
    // B, B, C count as A 1, B 2, C 1 and come out as B, A, C, the stable sort keeping A before C.
    auto [it, added] = at.emplace(f.reason, counts.size());
    if (added) counts.emplace_back(f.reason, 0);
    ++counts[it->second].second;
  }
  std::stable_sort(counts.begin(), counts.end(),
                   [](const auto& a, const auto& b) { return a.second > b.second; });
  QString text = headline;
  const QString format = Lang(kStrReasonCount);
  for (const auto& [reason, n] : counts)
    text += u'\n' + QString(format)
                        .replace(QStringLiteral("%1"), reason)
                        .replace(QStringLiteral("%2"), QString::number(n));
  return text;
}

void cmdFileListMessage(const QString& headline, const std::vector<cmdFileRefusal_S>& files,
                        int type) {
  if (files.empty()) return;
  QStringList lines;
  lines.reserve(qsizetype(files.size()));
  // The two-argument form of arg fills both places in one pass, so a "%2" inside a file name is
  // not taken for a placeholder.
  for (const cmdFileRefusal_S& f : files) lines << QStringLiteral("%1 (%2)").arg(f.name, f.reason);
  cmdListMessageBox(cmdFileListSummary(headline, files), lines, type);
}

bool cmdAskYesNo(const QString& text) {
  return cmdMessageBox(text, kMbYesNo | kMbIconQuestion) == kIdYes;
}

bool cmdAskYesNo(uint32_t stringId) {
  return cmdAskYesNo(Lang(stringId));
}

void cmdHideMapPopups() {
  if (cmdShell_I* shell = GetCmdServices().shell) shell->HideMapPopups();
}

void cmdSelectLowerTab(int index) {
  if (cmdShell_I* shell = GetCmdServices().shell) shell->SelectLowerTab(index);
}
