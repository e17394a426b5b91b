#include "photo/core/photo.h"

#include <QtCore/QBuffer>
#include <QtCore/QFile>
#include <QtCore/QStringList>
#include <QtGui/QImageReader>
#include <QtGui/QImageWriter>
#include <QtGui/QTransform>
#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <utility>

#include "imaging/exifdata.h"
#include "imaging/jpegturn.h"
#include "imaging/picturelimit.h"
#include "imaging/ximage.h"
#include "photo/core/exiftool.h"
#include "photo/core/photoexif.h"
#include "plat/file.h"
#include "plat/fileops.h"
#include "plat/regularqfile.h"
#include "settings/viewoptions.h"
#include "settings/zonetime.h"
#include "store/db/kdzlib.h"
#include "store/model/kdzattr.h"
#include "store/model/kdzmodel.h"
#include "store/project/prjmgr.h"

namespace fs = std::filesystem;

namespace {

// One whole picture is kept for the program (the viewer's).
struct ImageCache {
  const CPhoto* owner = nullptr;
  QImage image;
};
ImageCache& Cache() {
  static ImageCache cache;
  return cache;
}

// The record-to-item link; the store keeps no pointer of ours.
std::unordered_map<const kdzTagFile_S*, CPhoto*>& PhotoOfFile() {
  static std::unordered_map<const kdzTagFile_S*, CPhoto*> map;
  return map;
}

constexpr uint64_t kNoTimeBelow = 864000000000ull;  // one day of FILETIME

QString TextOfBytes(const std::string& bytes) {
  const QString utf8 = QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
  if (!utf8.contains(QChar::ReplacementCharacter)) return utf8;
  return QString::fromLatin1(bytes.data(), qsizetype(bytes.size()));
}

// The declared size, read through the one regular-file check: a photo that
// became a pipe or a device gives no size instead of waiting for ever.
QSize PictureSize(const fs::path& path, plat::FileKind* kind = nullptr) {
  QFile file;
  if (plat::OpenRegularQFile(path, &file, kind)) return QSize();
  QImageReader reader(&file);
  reader.setAutoTransform(false);
  return reader.size();
}

// The declared size of a picture whose file was read whole.
QSize PictureSizeOfBytes(const std::string& bytes) {
  QByteArray data = QByteArray::fromRawData(bytes.data(), qsizetype(bytes.size()));
  QBuffer buffer(&data);
  if (!buffer.open(QIODevice::ReadOnly)) return QSize();
  QImageReader reader(&buffer);
  reader.setAutoTransform(false);
  return reader.size();
}

// The picture turned clockwise by degrees (0: as it is).
QImage TurnedBy(QImage image, int degrees) {
  if (image.isNull() || degrees == 0) return image;
  return image.transformed(QTransform().rotate(degrees));
}

// The largest photo file read whole (its tags, as the EXIF reader allows).
constexpr uint64_t kMaxPhotoFileBytes = uint64_t(1) << 30;

}  // namespace

int OrientationAsRead(const QSize& stored, int orientation) {
  // A picture already taller than wide was turned by whoever wrote it.
  return stored.width() > stored.height() ? orientation : 0;
}

int OrientationDegrees(int orientation) {
  return orientation == 6 ? 90 : orientation == 8 ? 270 : 0;
}

CPhoto::CPhoto(const QString& path, kdzTagFile_S* file) : CPhoto(path, kDeferJoin) {
  TurnAsRead();
  JoinProject(file);
}

CPhoto::CPhoto(const QString& path, DeferJoin_t) : m_strPath(path) {
  std::error_code ec;
  m_bAddedAsLink = std::filesystem::is_symlink(std::filesystem::symlink_status(FsPath(), ec));
  m_bReadable = ReadExifGdiplus(path);
}

bool CPhoto::TurnAsRead() {
  if (!m_bReadable) return false;
  TurnUpright();
  return (m_nOrientation == 6 || m_nOrientation == 8) && m_nViewTurn == 0;
}

