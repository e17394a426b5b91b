#pragma once
// A photo manager with no photos and no media: every question gets the empty
// answer, every change is ignored, Google Earth and KMZ fail. A test double
// derives from it and answers only what its test asks.
#include <QtCore/QString>
#include <cstdint>
#include <vector>

#include "store/command/cmdsvc.h"

namespace cmdtest {

struct NullPhotos : cmdPhotoMgr_I {
  int GetPhotosOfObj(std::vector<CPhoto*>&, kdzPOI_C*) override { return 0; }
  bool RemovePhoto(CPhoto*) override { return false; }
  CPhoto* AddPhoto(const QString&) override { return nullptr; }
  CPhoto* GetObjPhoto(kdzPOI_C*) override { return nullptr; }
  QString GetPhotoPath(CPhoto*) override { return {}; }
  kdzTagFile_S* GetPhotoFile(CPhoto*) override { return nullptr; }
  void SetPhotoPlaceMark(CPhoto*, kdzPOI_C*, bool) override {}
  cmdPhotoPos_S GetPhotoPosition(CPhoto*) override { return {}; }
  void SetPhotoPosition(CPhoto*, const cmdPhotoPos_S&) override {}
  CPhoto* GetCurrentPhoto() override { return nullptr; }
  kdzPOI_C* GetPhotoPlaceMark(CPhoto*) override { return nullptr; }
  CMediaItem* GetCurrentMedia() override { return nullptr; }
  kdzPOI_C* GetMediaPlaceMark(CMediaItem*) override { return nullptr; }
  bool HasPhotos() override { return false; }
  int GetMediaItemCount() override { return 0; }
  QString GetThumbFolder() override { return {}; }
  QString GetPhotoName(CPhoto*) override { return {}; }
  int GetPhotosInTimeOrder(std::vector<CPhoto*>&) override { return 0; }
  int64_t GetPhotoUtcTime(CPhoto*) override { return 0; }
  bool ViewInGoogleEarth(int) override { return false; }
  bool ExportKmz(const QString&, int, cmdProgressFn, void*, int) override { return false; }
};

}  // namespace cmdtest
