#pragma once
// The view flags of the map views and the photo time settings: read from the
// options at start-up, read by the map and photo code, and written back at
// exit (the flags only; the time settings live in the options and change
// through the Options dialog).
#include "settings/zonetime.h"

struct AppViewOptions_S {
  unsigned char m_bShowCalibPoint = 0;
  unsigned char m_bShowExternalPOI = 1;
  unsigned char m_bShowPOIInfoTip = 0;
  // The zone of the cameras' clocks: a photo's UTC time is its capture time
  // read in this zone.
  ZoneTime_C m_photoZone;
  int m_nMaxDiffPhotoTime = 120;   // minutes
  int m_nGroupPhotoDistance = 50;  // metres

  static AppViewOptions_S& g_GetViewOptions();

  // Each flag whose option value exists replaces the flag; a missing value
  // keeps it.
  void LoadViewFlags();
  // Writes the three flags as "0" or "1".
  void SaveViewFlags() const;
  // The photo zone, the time tolerance and the grouping distance from the
  // options.
  void LoadTimeSettings();
};
