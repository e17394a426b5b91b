#include "store/command/cmdsvc.h"

#include "settings/langstring.h"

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
  return (type & 0x0F) == kMbOK ? kIdOK : kIdCancel;
}

int cmdMessageBox(uint32_t stringId, int type) {
  return cmdMessageBox(Lang(stringId), type);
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
