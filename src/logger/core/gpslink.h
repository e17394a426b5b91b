#pragma once
// The logger controller: finds the logger (a scan of the CP210x ports or the
// stored port), opens one connection, runs one operation on it and closes it
// again. Its download also decodes the memory image and builds the tracks in
// the open project. Built on the caller's stack for one command.
#include <QtCore/QString>
#include <cstddef>
#include <cstdint>
#include <string>

#include "logger/core/gpsdevice.h"
#include "logger/core/gpsprotocol.h"
#include "logger/core/loggertypes.h"
#include "utDM/ptrlist.h"

class LoggerProgress_I;
class kdzLine_C;
struct LogPointArray_S;
struct prjObjLib_S;

class gpsLink_C {
 public:
  static constexpr int kBaud = 115200;

  // Device type 5, auto-scan and port from the stored options, the progress
  // record reporting to the given dialog (may be null).
  explicit gpsLink_C(LoggerProgress_I* dialog = nullptr);
  ~gpsLink_C();
  gpsLink_C(const gpsLink_C&) = delete;
  gpsLink_C& operator=(const gpsLink_C&) = delete;

  // Finds and opens the logger: the device, or null with *result 1 (nothing
  // found or opened), 12 (cancelled during the scan) or 14 (a port opened but
  // no logger answered on any).
  gpsDevice_C* Connect(int* result);
  // Downloads the log, decodes it and builds its tracks in the project;
  // every track made is appended to tracks.
  int DownloadLog(prjObjLib_S* project, ptrList_T<kdzLine_C>& tracks, int splitMinutes);
  int ReadSettings(LoggerSettings_S* out);
  // A request interval of 0 or less becomes 5 s.
  int WriteSettings(const LoggerSettings_S& request);
  int ClearLog();
  // Closes and deletes the open device.
  void Release();

  // Splits decoded points into named tracks of the project. 0, 10 (a track,
  // point or record could not be made), 12 (cancelled) or 13 (no point with a
  // time). On 10 and 12 everything this build made is removed again and
  // tracks is emptied, so the project is as before.
  static int BuildTracks(DeviceProgress_S* progress, prjObjLib_S* project,
                         const LogPointArray_S& points, const std::string& deviceName,
                         ptrList_T<kdzLine_C>& tracks, int splitMinutes);

  int deviceType = DEVICE_VRN;
  bool autoScan = true;
  DeviceProgress_S progress;
  gpsDevice_C* device = nullptr;
  // The stored port before, the port that answered after a connection.
  std::string port;
  int baud = kBaud;
  // Set by DownloadLog when the image could not be decoded whole: the
  // tracks hold the points read before the fault.
  bool logIncomplete = false;

 private:
  void Report(int position, int stage, int arg1 = 0) const;
  gpsDevice_C* OpenPort(const std::string& path, int* result);
};

// The decoder the download uses (DecodeLogImage); tests put one in that
// fails part way. Null restores the real one.
using LogDecodeFn = int (*)(const uint8_t* image, size_t size, LogPointArray_S& points);
void SetLogDecoder(LogDecodeFn decoder);

// Progress callback of every logger command; user is the LoggerProgress_I
// (may be null). False when the user asked to cancel.
bool LoggerProgressCallback(int position, void* user, int stage, int arg1, int arg2);
// Line 2 of the progress dialog for a stage; empty for an unknown stage.
QString LoggerStageText(int stage, int arg1, int arg2);
// The message of a result code; empty for success, cancel and unknown codes.
QString LoggerResultMessage(int code);
// Shows the message of a result code (nothing when it has none).
void ShowLoggerError(int code);

// The stored logger port (option GPSComPort) as a device path. The option
// may still hold a COM number from another system: that names no device
// here and reads as empty.
std::string GetGPSPortPath();
bool SetGPSPortPath(const std::string& path);
// The trailing number of a device path (the port number shown while
// scanning); 0 when it has none.
int PortNumberOf(const std::string& path);