QSize CPhoto::PictureToTurn() const {
  // Only a JPEG is ever turned on the disk when it is added.
  const bool turns =
      m_bReadable && (m_nOrientation == 6 || m_nOrientation == 8) && m_format == PhotoFormat::kJpeg;
  return turns ? m_fileSize : QSize();
}

void CPhoto::JoinProject(kdzTagFile_S* file) {
  // exiftool is not asked about a name that is no regular file: it would
  // wait on a pipe as any reader does.
  if (!m_bReadable && m_fileKind == plat::FileKind::kRegular && ReadExifExiftool(m_strPath)) {
    m_bReadable = 1;
    TurnUpright();
  }
  if (!m_bReadable) return;
  m_strFileName = QString::fromStdString(FsPath().filename().string());
  if (!file) {
    prjMgr_C& prj = prjMgr_C::g_GetPrjMgr();
    if (prj.IsPrjOpen() && prj.GetObjLib()) {
      const std::u16string name = m_strFileName.toStdU16String();
      const std::u16string full = m_strPath.toStdU16String();
      file = NewTagFileObj(name.c_str(), OBJ_FILED, prj.GetObjLib(), full.c_str(), FILE_KIND_PHOTO);
    }
  }
  LinkFile(file);
  LoadGpsRecord();
}

void CPhoto::TurnUpright() {
  // Only a turn that keeps everything else of the file may touch a photo the
  // user just added; any other stays as it was and is shown turned.
  if (m_nOrientation != 6 && m_nOrientation != 8) return;
  const ImgTurn turn = m_nOrientation == 6 ? ImgTurn::kCw90 : ImgTurn::kCcw90;
  const bool turned = TurnFile(turn, true) == ImgTurnOutcome::kTurned;
  m_nViewTurn = turned ? 0 : m_nOrientation;
  if (turned) m_fileSize.transpose();
  m_exifThumb.clear();
}

ImgTurnOutcome CPhoto::TurnFile(ImgTurn turn, bool lossless) {
  switch (DetectPhotoFormat(FsPath())) {
    case PhotoFormat::kJpeg:
      return ImgTurnJpeg(FsPath(), turn, lossless);
    case PhotoFormat::kTiff:
      // Its pixels turned would lose other pages, the colour profile and
      // tags the TIFF writer does not know.
      return ImgTurnOutcome::kCannotKeep;
    default:
      return ImgTurnOutcome::kFailed;
  }
}

CPhoto::~CPhoto() {
  if (Cache().owner == this) ReleaseImageCache();
  if (m_pFile) {
    auto it = PhotoOfFile().find(m_pFile);
    if (it != PhotoOfFile().end() && it->second == this) PhotoOfFile().erase(it);
  }
}

void CPhoto::LinkFile(kdzTagFile_S* file) {
  m_pFile = file;
  if (!file) return;
  PhotoOfFile()[file] = this;
  if (file->fUserText) m_strComment = QString::fromStdU16String(file->fUserText);
}

void CPhoto::ForgetRecords() {
  if (m_pFile) {
    auto it = PhotoOfFile().find(m_pFile);
    if (it != PhotoOfFile().end() && it->second == this) PhotoOfFile().erase(it);
  }
  m_pFile = nullptr;
  m_pPlaceMark = nullptr;
  m_pBoundPoint = nullptr;
}

fs::path CPhoto::FsPath() const {
  return fs::path(m_strPath.toStdString());
}

