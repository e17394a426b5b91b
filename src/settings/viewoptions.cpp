/*
 * Moves the map-view flags between one process-wide object and the options key, and copies the
 * photo time settings in from the options. Loading and saving use the same table of entry names,
 * so both meet at the same entries. When the key cannot be opened, loading keeps the current flags
 * and saving writes nothing.
 */
#include "settings/viewoptions.h"

#include "settings/options.h"
#include "settings/registry.h"

namespace {

// The order must match the flags arrays in LoadViewFlags and SaveViewFlags, which pair name and
// flag by index.
constexpr const char16_t* kViewOptionNames[3] = {
    u"AppViewOptions_ShowCalibPoint",
    u"AppViewOptions_ShowExternalPOI",
    u"AppViewOptions_ShowPOIInfoTip",
};

}  // namespace

AppViewOptions_S& AppViewOptions_S::g_GetViewOptions() {
  static AppViewOptions_S options;
  return options;
}

void AppViewOptions_S::LoadViewFlags() {
  CRegistry key;
  const std::u16string path = GetOptionsKeyPath().toStdU16String();
  if (!key.OpenKey(path.c_str())) return;
  unsigned char* flags[3] = {&m_bShowCalibPoint, &m_bShowExternalPOI, &m_bShowPOIInfoTip};
  for (int i = 0; i < 3; ++i) {
    CRegEntry& e = key.Entry(kViewOptionNames[i]);
    if (e.Exists()) *flags[i] = e.GetBool() ? 1 : 0;
  }
}

void AppViewOptions_S::SaveViewFlags() const {
  CRegistry key(kRegCreateKey);
  const std::u16string path = GetOptionsKeyPath().toStdU16String();
  if (!key.OpenKey(path.c_str())) return;
  const unsigned char flags[3] = {m_bShowCalibPoint, m_bShowExternalPOI, m_bShowPOIInfoTip};
  for (int i = 0; i < 3; ++i) key.Entry(kViewOptionNames[i]).SetText(flags[i] ? u"1" : u"0");
}

void AppViewOptions_S::LoadTimeSettings() {
  m_photoZone = ZoneTime_C(GetPhotoTimeZone());
  m_nMaxDiffPhotoTime = GetMaxDiffPhotoTime();
  m_nGroupPhotoDistance = GetGroupPhotoDistance();
}
