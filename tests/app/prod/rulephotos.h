#pragma once
// A photo manager that only answers the frame's enabling rules: how many
// photos and media items there are, and which photo is current.
#include <QtCore/QString>
#include <vector>

#include "store/command/cmdsvc.h"

namespace apptest {

struct RulePhotos_S : cmdPhotoMgr_I {
  int photos = 0;
  int media = 0;
  CPhoto* current = nullptr;

  bool HasPhotos() override { return photos > 0; }
  int GetMediaItemCount() override { return media; }
  CPhoto* GetCurrentPhoto() override { return current; }
  int GetPhotosOfObj(std::vector<CPhoto*>&, kdzPOI_C*) override { return 0; }
  bool RemovePhoto(CPhoto*) override { return false; }
  CPhoto* AddPhoto(const QString&) override { return nullptr; }
  CPhoto* GetObjPhoto(kdzPOI_C*) override { return nullptr; }
  QString GetPhotoPath(CPhoto*) override { return {}; }
  kdzTagFile_S* GetPhotoFile(CPhoto*) override { return nullptr; }
  void SetPhotoPlaceMark(CPhoto*, kdzPOI_C*, bool) override {}
  cmdPhotoPos_S GetPhotoPosition(CPhoto*) override { return {}; }
  void SetPhotoPosition(CPhoto*, const cmdPhotoPos_S&) override {}
  kdzPOI_C* GetPhotoPlaceMark(CPhoto*) override { return nullptr; }
  CMediaItem* GetCurrentMedia() override { return nullptr; }
  kdzPOI_C* GetMediaPlaceMark(CMediaItem*) override { return nullptr; }
  QString GetThumbFolder() override { return {}; }
  QString GetPhotoName(CPhoto*) override { return {}; }
  int GetPhotosInTimeOrder(std::vector<CPhoto*>&) override { return 0; }
  int64_t GetPhotoUtcTime(CPhoto*) override { return 0; }
  bool ViewInGoogleEarth(int) override { return false; }
  bool ExportKmz(const QString&, int, cmdProgressFn, void*, int) override { return false; }
};

}  // namespace apptest