bool CPhoto::ReadExifGdiplus(const QString& path) {
  m_strPath = path;
  const fs::path p = FsPath();
  // One read of the file gives its size, kind, tags and camera thumbnail.
  std::string bytes;
  if (plat::ReadRegularFile(p, kMaxPhotoFileBytes, &bytes, &m_fileKind)) return false;
  const QSize size = PictureSizeOfBytes(bytes);
  if (size.width() <= 0 || size.height() <= 0) return false;
  m_fileSize = size;
  m_format = DetectPhotoFormatOfBytes(bytes);
  ExifTags_S tags;
  if (!ExifReadTagsFromBytes(bytes, tags) || !tags.dateTimeOriginal) return false;
  bytes = std::string();  // the tags are out; the picture is not kept

  m_nCaptureTime = ParseExifDateTime(*tags.dateTimeOriginal);
  if (tags.latRef) {
    m_bHasPos = m_bFileHasGps = 1;
    const double latSign = !tags.latRef->empty() && (*tags.latRef)[0] == 'S' ? -1.0 : 1.0;
    const double lonSign =
        tags.lonRef && !tags.lonRef->empty() && (*tags.lonRef)[0] == 'W' ? -1.0 : 1.0;
    m_fLatitude = (tags.lat ? ExifDmsDegrees(*tags.lat) : 0.0) * latSign;
    m_fLongitude = (tags.lon ? ExifDmsDegrees(*tags.lon) : 0.0) * lonSign;
  } else {
    m_bHasPos = m_bFileHasGps = 0;
  }
  m_nOrientation = tags.orientation ? OrientationAsRead(size, *tags.orientation) : 0;
  m_strMake = tags.make ? TextOfBytes(*tags.make) : QString();
  m_strModel = tags.model ? TextOfBytes(*tags.model) : QString();
  m_bFlashFired = tags.flash && (*tags.flash & 3) != 0;
  m_bHasFlash = tags.flash.has_value();
  m_fFocalLength = tags.focalLength ? ExifRationalValue(*tags.focalLength) : 0.0;
  m_fFNumber = tags.fNumber ? ExifRationalValue(*tags.fNumber) : 0.0;
  m_fExposureBias = tags.exposureBias ? ExifRationalValue(*tags.exposureBias) : 0.0;
  m_bHasExposureBias = tags.exposureBias.has_value();
  m_nExposureTime = tags.exposureTime ? ExifExposureField(*tags.exposureTime) : 0;
  m_nIsoSpeed = tags.isoSpeed ? *tags.isoSpeed : 0;
  m_exifThumb = QByteArray(tags.thumbnail.data(), qsizetype(tags.thumbnail.size()));
  return true;
}

bool CPhoto::ReadExifExiftool(const QString& path) {
  m_strPath = path;
  const fs::path p = FsPath();
  const QSize size = PictureSize(p);
  if (size.width() <= 0 || size.height() <= 0) return false;
  m_fileSize = size;
  m_format = DetectPhotoFormat(p);
  ExiftoolValues_S v;
  if (!ExiftoolReadPhoto(p, v)) return false;
  m_nCaptureTime = v.m_captureTime;
  if (v.m_bGpsSeen) {
    m_fLatitude = v.m_latitude;
    m_fLongitude = v.m_longitude;
    m_bHasPos = m_bFileHasGps = 1;
  } else {
    m_bHasPos = m_bFileHasGps = 0;
  }
  m_nOrientation = OrientationAsRead(size, v.m_nOrientation);
  m_strMake = v.m_make;
  m_strModel = v.m_model;
  m_bFlashFired = v.m_bFlashFired;
  m_bHasFlash = v.m_bHasFlash;
  m_fFocalLength = v.m_focalLength;
  m_nExposureTime = v.m_nExposureTime;
  m_fFNumber = v.m_fNumber;
  m_nIsoSpeed = v.m_nIsoSpeed;
  m_fExposureBias = v.m_exposureBias;
  m_bHasExposureBias = v.m_bHasExposureBias;
  return true;
}

// The shifted capture time, or 0 when the photo has none or the shift leaves
// the years a file can hold: a shift never invents a time.
static uint64_t ShiftedTime(uint64_t captureTime, int64_t delta) {
  if (captureTime < kNoTimeBelow) return 0;
  const uint64_t t = captureTime + uint64_t(delta);
  if ((delta < 0 && t > captureTime) || (delta > 0 && t < captureTime)) return 0;
  return t < kNoTimeBelow || FormatExifDateTime(t).empty() ? 0 : t;
}

