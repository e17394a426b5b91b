/*
 * Runs one logger command from start to end: find a port, open the device, do a single operation
 * on it and close the port again. The four operations share that pattern through Connect and
 * Release, and the member device holds the connection in between. One progress record serves them
 * all; its callback moves the dialog's bar and brings a cancel back as false. A download goes on
 * after the port is closed, from the decoder in g_decoder to BuildTracks.
 */
#include "logger/core/gpslink.h"

#include <QtCore/QStringList>
#include <algorithm>
#include <cctype>
#include <memory>
#include <vector>

#include "logger/core/logdecode.h"
#include "logger/core/loggershell.h"
#include "plat/portscan.h"
#include "settings/langstring.h"
#include "settings/options.h"
#include "settings/registry.h"
#include "store/command/cmdsvc.h"

namespace {

// Longest device path taken from the options; a longer one is refused.
constexpr size_t kMaxPortPath = 4095;

struct StageText_S {
  int stage;
  uint32_t textId;
};

// A new stage needs a row here: without one LoggerStageText returns an empty text and the progress
// callback answers false, just as on a cancel.
constexpr StageText_S kStageTexts[] = {
    {STAGE_CREATE_LINE, 226}, {STAGE_SCAN_PORT, 227}, {STAGE_READ_LOG, 228},
    {STAGE_READ_STATUS, 229}, {STAGE_CLEAR_LOG, 230}, {STAGE_CONFIG_LOG, 231},
    {STAGE_RETRIEVE, 277},
};

struct ResultText_S {
  int code;
  uint32_t textId;
};

constexpr ResultText_S kResultTexts[] = {
    {LOGGER_NO_CONNECT, 119},     {LOGGER_WRITE_FAILED, 120}, {LOGGER_READ_FAILED, 122},
    {LOGGER_PROJECT_FAILED, 123}, {LOGGER_NO_DATA, 136},      {LOGGER_NO_DEVICE, 257},
};

// Puts the numbers into the "%d" places of a loaded text, in order; "%%"
// gives "%". No printf: a translated text cannot make it read beyond them.
QString FormatInts(const QString& text, std::initializer_list<int> args) {
  QString out;
  auto next = args.begin();
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text[i] == u'%' && i + 1 < text.size()) {
      if (text[i + 1] == u'd') {
        // A missing number leaves its place empty and surplus ones are ignored: "Port %d" with {3,
        // 0} gives "Port 3".
        out += next != args.end() ? QString::number(*next++) : QString();
        ++i;
        continue;
      }
      if (text[i + 1] == u'%') {
        out += u'%';
        ++i;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

int DecodeWhole(const uint8_t* image, size_t size, LogPointArray_S& points) {
  return DecodeLogImage(image, size, points);
}

// One pointer for the whole process and without a lock, so change it only while no download runs.
LogDecodeFn g_decoder = DecodeWhole;

}  // namespace

void SetLogDecoder(LogDecodeFn decoder) {
  g_decoder = decoder ? decoder : DecodeWhole;
}

// ---- stored port -------------------------------------------------------------

std::string GetGPSPortPath() {
  CRegistry reg;
  const std::u16string key = GetOptionsKeyPath().toStdU16String();
  if (!reg.OpenKey(key.c_str())) return std::string();
  CRegEntry& e = reg.Entry(u"GPSComPort");
  std::string path;
  if (e.Exists()) path = QString::fromStdU16String(e.GetText()).toStdString();
  reg.CloseKey();
  // A COM number (the default 2, or a value from another system) is no path.
  if (path.empty() || path[0] != '/' || path.size() > kMaxPortPath) return std::string();
  return path;
}

bool SetGPSPortPath(const std::string& path) {
  if (path.empty() || path[0] != '/' || path.size() > kMaxPortPath) return false;
  CRegistry reg(kRegCreateKey);
  const std::u16string key = GetOptionsKeyPath().toStdU16String();
  if (!reg.OpenKey(key.c_str())) return false;
  const std::u16string text = QString::fromStdString(path).toStdU16String();
  const bool ok = reg.Entry(u"GPSComPort").SetText(text.c_str());
  reg.CloseKey();
  return ok;
}

int PortNumberOf(const std::string& path) {
  size_t i = path.size();
  while (i > 0 && isdigit(static_cast<unsigned char>(path[i - 1]))) --i;
  // "/dev/ttyUSB12" leaves i at 11 and gives 12. More than six digits count as no number, which
  // keeps std::stoi within int.
  if (i == path.size() || path.size() - i > 6) return 0;
  return std::stoi(path.substr(i));
}

// ---- texts and messages ------------------------------------------------------

QString LoggerStageText(int stage, int arg1, int arg2) {
  for (const StageText_S& s : kStageTexts) {
    if (s.stage != stage) continue;
    QString text;
    LoadLangString(s.textId, text);
    return FormatInts(text, {arg1, arg2});
  }
  return QString();
}

QString LoggerResultMessage(int code) {
  for (const ResultText_S& r : kResultTexts) {
    if (r.code != code) continue;
    QString text;
    LoadLangString(r.textId, text);
    return text;
  }
  return QString();
}

void ShowLoggerError(int code) {
  const QString text = LoggerResultMessage(code);
  if (!text.isEmpty()) cmdMessageBox(text, kMbOK | kMbIconError);
}

bool LoggerProgressCallback(int position, void* user, int stage, int arg1, int arg2) {
  auto* dlg = static_cast<LoggerProgress_I*>(user);
  if (dlg && dlg->CancelRequested()) return false;
  const QString text = LoggerStageText(stage, arg1, arg2);
  if (text.isEmpty()) return false;
  if (dlg) {
    dlg->SetText(2, text);
    dlg->SetProgress(dlg->Range(), position);
    // The user may have pressed Cancel while the dialog took its events.
    if (dlg->CancelRequested()) return false;
  }
  return true;
}

// ---- the link ----------------------------------------------------------------

gpsLink_C::gpsLink_C(LoggerProgress_I* dialog)
    : autoScan(GetGPSAutoScan()), port(GetGPSPortPath()) {
  progress.current = 0;
  progress.end = 100;
  progress.callback = LoggerProgressCallback;
  // Stored as void* and cast back in the callback and in OpenPort, so it must be a
  // LoggerProgress_I pointer, not one to a derived class.
  progress.user = dialog;
}

gpsLink_C::~gpsLink_C() {
  Release();
}

void gpsLink_C::Release() {
  delete device;
  device = nullptr;
}

void gpsLink_C::Report(int position, int stage, int arg1) const {
  if (progress.callback) progress.callback(position, progress.user, stage, arg1, 0);
}

gpsDevice_C* gpsLink_C::OpenPort(const std::string& path, int* result) {
  // The unique_ptr deletes the device when Open fails; on success the caller takes it over and
  // Release deletes it later. The wait hook holds a bare pointer to the dialog, so the dialog must
  // outlive the device.
  auto dev = std::make_unique<gpsDevice_C>(deviceType, path);
  // The command's dialog keeps painting while the link waits for the logger.
  if (auto* dialog = static_cast<LoggerProgress_I*>(progress.user))
    dev->SetWaitHook([dialog] { dialog->KeepPainting(); });
  DeviceProgress_S quiet;
  *result = dev->Open(&quiet);
  return *result == LOGGER_OK ? dev.release() : nullptr;
}

// The link keeps ownership of the device it returns, so the caller must not delete it. A scan
// changes port only when a logger answered there.
gpsDevice_C* gpsLink_C::Connect(int* result) {
  Release();
  int dummy = 0;
  int& res = result ? *result : dummy;
  Report(1, STAGE_SCAN_PORT, PortNumberOf(port));

  if (autoScan) {
    std::vector<std::string> ports;
    if (EnumCp210xPorts(ports) == 0) {
      res = LOGGER_NO_CONNECT;
      return nullptr;
    }
    // Keeps the scan below the 10 reported on success: three ports give a step of 2 and positions
    // 2, 4 and 6, one port gives 9, and from six ports on the bar stays at 0.
    const int step = std::max(10 / static_cast<int>(ports.size()) - 1, 0);
    int position = step;
    int last = LOGGER_OK;
    bool silent = false;
    for (const std::string& candidate : ports) {
      if (progress.callback && !progress.callback(position, progress.user, STAGE_SCAN_PORT,
                                                  PortNumberOf(candidate), 0)) {
        res = LOGGER_CANCELLED;
        return nullptr;
      }
      int r = LOGGER_NO_CONNECT;
      device = OpenPort(candidate, &r);
      if (device) {
        port = candidate;
        break;
      }
      // A port without an answering logger does not end the scan: the
      // logger may sit on a later one.
      if (r == LOGGER_NO_DEVICE) silent = true;
      last = r;
      position += step;
    }
    if (!device) {
      // A silent port outweighs other failures: LOGGER_NO_DEVICE from one port and
      // LOGGER_NO_CONNECT from the next still report LOGGER_NO_DEVICE. Otherwise the last port's
      // code counts.
      res = silent ? LOGGER_NO_DEVICE : (last != LOGGER_OK ? last : LOGGER_NO_CONNECT);
      return nullptr;
    }
  } else {
    if (port.empty() || port[0] != '/' || port.size() > kMaxPortPath) {
      res = LOGGER_NO_CONNECT;
      return nullptr;
    }
    Report(5, STAGE_SCAN_PORT, PortNumberOf(port));
    int r = LOGGER_NO_CONNECT;
    device = OpenPort(port, &r);
    if (!device) {
      // The code in r is not passed on: with a fixed port, every failure to open reads as
      // LOGGER_NO_CONNECT.
      res = LOGGER_NO_CONNECT;
      return nullptr;
    }
  }
  Report(10, STAGE_SCAN_PORT, PortNumberOf(port));
  res = LOGGER_OK;
  return device;
}

int gpsLink_C::ReadSettings(LoggerSettings_S* out) {
  // Connect reports its own positions up to 10 and leaves current alone; the range starts at 10
  // only once a connection stands.
  progress.current = 100;
  int result = LOGGER_NO_CONNECT;
  if (!Connect(&result)) return result;
  progress.current = 10;
  progress.end = 100;
  LoggerSettings_S settings;
  result = device->ReadSettings(&progress, &settings);
  if (result == LOGGER_OK && out) *out = settings;
  Release();
  // This runs after a failure too, with the port already closed, so an operation that stopped
  // short of 100 still fills the bar.
  if (progress.current != 100) Report(100, STAGE_READ_STATUS);
  return result;
}

int gpsLink_C::WriteSettings(const LoggerSettings_S& request) {
  LoggerSettings_S req = request;
  // The value -1, which marks a field as unchanged in a request, falls under this too, so the
  // device is always handed a positive interval.
  if (req.interval <= 0) req.interval = 5;
  progress.current = 100;
  int result = LOGGER_NO_CONNECT;
  if (!Connect(&result)) return result;
  progress.current = 10;
  progress.end = 100;
  result = device->WriteSettings(req, &progress);
  Release();
  if (progress.current != 100) Report(100, STAGE_CONFIG_LOG);
  return result;
}

int gpsLink_C::ClearLog() {
  progress.current = 100;
  int result = LOGGER_NO_CONNECT;
  if (!Connect(&result)) return result;
  progress.current = 10;
  progress.end = 100;
  result = device->EraseLog(&progress);
  Release();
  if (progress.current != 100) Report(100, STAGE_CLEAR_LOG);
  return result;
}

int gpsLink_C::DownloadLog(prjObjLib_S* project, ptrList_T<kdzLine_C>& tracks, int splitMinutes) {
  logIncomplete = false;
  progress.current = 100;
  int result = LOGGER_NO_CONNECT;
  if (!Connect(&result)) return result;
  progress.current = 10;
  progress.end = 90;
  std::vector<uint8_t> image;
  std::string name;
  result = device->DownloadLog(&image, &progress, &name);
  Release();
  if (result == LOGGER_OK) {
    progress.current = 90;
    progress.end = 100;
    LogPointArray_S points;
    if (!points.Init(LogPointArray_S::kGrowStep)) {
      result = LOGGER_PROJECT_FAILED;
    } else {
      const int decoded = g_decoder(image.data(), image.size(), points);
      // Swapping with an empty vector gives the image's memory back before the tracks are built;
      // clear() would keep the capacity.
      std::vector<uint8_t>().swap(image);
      if (decoded == kLogDecodeOk) {
        result = BuildTracks(&progress, project, points, name, tracks, splitMinutes);
      } else if (points.count > 0) {
        // What was read before the fault is kept; the command tells the
        // user that the log was not read whole.
        result = BuildTracks(&progress, project, points, name, tracks, splitMinutes);
        // Stays false when the build failed, since the result code then tells of the failure.
        logIncomplete = result == LOGGER_OK;
      } else {
        result = LOGGER_READ_FAILED;
      }
    }
  }
  if (progress.current != 100) Report(100, STAGE_READ_LOG);
  return result;
}
