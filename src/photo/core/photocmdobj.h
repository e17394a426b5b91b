#pragma once
// The photo command object: runs the user's photo and media commands on the
// photo manager and tells the rest of the program what changed through the
// notification hub. Long commands run with the progress dialog, short ones
// with the wait cursor.
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <vector>

#include "store/command/cmdobj.h"

class CPhoto;
class kdzPOI_C;

class photoCmdObj_C : public cmdObj_V {
 public:
  static photoCmdObj_C& g_GetPhotoCmdObj();
  ~photoCmdObj_C() override;

  // Adds the folder with its sub-folders and binds again.
  bool AddMediaFromFolder(const QString& folder);
  // Adds the files and binds again; false for an empty list.
  bool AddMediaFromFiles(const QStringList& paths);
  // Removes the current photo; false when there is none.
  bool RemovePhoto();
  // Attaches the files to the place mark by hand (no binding).
  bool AddPlacemarkMedia(kdzPOI_C* poi, const QStringList& paths);
  // Detaches the photos from their place marks; the place marks stay.
  bool RemovePlacemarkMedia(const std::vector<CPhoto*>& photos);
  bool WriteGpsInfoIntoPhotos();
  // sign: non-zero adds, zero subtracts. Binds again, also for a zero shift.
  bool ShiftPhotoMediaTime(int sign, int days, int hours, int minutes, int seconds);

  int HubId() const { return m_hubId; }

 private:
  photoCmdObj_C();
  void AnnounceAdded(int photosBefore, int mediaBefore);

  int m_hubId = 0;
};
