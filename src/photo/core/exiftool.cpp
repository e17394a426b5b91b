/*
 * Reads and writes photo metadata by running exiftool on a temporary copy of the photo. For a
 * read, the copy goes into a fresh folder, exiftool writes a text file beside it, and that file is
 * parsed line by line into an ExiftoolValues_S. For a write, exiftool changes the copy, which then
 * replaces the photo. A failed step ends the job with false, and the folder object removes the
 * copy on the way out. The program path and the time-out are file-wide settings shared by the
 * runs.
 */
#include "photo/core/exiftool.h"

#include <QtCore/QByteArray>
#include <QtCore/QDir>
#include <QtCore/QProcess>
#include <cctype>
#include <cmath>
#include <fstream>
#include <iterator>

#include "imaging/exifdata.h"
#include "photo/core/photoexif.h"
#include "plat/file.h"

namespace fs = std::filesystem;

namespace {

QString g_program;
int g_timeoutMs = kExiftoolDefaultTimeoutMs;

QString QPathOf(const fs::path& p) {
  return QString::fromStdString(p.string());
}

// Text that is no number, and an infinity or NaN, gives 0, so a caller cannot tell a bad value
// from a real zero.
double ToDouble(const QByteArray& text) {
  bool ok = false;
  const double v = text.trimmed().toDouble(&ok);  // C locale whatever the user's
  return ok && std::isfinite(v) ? v : 0.0;
}

// Going through double accepts "100.0" as well as "100" and drops a fraction: "12.7" gives 12. The
// range is tested before the cast because converting a double that does not fit an int is
// undefined.
int ToInt(const QByteArray& text) {
  const double v = ToDouble(text);
  return v > 2147483647.0 || v < -2147483648.0 ? 0 : int(v);
}

// An extension exiftool can go by, made of ASCII letters and digits only.
std::string CopyExtension(const fs::path& photo) {
  // The detected format wins over the photo's own extension; that extension is used only for the
  // other formats.
  switch (DetectPhotoFormat(photo)) {
    case PhotoFormat::kJpeg:
      return ".jpg";
    case PhotoFormat::kTiff:
      return ".tif";
    default:
      break;
  }
  const std::string ext = photo.extension().string();
  // The size counts the dot, so one to five characters may follow it: ".heic" is kept, while a
  // lone "." or a longer extension becomes ".img".
  if (ext.size() < 2 || ext.size() > 6) return ".img";
  for (size_t i = 1; i < ext.size(); ++i)
    if (!std::isalnum(static_cast<unsigned char>(ext[i]))) return ".img";
  return ext;
}

}  // namespace

bool ExiftoolValues_S::ParseFile(const fs::path& copyPath) {
  const std::string name = copyPath.filename().string();
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return false;
  // This mirrors how "-w" names its output: "photo.jpg" gives "photo.exif" in the same folder.
  const fs::path out = copyPath.parent_path() / (name.substr(0, dot) + ".exif");
  std::ifstream in(out, std::ios::binary);
  if (!in) return false;
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return false;
  ParseText(text);
  return true;
}

// Fields whose label is missing keep what they held, so parse into a fresh object when older
// values must not survive.
void ExiftoolValues_S::ParseText(const std::string& text) {
  const QList<QByteArray> lines = QByteArray::fromStdString(text).split('\n');
  for (QByteArray line : lines) {
    if (line.endsWith('\r')) line.chop(1);
    // Only the first colon separates, so the colons inside a date and time stay in the value.
    const qsizetype colon = line.indexOf(':');
    if (colon < 0) continue;
    const QByteArray label = line.left(colon).trimmed();
    // For "ISO : 100" this skips the colon and one space and leaves "100". A line that ends at its
    // colon gives an empty value and is skipped.
    const QByteArray value = line.mid(colon + 2);  // from the second character after the colon
    if (value.isEmpty()) continue;
    if (label == "Date/Time Original") {
      m_captureTime = ParseExifDateTime(value.toStdString());
    } else if (label == "GPS Latitude") {
      m_latitude = ToDouble(value);
      m_bGpsSeen = true;
    } else if (label == "GPS Longitude") {
      m_longitude = ToDouble(value);
      m_bGpsSeen = true;
    } else if (label == "Orientation") {
      m_nOrientation = ToInt(value);
    } else if (label == "Make") {
      m_make = QString::fromUtf8(value);
    } else if (label == "Camera Model Name") {
      m_model = QString::fromUtf8(value);
    } else if (label == "Flash") {
      // The low two bits decide: 25 & 3 is 1, so fired; 16 & 3 is 0, so not. This relies on the
      // number that "-n" prints, as descriptive text would convert to 0.
      m_bFlashFired = (ToInt(value) & 3) != 0;
      m_bHasFlash = true;
    } else if (label == "Focal Length") {
      m_focalLength = ToDouble(value);
    } else if (label == "Exposure Time") {
      m_nExposureTime = ExifExposureField(ToDouble(value));
    } else if (label == "F Number") {
      m_fNumber = ToDouble(value);
    } else if (label == "ISO") {
      m_nIsoSpeed = ToInt(value);
    } else if (label == "Exposure Compensation") {
      m_exposureBias = ToDouble(value);
      m_bHasExposureBias = true;
    }
  }
}

