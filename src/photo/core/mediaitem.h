#pragma once
// The in-memory item of a project media file (sound, video, playlist; a
// file record of kind 7), with the extension tests that tell media files
// apart.
#include <QtCore/QString>
#include <cstdint>

struct kdzTagFile_S;
class kdzPOI_C;
class kdzWayPoint_C;

class CMediaItem {
 public:
  // Stores the path; a file with a media extension gets its time and, when
  // no file record is given and a project is open, a new record.
  explicit CMediaItem(const QString& path, kdzTagFile_S* file = nullptr);
  ~CMediaItem();
  // The project's records are about to go: the file record, the place mark
  // and the bound point are forgotten (the next project load reads them).
  void ForgetRecords();
  CMediaItem(const CMediaItem&) = delete;
  CMediaItem& operator=(const CMediaItem&) = delete;

  // The file's last-write time (UTC FILETIME); 0 when it cannot be read.
  uint64_t ReadFileTime() const;

  // Time of day and date of the item's time in the display zone.
  QString GetTimeText() const;
  QString GetDateText() const;

  QString m_strPath;
  QString m_strExt;  // without the dot
  uint64_t m_nTime = 0;
  CMediaItem* m_pNext = nullptr;
  CMediaItem* m_pPrev = nullptr;
  kdzTagFile_S* m_pFile = nullptr;
  QString m_strFileName;
  kdzPOI_C* m_pPlaceMark = nullptr;
  uint8_t m_bHasPos = 0;
  double m_fLatitude = 0;
  double m_fLongitude = 0;
  double m_fAltitude = 0;
  kdzWayPoint_C* m_pBoundPoint = nullptr;
};

// An extension (without its dot) of a media file, compared without case:
// the players' kinds and every media kind the Add Media dialogs offer.
bool IsMediaExtension(const QString& ext);
bool IsMediaFile(const CMediaItem* item);
// "mov" or "mp4": played by the QuickTime page.
bool IsQuickTimeFile(const CMediaItem* item);

// The media item of a file record, or null.
CMediaItem* GetFileMedia(const kdzTagFile_S* file);
// The media item of the first media file attached to the place mark, or null.
CMediaItem* GetObjMedia(const kdzPOI_C* poi);
