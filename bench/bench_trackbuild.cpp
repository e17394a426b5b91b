// Decoding a full 16 MB logger memory and building and storing all its
// tracks in a fresh project (committed to disk), side by side with gpsbabel
// reading the same image into GPX:
//   gpsbabel -t -i mtk-bin -f image -o gpx -F /dev/null
//   bench_trackbuild [benchmark flags]
// The summary at the end prints both times and their ratio.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "logger/gpslink.h"
#include "logger/logdecode.h"
#include "mtkimage/mtkimage.h"
#include "store/db/kdzlib.h"
#include "store/model/kdzmodel.h"
#include "store/project/prjmgr.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

constexpr size_t kMemory = 16u * 1024 * 1024;
// A record a second, a new track after every hour of logging (two hours'
// break), a push-to-log record every 2000 records where the format has one.
constexpr int kTrackSeconds = 3600;
constexpr int kBreakSeconds = 7200;
constexpr int kPushEvery = 2000;

struct Image {
  const char* name;
  uint32_t mask;
  std::vector<uint8_t> bytes;
  std::string path;
  size_t records = 0;
};

void Fill(Image& img) {
  uint32_t t = 1600000000;
  double lat = 46.5, lon = 7.25;
  mtkimage::Record r = mtkimage::MakeRecord(t, lat, lon, 500, 30);
  const size_t len = mtkimage::RecordLength(img.mask, 1);
  std::vector<uint8_t> out;
  out.reserve(kMemory);
  const std::vector<uint8_t> header = mtkimage::Builder(img.mask).Image();
  while (out.size() < kMemory) {
    const size_t start = out.size();
    out.insert(out.end(), header.begin(), header.end());
    while (out.size() - start + len <= mtkimage::kSectorSize) {
      ++img.records;
      t += img.records % kTrackSeconds == 0 ? kBreakSeconds : 1;
      r.time = t;
      r.lat = lat += 1e-5;
      r.lon = lon += (img.records % 200 < 100 ? 1e-5 : -1e-5);
      r.height = static_cast<float>(t % 3000) / 4;
      r.rcr = img.records % kPushEvery == 0 ? mtkimage::kRcrButton : mtkimage::kRcrTime;
      std::vector<uint8_t> rec = mtkimage::EncodeRecord(img.mask, r);
      out.insert(out.end(), rec.begin(), rec.end());
    }
    out.resize(start + mtkimage::kSectorSize, 0xFF);
  }
  img.bytes = std::move(out);
}

fs::path& Folder() {
  static fs::path dir =
      fs::temp_directory_path() / ("bench_trackbuild_" + std::to_string(getpid()));
  return dir;
}

std::vector<Image>& Images() {
  static std::vector<Image> images = [] {
    std::vector<Image> v = {
        {"common_rcr_0x2003F", 0x2003F, {}, {}},  // the logger's usual format: 34-byte records
        {"compact_0x0F", 0x0F, {}, {}},           // time, fix, position: 24-byte records
    };
    fs::create_directories(Folder());
    for (Image& img : v) {
      Fill(img);
      img.path = (Folder() / (std::string(img.name) + ".bin")).string();
      mtkimage::SaveImage(img.path, img.bytes);
    }
    return v;
  }();
  return images;
}

std::map<std::string, double>& Seconds() {
  static std::map<std::string, double> s;
  return s;
}

void Note(const std::string& key, double seconds) {
  double& best = Seconds()[key];
  if (best == 0 || seconds < best) best = seconds;
}

std::map<std::string, std::pair<int, int>>& Made() {
  static std::map<std::string, std::pair<int, int>> m;
  return m;
}

// One decode, build and store into a fresh project; the seconds, or a
// negative value on failure.
double DecodeBuildStore(Image& img) {
  prjMgr_C& mgr = prjMgr_C::g_GetPrjMgr();
  std::u16string name = u"Bench";
  int err = 0;
  if (!mgr.CreatePrj(name, &err)) return -1;
  kdzLib_C* lib = mgr.GetObjLib();
  lib->GetDB()->Commit();

  auto t0 = std::chrono::steady_clock::now();
  LogPointArray_S points;
  points.Init();
  int rc = DecodeLogImage(img.bytes.data(), img.bytes.size(), points);
  ptrList_T<kdzLine_C> tracks;
  DeviceProgress_S progress;
  progress.current = 90;
  if (rc == kLogDecodeOk)
    rc = gpsLink_C::BuildTracks(&progress, lib->GetOwner(), points, "Bench", tracks, 60);
  const bool stored = rc == LOGGER_OK && lib->GetDB()->Flush();
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  Made()[img.name] = {points.count, tracks.count};
  tracks.RemoveAll();
  mgr.CloseActivePrj();
  mgr.RemovePrj(name);
  return stored ? s : -1;
}

bool Run(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  int rc = posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return false;
  int status = 0;
  if (waitpid(pid, &status, 0) < 0) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

double Gpsbabel(const Image& img) {
  auto t0 = std::chrono::steady_clock::now();
  if (!Run({"gpsbabel", "-t", "-i", "mtk-bin", "-f", img.path, "-o", "gpx", "-F", "/dev/null"}))
    return -1;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Both sides in turn, in alternating order, so that a change of the
// machine's load falls on both alike. The iteration time is ours.
void BM_SideBySide(benchmark::State& state) {
  Image& img = Images()[size_t(state.range(0))];
  prjMgr_C& mgr = prjMgr_C::g_GetPrjMgr();
  mgr.InitAppFolders(Folder() / "program");
  mgr.SetWorkspaceRoot(Folder() / "workspace");
  int round = 0;
  for (auto _ : state) {
    double ours = 0, babel = 0;
    if (round++ % 2 == 0) {
      ours = DecodeBuildStore(img);
      babel = Gpsbabel(img);
    } else {
      babel = Gpsbabel(img);
      ours = DecodeBuildStore(img);
    }
    if (ours < 0 || babel < 0) {
      state.SkipWithError(ours < 0 ? "build or store failed" : "gpsbabel did not run");
      break;
    }
    state.SetIterationTime(ours);
    Note(std::string("ours ") + img.name, ours);
    Note(std::string("gpsbabel ") + img.name, babel);
  }
  state.SetLabel(img.name);
  state.counters["points"] = Made()[img.name].first;
  state.counters["tracks"] = Made()[img.name].second;
  state.counters["gpsbabel_ms"] = Seconds()[std::string("gpsbabel ") + img.name] * 1e3;
}

BENCHMARK(BM_SideBySide)
    ->DenseRange(0, 1)
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

void Summary() {
  std::printf("\nSummary: best of five runs each, the two sides taking turns\n");
  for (const Image& img : Images()) {
    const double ours = Seconds()[std::string("ours ") + img.name];
    const double babel = Seconds()[std::string("gpsbabel ") + img.name];
    const auto made = Made()[img.name];
    std::printf(
        "%-20s %8zu records, %7d points in %4d tracks: decode+build+store %8.1f ms, "
        "gpsbabel %8.1f ms: %s (%.2fx)\n",
        img.name, img.records, made.first, made.second, ours * 1e3, babel * 1e3,
        ours <= babel ? "not slower" : "SLOWER", ours > 0 ? babel / ours : 0.0);
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Images();
  benchmark::RunSpecifiedBenchmarks();
  Summary();
  fs::remove_all(Folder());
  benchmark::Shutdown();
  return 0;
}