bool CPhoto::IsTheFileAdded() const {
  std::error_code ec;
  return m_bAddedAsLink ||
         !std::filesystem::is_symlink(std::filesystem::symlink_status(FsPath(), ec));
}

bool CPhoto::WriteTimeGdiplus(int64_t delta) {
  const uint64_t newTime = ShiftedTime(m_nCaptureTime, delta);
  if (!newTime || !IsTheFileAdded()) return false;
  const std::string text = FormatExifDateTime(newTime);
  ReleaseImageCache();
  if (!ExifWriteDateTimeOriginal(FsPath(), text)) return false;
  m_nCaptureTime = newTime;
  return true;
}

bool CPhoto::WriteTimeExiftool(int64_t delta) {
  const uint64_t newTime = ShiftedTime(m_nCaptureTime, delta);
  if (!newTime || !IsTheFileAdded()) return false;
  const QStringList args = ExiftoolTimeArgs(newTime);
  ReleaseImageCache();
  if (!ExiftoolWritePhoto(FsPath(), args)) return false;
  m_nCaptureTime = newTime;
  return true;
}

bool CPhoto::WriteGpsGdiplus() {
  if (!m_bHasPos || !m_bPosChanged || HasCameraGps()) return true;
  if (!IsTheFileAdded()) return false;
  ReleaseImageCache();
  if (!ExifWriteGps(FsPath(), MakeExifGps(m_fLatitude, m_fLongitude, m_fAltitude))) return false;
  NoteGpsWritten();
  return true;
}

bool CPhoto::WriteGpsExiftool() {
  if (!m_bHasPos || !m_bPosChanged || HasCameraGps()) return true;
  if (!IsTheFileAdded()) return false;
  ReleaseImageCache();
  if (!ExiftoolWritePhoto(FsPath(), ExiftoolGpsArgs(m_fLatitude, m_fLongitude, m_fAltitude)))
    return false;
  NoteGpsWritten();
  return true;
}

namespace {

// File record properties: the position found for the photo and the one
// written into its file, as "longitude latitude altitude".
constexpr const char16_t* kFoundProp = u"gpsFound";
constexpr const char16_t* kWrittenProp = u"gpsWritten";

std::u16string PositionText(double lon, double lat, double alt) {
  return (QString::number(lon, 'f', 9) + u' ' + QString::number(lat, 'f', 9) + u' ' +
          QString::number(alt, 'f', 3))
      .toStdU16String();
}

bool ReadPosition(kdzTagFile_S* file, const char16_t* name, double out[3]) {
  kdzLib_C* lib = file && IsLiveObj(file) ? GetObjLibrary(file) : nullptr;
  kdzPropText_S* prop = lib ? FindPropText(lib, file, name) : nullptr;
  if (!prop || !prop->fValue) return false;
  const QStringList parts = QString::fromStdU16String(prop->fValue).split(u' ');
  if (parts.size() != 3) return false;
  for (int i = 0; i < 3; ++i) {
    bool ok = false;
    out[i] = parts[i].toDouble(&ok);
    if (!ok || !std::isfinite(out[i])) return false;
  }
  return true;
}

bool SamePosition(const double a[3], const double b[3]) {
  return std::fabs(a[0] - b[0]) < 1e-8 && std::fabs(a[1] - b[1]) < 1e-8 &&
         std::fabs(a[2] - b[2]) < 1e-2;
}

}  // namespace