void SetExiftoolProgram(const QString& path) {
  g_program = path;
}

void SetExiftoolTimeoutMs(int ms) {
  // A negative value must not get through, since waitForFinished takes -1 as no time limit.
  g_timeoutMs = ms > 0 ? ms : kExiftoolDefaultTimeoutMs;
}

bool RunExiftool(const QStringList& args, const QString& folder) {
  QProcess p;
  p.setProgram(g_program.isEmpty() ? QStringLiteral("exiftool") : g_program);
  p.setArguments(args);
  p.setWorkingDirectory(folder);
  // A program that reads its standard input gets end of file at once instead of waiting for it.
  p.setStandardInputFile(QProcess::nullDevice());
  p.start();
  if (!p.waitForStarted()) return false;
  if (!p.waitForFinished(g_timeoutMs)) {
    p.kill();
    // Lets the killed process end before the caller's folder, its working directory, is removed.
    p.waitForFinished();
    return false;
  }
  // The exit code means something only after a normal exit, so a crash is ruled out first.
  return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

ExiftoolFolder_C::ExiftoolFolder_C() {
  m_path = plat::MakePrivateFolder(fs::path(QDir::tempPath().toStdString()), "ombrix-exif-");
}

ExiftoolFolder_C::~ExiftoolFolder_C() {
  if (m_path.empty()) return;
  // The overload with an error code keeps remove_all from throwing out of the destructor on a file
  // system error.
  std::error_code ec;
  fs::remove_all(m_path, ec);
}

fs::path CopyPhotoToTemp(const fs::path& photo, const ExiftoolFolder_C& folder) {
  if (!folder.IsValid()) return {};
  // With a fixed stem, a photo whose name starts with "-" cannot be taken for an option on the
  // command line.
  const fs::path copy = folder.Path() / ("photo" + CopyExtension(photo));
  if (plat::CopyNewFile(plat::Writer::kPhotoTags, photo, copy)) return {};
  return copy;
}

bool CopyTempToPhoto(const fs::path& given, const fs::path& copy) {
  const fs::path photo = ImgWriteTarget(given);
  if (photo.empty()) return false;
  plat::NewFile sibling;
  // The sibling lies in the photo's own folder, so the rename that follows stays within one file
  // system.
  if (!ImgCopyToSibling(plat::Writer::kPhotoTags, copy, photo, &sibling)) return false;
  if (!ImgReplaceFile(sibling.Path(), photo)) return false;
  ImgKeepSibling(sibling);
  return true;
}

bool ExiftoolReadPhoto(const fs::path& photo, ExiftoolValues_S& out) {
  ExiftoolFolder_C folder;
  const fs::path copy = CopyPhotoToTemp(photo, folder);
  if (copy.empty()) return false;
  // "-w!" as well: nothing but this run's output may be parsed.
  if (!RunExiftool({QStringLiteral("-n"), QStringLiteral("-w!"), QStringLiteral("exif"),
                    QPathOf(copy.filename())},
                   QPathOf(folder.Path())))
    return false;
  // Filling a separate object leaves out untouched on failure and free of older values on success.
  ExiftoolValues_S values;
  if (!values.ParseFile(copy)) return false;
  out = values;
  return true;
}

bool ExiftoolWritePhoto(const fs::path& photo, const QStringList& assignments) {
  ExiftoolFolder_C folder;
  const fs::path copy = CopyPhotoToTemp(photo, folder);
  if (copy.empty()) return false;
  QStringList args = assignments;
  // Without this option exiftool would keep the unchanged copy as a second file with "_original"
  // added to its name.
  args << QStringLiteral("-overwrite_original") << QPathOf(copy.filename());
  if (!RunExiftool(args, QPathOf(folder.Path()))) return false;
  return CopyTempToPhoto(photo, copy);
}

// An empty list means the time could not be formatted and there is nothing to assign.
QStringList ExiftoolTimeArgs(uint64_t fileTime) {
  const std::string text = FormatExifDateTime(fileTime);
  if (text.empty()) return {};
  return {QStringLiteral("-DateTimeOriginal=") + QString::fromStdString(text)};
}

// The sign goes into the reference tags and the values are magnitudes: latitude -33.5 gives "S"
// and "33.500000", altitude -12 gives "1" and "12.000000".
QStringList ExiftoolGpsArgs(double latitude, double longitude, double altitude) {
  auto num = [](double v) { return QString::number(std::fabs(v), 'f', 6); };
  return {QStringLiteral("-GPSLatitudeRef=") + (latitude > 0 ? u'N' : u'S'),
          QStringLiteral("-GPSLatitude=") + num(latitude),
          QStringLiteral("-GPSLongitudeRef=") + (longitude > 0 ? u'E' : u'W'),
          QStringLiteral("-GPSLongitude=") + num(longitude),
          // By number: as text "1" is taken for "Above Sea Level".
          QStringLiteral("-GPSAltitudeRef#=") + (altitude >= 0 ? u'0' : u'1'),
          QStringLiteral("-GPSAltitude=") + num(altitude)};
}
