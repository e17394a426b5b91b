// The full logger memory the logger benchmarks work on, and the program's
// own side of them (read, decode, build, save, export) as one process.
#pragma once

#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "logger/core/gpslink.h"
#include "logger/core/logdecode.h"
#include "mtkimage/mtkimage.h"
#include "store/db/kdzlib.h"
#include "store/exchange/gpxwriter.h"
#include "store/model/kdzmodel.h"
#include "store/project/prjmgr.h"

namespace logimage {

constexpr size_t kMemory = 16u * 1024 * 1024;
// A record a second, a new track after every hour of logging (two hours'
// break), a push-to-log record every 2000 records.
constexpr int kTrackSeconds = 3600;
constexpr int kBreakSeconds = 7200;
constexpr int kPushEvery = 2000;
// The logger's usual format: 34-byte records with the record reason.
constexpr uint32_t kMask = 0x2003F;

// A full 16 MiB memory of the usual format; records counts the records.
inline std::vector<uint8_t> Fill(size_t* records, uint32_t mask = kMask) {
  uint32_t t = 1600000000;
  double lat = 46.5, lon = 7.25;
  mtkimage::Record r = mtkimage::MakeRecord(t, lat, lon, 500, 30);
  const size_t len = mtkimage::RecordLength(mask, 1);
  std::vector<uint8_t> out;
  out.reserve(kMemory);
  const std::vector<uint8_t> header = mtkimage::Builder(mask).Image();
  size_t n = 0;
  while (out.size() < kMemory) {
    const size_t start = out.size();
    out.insert(out.end(), header.begin(), header.end());
    while (out.size() - start + len <= mtkimage::kSectorSize) {
      ++n;
      t += n % kTrackSeconds == 0 ? kBreakSeconds : 1;
      r.time = t;
      r.lat = lat += 1e-5;
      r.lon = lon += (n % 200 < 100 ? 1e-5 : -1e-5);
      r.height = static_cast<float>(t % 3000) / 4;
      r.rcr = n % kPushEvery == 0 ? mtkimage::kRcrButton : mtkimage::kRcrTime;
      std::vector<uint8_t> rec = mtkimage::EncodeRecord(mask, r);
      out.insert(out.end(), rec.begin(), rec.end());
    }
    out.resize(start + mtkimage::kSectorSize, 0xFF);
  }
  if (records) *records = n;
  return out;
}

inline std::vector<uint8_t> ReadAll(const std::string& path) {
  std::ifstream f(path, std::ios::binary | std::ios::ate);
  std::vector<uint8_t> bytes(f ? size_t(f.tellg()) : 0);
  f.seekg(0);
  f.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()));
  return bytes;
}

// The program's side as Read Log runs it: the image read from its file,
// decoded, its tracks built into a new project of a fresh workspace under
// folder (its working copy), then the project saved when save is set, and
// with a gpx path the tracks exported as GPX. The process's exit code: 0
// when all of it worked.
inline int OursReadLog(const std::string& image, const std::filesystem::path& folder,
                       const std::string& gpx, bool save) {
  // OMBRIX_BENCH_STEPS=1 prints the time of each step on standard error.
  const bool steps = std::getenv("OMBRIX_BENCH_STEPS") != nullptr;
  auto t0 = std::chrono::steady_clock::now();
  auto step = [&](const char* what) {
    if (!steps) return;
    const auto t = std::chrono::steady_clock::now();
    std::fprintf(stderr, "%-8s %8.1f ms\n", what,
                 std::chrono::duration<double, std::milli>(t - t0).count());
    t0 = t;
  };
  prjMgr_C& mgr = prjMgr_C::g_GetPrjMgr();
  mgr.InitAppFolders(folder / "program");
  if (mgr.SetWorkspaceRoot(folder / "workspace") != PRJ_OK) return 2;
  std::u16string name = u"Bench";
  int err = 0;
  if (!mgr.CreatePrj(name, &err)) return 3;
  int rc = 0;
  {
    const std::vector<uint8_t> bytes = ReadAll(image);
    LogPointArray_S points;
    points.Init();
    step("start");
    rc = DecodeLogImage(bytes.data(), bytes.size(), points);
    if (rc != kLogDecodeOk) return 4;
    step("decode");
    ptrList_T<kdzLine_C> tracks;
    DeviceProgress_S progress;
    progress.current = 90;
    rc = gpsLink_C::BuildTracks(&progress, mgr.GetPrjObjLib(), points, "Bench", tracks, 60);
    LogPointArray_S::Free(points);
    if (rc != LOGGER_OK) return 5;
    step("build");
    if (save) {
      if (mgr.SaveActivePrj() != PRJ_OK) return 6;
      step("save");
    }
    if (!gpx.empty() && !ExportGpx(tracks, std::u16string(gpx.begin(), gpx.end()).c_str()))
      return 7;
    if (!gpx.empty()) step("export");
    tracks.RemoveAll();
  }
  // The process ends here: the working copy goes, the saved project stays
  // for the next run to replace.
  mgr.CloseActivePrj();
  step("close");
  return 0;
}

}  // namespace logimage