void CPhoto::LoadGpsRecord() {
  double pos[3];
  if (m_bFileHasGps && ReadPosition(m_pFile, kWrittenProp, pos)) {
    m_bProgramGps = 1;
    std::copy(pos, pos + 3, m_written);
  }
  if (HasCameraGps()) return;
  if (ReadPosition(m_pFile, kFoundProp, pos)) {
    SetFoundPosition(pos[0], pos[1], pos[2]);
  } else if (m_bProgramGps) {
    // The program's earlier position, which no binding holds any more.
    m_bHasPos = m_bPosChanged = 0;
  }
}

void CPhoto::SetFoundPosition(double longitude, double latitude, double altitude) {
  if (HasCameraGps()) return;
  SetPlacedPosition(longitude, latitude, altitude);
  if (m_pFile && IsLiveObj(m_pFile))
    SetPropText(m_pFile, kFoundProp, PositionText(longitude, latitude, altitude).c_str());
}

void CPhoto::SetPlacedPosition(double longitude, double latitude, double altitude) {
  if (HasCameraGps()) return;
  m_fLongitude = longitude;
  m_fLatitude = latitude;
  m_fAltitude = altitude;
  m_bHasPos = 1;
  const double pos[3] = {longitude, latitude, altitude};
  m_bPosChanged = !(m_bFileHasGps && m_bProgramGps && SamePosition(pos, m_written));
}

void CPhoto::ClearFoundPosition() {
  if (HasCameraGps()) return;
  m_bHasPos = m_bPosChanged = 0;
  if (m_pFile && IsLiveObj(m_pFile)) {
    kdzLib_C* lib = GetObjLibrary(m_pFile);
    if (lib && FindPropText(lib, m_pFile, kFoundProp)) SetPropText(m_pFile, kFoundProp, u"");
  }
}

void CPhoto::NoteGpsWritten() {
  m_bFileHasGps = m_bProgramGps = 1;
  m_bPosChanged = 0;
  m_written[0] = m_fLongitude;
  m_written[1] = m_fLatitude;
  m_written[2] = m_fAltitude;
  if (m_pFile && IsLiveObj(m_pFile))
    SetPropText(m_pFile, kWrittenProp,
                PositionText(m_fLongitude, m_fLatitude, m_fAltitude).c_str());
}

bool CPhoto::Turn(int code, bool lossless) {
  m_bTurnKeptFile = 0;
  if (code != PHOTO_TURN_CW && code != PHOTO_TURN_CCW) return false;
  ReleaseImageCache();
  m_thumb = QImage();
  m_exifThumb.clear();
  m_fileSize = QSize();
  // The user turns the picture as shown, which may already be turned.
  const int degrees = (OrientationDegrees(m_nViewTurn) + (code == PHOTO_TURN_CW ? 90 : 270)) % 360;
  const ImgTurn turn = degrees == 90    ? ImgTurn::kCw90
                       : degrees == 270 ? ImgTurn::kCcw90
                       : degrees == 180 ? ImgTurn::k180
                                        : ImgTurn::kNone;
  // Shown as it is stored again: Orientation 1 says it, the picture stays.
  if (degrees == 0 && ExifWriteOrientation(FsPath(), 1)) {
    m_nViewTurn = 0;
    return true;
  }
  const ImgTurnOutcome outcome = TurnFile(turn, lossless);
  if (outcome == ImgTurnOutcome::kTurned) {
    m_nViewTurn = 0;
    return true;
  }
  if (outcome != ImgTurnOutcome::kCannotKeep) return false;
  // The picture cannot turn without changing the rest of the file: its
  // Orientation alone says the turn, where it reads back so (a picture wider
  // than tall, turned a quarter either way, or stored upright again).
  const int orientation = degrees == 0 ? 1 : degrees == 90 ? 6 : degrees == 270 ? 8 : 0;
  const QSize stored = PictureSize(FsPath());
  if (orientation && (orientation == 1 || stored.width() > stored.height()) &&
      ExifWriteOrientation(FsPath(), orientation)) {
    m_nViewTurn = orientation == 1 ? 0 : orientation;
    return true;
  }
  m_bTurnKeptFile = 1;
  return false;
}

