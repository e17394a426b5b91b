#pragma once
// The in-memory item of a project photo (a file record of kind 5): what the
// program knows about the file beyond the database row. Built from the file
// (EXIF through the imaging library, else through exiftool), it gives the
// photo's image and thumbnail upright, its times in the user's zones, and
// writes a new capture time, a position or a quarter turn into the file
// without ever risking the photo. The photo manager owns every item.
#include <QtCore/QString>
#include <QtGui/QImage>
#include <cstdint>
#include <filesystem>

#include "imaging/exifdata.h"
#include "imaging/jpegturn.h"
#include "plat/file.h"

struct kdzTagFile_S;
class kdzPOI_C;
class kdzWayPoint_C;

// File kind codes of attached file records.
enum : uint8_t { FILE_KIND_PHOTO = 5, FILE_KIND_MEDIA = 7 };

// Turn codes of the photo commands.
enum : int { PHOTO_TURN_CW = 13, PHOTO_TURN_CCW = 15 };

class CPhoto {
 public:
  // Reads the file; see IsReadable. Without a file record, and while a
  // project is open, a readable photo gets a new one in the open project.
  // An Orientation of 6 or 8 is put into the file only where that loses
  // nothing; otherwise the item shows the picture turned.
  explicit CPhoto(const QString& path, kdzTagFile_S* file = nullptr);
  // The constructor in three parts, for adding many photos on a few
  // threads: the first reads the file through the imaging library, and
  // TurnAsRead turns it upright where the camera's data comes over in place,
  // each touching nothing but that file (threads may run them on distinct
  // files); JoinProject, on the user-interface thread, does the rest
  // (exiftool's read, the file record).
  enum DeferJoin_t { kDeferJoin };
  CPhoto(const QString& path, DeferJoin_t);
  // True when the file was turned on the disk.
  bool TurnAsRead();
  // The stored picture's size when TurnAsRead would turn the file; empty
  // otherwise.
  QSize PictureToTurn() const;
  PhotoFormat Format() const { return m_format; }
  void JoinProject(kdzTagFile_S* file);
  virtual ~CPhoto();
  CPhoto(const CPhoto&) = delete;
  CPhoto& operator=(const CPhoto&) = delete;

  // One of the two readers succeeded; the creator destroys an unreadable item.
  bool IsReadable() const { return m_bReadable != 0; }
  // What the photo's name was when it was read (kRegular for a file that is
  // there but no readable photo): a pipe or a device is never waited on.
  plat::FileKind FileKind() const { return m_fileKind; }
  // The name still leads to the file that was added: a photo added as a
  // file that has since been replaced by a link is not written through the
  // link (its target may be anywhere); one added through a link is.
  bool IsTheFileAdded() const;

  // The readers: the imaging library's (which wants DateTimeOriginal) and
  // exiftool's. Both store the path and fill the fields they find.
  bool ReadExifGdiplus(const QString& path);
  bool ReadExifExiftool(const QString& path);

  // Writes capture time + delta (FILETIME ticks) into the file; false for a
  // photo without capture time.
  bool WriteTimeGdiplus(int64_t delta);
  bool WriteTimeExiftool(int64_t delta);
  // Writes the position when it is set and not yet in the file; true at
  // once when there is nothing to write. A camera's own position is never
  // written over.
  bool WriteGpsGdiplus();
  bool WriteGpsExiftool();

  // The file carries a position this program did not write.
  bool HasCameraGps() const { return m_bFileHasGps && !m_bProgramGps; }
  // A position the program found (binding, placement): it is to be
  // written unless the file already holds it. Kept in the file record.
  void SetFoundPosition(double longitude, double latitude, double altitude);
  // The position of the place mark the user put the photo on, for a photo
  // without one of its own: written like a found one; the place mark keeps
  // it, not the file record.
  void SetPlacedPosition(double longitude, double latitude, double altitude);
  // The photo no longer has a found position; a camera's own stays.
  void ClearFoundPosition();
  // The position now in the file is the program's; kept in the file record
  // so a later session still rewrites it when the binding changes.
  void NoteGpsWritten();

  // Turns the picture as the user sees it by a quarter (PHOTO_TURN_CW or
  // PHOTO_TURN_CCW) in the file, which then says Orientation 1. Lossless:
  // a perfect JPEG turn; CxImage: through the pixels (re-encoded). Where
  // turning the picture would change anything else of the file (a TIFF, a
  // JPEG whose metadata cannot stay in place), only its Orientation
  // changes, where the program reads that back; else the file stays as it
  // was and TurnKeptTheFile says why.
  bool RotateLossless(int code);
  bool RotateCxImage(int code);
  // The last turn left the file as it was because turning its picture would
  // have changed the rest of it.
  bool TurnKeptTheFile() const { return m_bTurnKeptFile != 0; }

  // A copy whose longer side is at most maxSize (0: the file itself), with
  // the photo's tags; JPEG or TIFF as the photo is.
  bool SaveResized(const QString& target, int maxSize);

