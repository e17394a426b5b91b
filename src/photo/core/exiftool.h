#pragma once
// exiftool, the system's program, as the second reader and writer of photo
// metadata. It is run without a shell on a copy of the photo in a private
// folder that is removed afterwards; its exit status is checked and a run
// that hangs is killed. A changed copy comes back beside the photo and
// replaces it in one rename, so the photo itself is never written in place.
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <cstdint>
#include <filesystem>
#include <string>

// What the reader takes from exiftool's "-w exif" output (numbers as "-n"
// prints them).
struct ExiftoolValues_S {
  uint64_t m_captureTime = 0;  // camera wall clock; 0 when none
  double m_latitude = 0;
  double m_longitude = 0;
  bool m_bGpsSeen = false;
  int m_nOrientation = 1;
  QString m_make;
  QString m_model;
  bool m_bFlashFired = false;
  bool m_bHasFlash = false;
  double m_focalLength = 0;
  int m_nExposureTime = 0;  // the field rule of the photo items; 0 no value
  double m_fNumber = 0;
  int m_nIsoSpeed = 0;
  double m_exposureBias = 0;
  bool m_bHasExposureBias = false;

  // Reads the output file that belongs to a copy: the copy's path up to its
  // last "." followed by ".exif". False when the name has no "." after its
  // first character or the file cannot be opened.
  bool ParseFile(const std::filesystem::path& copyPath);
  // Takes every "label : value" line it knows; the last of a label wins.
  void ParseText(const std::string& text);
};

// The program run: a path, or empty for "exiftool" found on PATH. Tests
// point it at a stand-in.
void SetExiftoolProgram(const QString& path);
// How long one run may take before it is killed and fails.
void SetExiftoolTimeoutMs(int ms);
constexpr int kExiftoolDefaultTimeoutMs = 120000;

// Runs exiftool with the arguments in the folder and waits for it. True
// only when it started, ended by itself within the time-out and exited
// with status 0.
bool RunExiftool(const QStringList& args, const QString& folder);

// A private folder (mkdtemp under the temporary folder) removed with
// everything in it when the object goes.
class ExiftoolFolder_C {
 public:
  ExiftoolFolder_C();
  ~ExiftoolFolder_C();
  ExiftoolFolder_C(const ExiftoolFolder_C&) = delete;
  ExiftoolFolder_C& operator=(const ExiftoolFolder_C&) = delete;

  bool IsValid() const { return !m_path.empty(); }
  const std::filesystem::path& Path() const { return m_path; }

 private:
  std::filesystem::path m_path;
};

// Copies the photo into the folder under a plain ASCII name that keeps a
// known extension; empty path on failure.
std::filesystem::path CopyPhotoToTemp(const std::filesystem::path& photo,
                                      const ExiftoolFolder_C& folder);
// Puts the changed copy beside the photo and renames it over the photo;
// false leaves the photo as it was and nothing beside it.
bool CopyTempToPhoto(const std::filesystem::path& photo, const std::filesystem::path& copy);

// Reads a photo's metadata through exiftool.
bool ExiftoolReadPhoto(const std::filesystem::path& photo, ExiftoolValues_S& out);
// Writes tag assignments ("-Tag=value") into the photo through exiftool.
bool ExiftoolWritePhoto(const std::filesystem::path& photo, const QStringList& assignments);

// The assignments of a capture time and of a position (six decimals,
// formatted without the locale; the altitude reference written by number).
QStringList ExiftoolTimeArgs(uint64_t fileTime);
QStringList ExiftoolGpsArgs(double latitude, double longitude, double altitude);