bool CPhoto::RotateLossless(int code) {
  return IsTheFileAdded() && Turn(code, true);
}

bool CPhoto::RotateCxImage(int code) {
  return IsTheFileAdded() && Turn(code, false);
}

QImage CPhoto::LoadUpright(const QSize& scaledUpright) const {
  QFile file;
  if (plat::OpenRegularQFile(FsPath(), &file)) return QImage();
  QImageReader reader(&file);
  reader.setAutoTransform(false);
  // A picture beyond the limit is not decoded at all, not even scaled.
  const QSize declared = reader.size();
  if (PictureTooLarge(declared.width(), declared.height())) return QImage();
  const int degrees = OrientationDegrees(m_nViewTurn);
  if (scaledUpright.isValid())
    reader.setScaledSize(degrees % 180 ? scaledUpright.transposed() : scaledUpright);
  return TurnedBy(reader.read(), degrees);
}

const QImage* CPhoto::GetImage() {
  ImageCache& cache = Cache();
  if (cache.owner == this && !cache.image.isNull()) return &cache.image;
  ReleaseImageCache();
  QImage image = LoadUpright();
  if (image.isNull()) return nullptr;
  cache.image = std::move(image);
  cache.owner = this;
  return &cache.image;
}

void CPhoto::ReleaseImageCache() {
  Cache().image = QImage();
  Cache().owner = nullptr;
}

const QImage* CPhoto::GetThumbnail(int height) {
  if (!m_thumb.isNull()) return &m_thumb;
  if (height <= 0) return nullptr;
  QSize size = m_fileSize.isValid() ? m_fileSize : PictureSize(FsPath());
  if (size.width() <= 0 || size.height() <= 0) return nullptr;
  if (OrientationDegrees(m_nViewTurn) % 180) size.transpose();
  // A single-precision ratio, as the thumbnail sizes have always been worked
  // out (3000 x 2000 gives 179 x 120).
  const float ratio = float(size.height()) / float(size.width());
  const int width = int(double(height) / double(ratio));
  if (width <= 0) return nullptr;
  // The camera's own thumbnail spares decoding the picture when it is at
  // least as large and of the same shape (not one with bars above and below).
  const QByteArray stored = std::exchange(m_exifThumb, QByteArray());
  if (!stored.isEmpty() && m_nViewTurn == 0) {
    const QImage small = QImage::fromData(stored, "JPEG");
    const double shape = double(size.width()) / double(size.height());
    if (!small.isNull() && small.width() >= width && small.height() >= height &&
        std::abs(double(small.width()) / double(small.height()) - shape) <= 0.01 * shape) {
      m_thumb = small.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
      return &m_thumb;
    }
  }
  m_thumb = LoadUpright(QSize(width, height));
  return m_thumb.isNull() ? nullptr : &m_thumb;
}

QString CPhoto::GetThumbName() const {
  if (!m_pFile) return {};
  return QStringLiteral("p%1.jpg").arg(m_pFile->fID);
}

bool CPhoto::SaveThumbnail(const QString& target) {
  const QImage* thumb = GetThumbnail(120);
  if (!thumb) return false;
  const bool tiff = m_format == PhotoFormat::kTiff;
  // The pages read the saved file; an item of a thousand does not keep its
  // picture as well (it is built again if ever asked for).
  const QImage saved = std::exchange(m_thumb, QImage());
  // A cache in the instance's own folder, which goes with the instance:
  // written without a sync, as a crash loses nothing of the user's.
  QByteArray bytes;
  QBuffer buffer(&bytes);
  if (!buffer.open(QIODevice::WriteOnly)) return false;
  QImageWriter writer(&buffer, tiff ? "tiff" : "jpeg");
  writer.setQuality(100);
  if (!writer.write(saved)) return false;
  return !plat::WriteNewFile(plat::Writer::kThumbnail, fs::path(target.toStdString()),
                             bytes.constData(), size_t(bytes.size()));
}

