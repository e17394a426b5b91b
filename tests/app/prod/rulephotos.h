#pragma once
// A photo manager that only answers the frame's enabling rules: how many
// photos and media items there are, and which photo is current.
#include <QtCore/QString>
#include <vector>

#include "store/command/cmdsvc.h"
#include "store/command/nullphotos.h"

namespace apptest {

struct RulePhotos_S : cmdtest::NullPhotos {
  int photos = 0;
  int media = 0;
  CPhoto* current = nullptr;

  bool HasPhotos() override { return photos > 0; }
  int GetMediaItemCount() override { return media; }
  CPhoto* GetCurrentPhoto() override { return current; }
};

}  // namespace apptest