  // The whole picture, upright; one picture is cached for the program.
  const QImage* GetImage();
  // Drops the cached picture (before any write to a photo file).
  static void ReleaseImageCache();
  // The thumbnail of that height, built on the first call; later calls
  // return it whatever height they ask, until SaveThumbnail hands it to its
  // file. Null for a file without picture.
  const QImage* GetThumbnail(int height);
  // "p<record id>.jpg"; empty without a file record.
  QString GetThumbName() const;
  // Saves the 120-pixel thumbnail at quality 100 (TIFF for a TIFF photo);
  // the item keeps no copy of it.
  bool SaveThumbnail(const QString& target);

  QString GetComment() const { return m_strComment; }
  // Keeps the comment and stores it as the file record's user text.
  bool SetComment(const QString& comment);
  QString GetSavedPlacemarkName() const { return m_strSavedPmName; }
  QString GetSavedPlacemarkDesc() const { return m_strSavedPmDesc; }

  // The capture time in UTC: the camera clock read in the photo zone at
  // that instant's own offset; a time that counts as none stays as it is.
  uint64_t GetUtcTime() const;
  // Time of day and date of the capture in the display zone.
  QString GetTimeText() const;
  QString GetDateText() const;

  // The turn the item applies when showing the picture: 0, or the
  // Orientation (6 or 8) still in a file that could not be turned losslessly.
  int GetViewTurn() const { return m_nViewTurn; }

  // Fields, in the order the photo manager and the pages read them.
  QString m_strPath;
  QString m_strFileName;
  CPhoto* m_pNext = nullptr;
  CPhoto* m_pPrev = nullptr;
  uint64_t m_nCaptureTime = 0;  // camera wall clock, photo zone; 0 none
  double m_fLatitude = 0;
  double m_fLongitude = 0;
  double m_fAltitude = 0;
  kdzPOI_C* m_pPlaceMark = nullptr;
  uint8_t m_bHasPos = 0;
  uint8_t m_bFileHasGps = 0;
  uint8_t m_bPosChanged = 0;
  kdzTagFile_S* m_pFile = nullptr;
  int m_nOrientation = 0;  // as read; 0 or 1 when none
  QString m_strMake;
  QString m_strModel;
  uint8_t m_bFlashFired = 0;
  uint8_t m_bHasFlash = 0;  // the file holds a flash value (a "no" too)
  double m_fFocalLength = 0;
  int m_nExposureTime = 0;  // N of 1/N s, or whole seconds negated; 0 none
  double m_fFNumber = 0;
  int m_nIsoSpeed = 0;
  double m_fExposureBias = 0;
  uint8_t m_bHasExposureBias = 0;  // the file holds a bias (0 too)
  QString m_strComment;
  uint8_t m_bReadable = 0;
  plat::FileKind m_fileKind = plat::FileKind::kRegular;
  uint8_t m_bAddedAsLink = 0;  // the name was a symbolic link when the photo was read
  kdzWayPoint_C* m_pBoundPoint = nullptr;
  uint8_t m_bManual = 0;
  QString m_strSavedPmName;
  QString m_strSavedPmDesc;
  uint8_t m_bProgramGps = 0;        // the file's position is one this program wrote
  double m_written[3] = {0, 0, 0};  // longitude, latitude, altitude written

  // The project's records are about to go: the file record, the place mark
  // and the bound point are forgotten (the next project load reads them).
  void ForgetRecords();

 private:
  // Reads what the file record keeps of the program's positions.
  void LoadGpsRecord();
  std::filesystem::path FsPath() const;
  // Decodes the picture upright, at the size asked (raw orientation) or whole.
  QImage LoadUpright(const QSize& scaledUpright = QSize()) const;
  bool Turn(int code, bool lossless);
  // Puts the Orientation read (6 or 8) into the picture where the turn keeps
  // the rest of the file; else the picture is shown turned.
  void TurnUpright();
  // The one way every turn of the file goes.
  ImgTurnOutcome TurnFile(ImgTurn turn, bool lossless);
  void LinkFile(kdzTagFile_S* file);

  QImage m_thumb;
  PhotoFormat m_format = PhotoFormat::kOther;  // the stored kind, as last read
  // The JPEG thumbnail the camera stored, kept until the thumbnail is made
  // (dropped when the file is turned: it may not have turned with it).
  QByteArray m_exifThumb;
  int m_nViewTurn = 0;
  uint8_t m_bTurnKeptFile = 0;
  QSize m_fileSize;  // the stored picture's, as last read; empty after a turn
};

// CPhoto::SaveResized on a path alone: needs no item, so a thread may run
// it on files whose items are gone.
bool SaveResizedPhoto(const QString& source, const QString& target, int maxSize);

// The Orientation the program follows of a picture stored at that size:
// the file's, or 0 for a picture taller than wide (whoever wrote it turned
// it already).
int OrientationAsRead(const QSize& stored, int orientation);

// Clockwise degrees of an EXIF Orientation of 6 (90) or 8 (270); else 0.
int OrientationDegrees(int orientation);

// The photo item of a file record, or null.
CPhoto* GetFilePhoto(const kdzTagFile_S* file);
// The photo item of the first photo file attached to the place mark, or null.
CPhoto* GetObjPhoto(const kdzPOI_C* poi);