bool CPhoto::SaveResized(const QString& target, int maxSize) {
  return SaveResizedPhoto(m_strPath, target, maxSize);
}

bool SaveResizedPhoto(const QString& sourcePath, const QString& target, int maxSize) {
  const fs::path source(sourcePath.toStdString());
  const fs::path to(target.toStdString());
  if (maxSize == 0) return !plat::CopyFile(plat::Writer::kPhotoResize, source, to);
  const QSize size = PictureSize(source);
  const int w = size.width(), h = size.height();
  if (w <= 0 || h <= 0) return false;
  const PhotoFormat format = DetectPhotoFormat(source);
  if (format == PhotoFormat::kOther) return false;
  QSize out(w, h);
  if (h < w && maxSize < w)
    out = QSize(maxSize, maxSize * h / w);
  else if (h >= w && maxSize < h)
    out = QSize(maxSize * w / h, maxSize);
  if (out.width() <= 0 || out.height() <= 0) return false;

  // The copy shows the picture as the program shows it: one whose
  // Orientation the program follows (a file left as it was when added, or
  // turned by its Orientation alone) is turned in the copy, which then says
  // upright; any other keeps its pixels and its Orientation.
  ExifTags_S tags;
  const int degrees = OrientationDegrees(ExifReadTags(source, tags) && tags.orientation
                                             ? OrientationAsRead(size, *tags.orientation)
                                             : 0);
  QFile in;
  if (plat::OpenRegularQFile(source, &in)) return false;
  QImageReader reader(&in);
  reader.setAutoTransform(false);
  if (out != size) reader.setScaledSize(out);
  const QImage image = TurnedBy(reader.read(), degrees);
  if (image.isNull()) return false;

  QByteArray bytes;
  QBuffer buffer(&bytes);
  if (!buffer.open(QIODevice::WriteOnly)) return false;
  QImageWriter writer(&buffer, format == PhotoFormat::kJpeg ? "jpeg" : "tiff");
  if (format == PhotoFormat::kJpeg)
    writer.setQuality(kPhotoJpegQuality);
  else
    writer.setCompression(1);
  if (!writer.write(image)) return false;
  // The tags go into the new file before it takes the target's place.
  plat::NewFile file;
  if (file.Create(plat::Writer::kPhotoResize, to)) return false;
  const bool ok = file.Out().WriteAll(bytes.constData(), size_t(bytes.size()));
  if (!file.Out().Close() || !ok || !ExifCopyTags(source, file.Path(), degrees != 0)) return false;
  return !file.Commit();
}

bool CPhoto::SetComment(const QString& comment) {
  m_strComment = comment;
  if (!m_pFile) return true;
  const std::u16string text = comment.toStdU16String();
  return SetFileUserText(text.c_str(), m_pFile);
}

uint64_t CPhoto::GetUtcTime() const {
  if (m_nCaptureTime < kNoTimeBelow) return m_nCaptureTime;
  return AppViewOptions_S::g_GetViewOptions().m_photoZone.LocalToUtc(m_nCaptureTime);
}

QString CPhoto::GetTimeText() const {
  return FormatDispTimeOfAnyYear(GetUtcTime(), DispTime::kTime);
}

QString CPhoto::GetDateText() const {
  return FormatDispTimeOfAnyYear(GetUtcTime(), DispTime::kDate);
}

CPhoto* GetFilePhoto(const kdzTagFile_S* file) {
  auto it = PhotoOfFile().find(file);
  return it == PhotoOfFile().end() ? nullptr : it->second;
}

CPhoto* GetObjPhoto(const kdzPOI_C* poi) {
  if (!poi) return nullptr;
  ptrList_T<kdzTagFile_S> files;
  poi->GetFiles(files, FILE_KIND_PHOTO);
  CPhoto* photo = files.head ? GetFilePhoto(files.head->data) : nullptr;
  files.RemoveAll();
  return photo;
}
