// Decoding a full 16 MB logger memory. The micro benchmarks time the decoder
// alone in a warm process (no comparison). The summary compares whole
// processes doing the same work, taking turns, median of five runs or more
// (OMBRIX_BENCH_RUNS) with the spread:
//   ours:     bench_logdecode --decode IMAGE: reads the file and decodes it
//   gpsbabel: gpsbabel -t -i mtk-bin -f IMAGE -x nuketypes,waypoints,tracks,
//             routes -o gpx -F /dev/null: reads and decodes it, then drops
//             what it decoded, so that it writes an empty GPX and no points
// and checks the decoder's peak memory against four times the image plus
// the points it produced.
//   bench_logdecode [benchmark flags]
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "logger/core/logdecode.h"
#include "mtkimage/mtkimage.h"
#include "wholeproc.h"

extern char** environ;

namespace {

constexpr size_t kMemory = 16u * 1024 * 1024;

struct Image {
  const char* name;
  uint32_t mask;
  int sats;
  std::vector<uint8_t> bytes;
  std::string path;
  size_t records = 0;
};

// Fills a whole memory with a walk of distinct fixes.
void Fill(Image& img) {
  uint32_t t = 1600000000;
  double lat = 46.5, lon = 7.25;
  mtkimage::Record r = mtkimage::MakeRecord(t, lat, lon, 500, 30);
  for (int i = 0; i < img.sats; ++i) {
    mtkimage::Satellite s;
    s.id = static_cast<uint8_t>(i + 1);
    r.sats.push_back(s);
  }
  size_t len = mtkimage::RecordLength(img.mask, std::max(img.sats, 1));
  // The builder keeps a copy of every record; write sector by sector from
  // encoded bytes instead, as the logger would.
  std::vector<uint8_t> out;
  out.reserve(kMemory);
  while (out.size() < kMemory) {
    std::vector<uint8_t> header = mtkimage::Builder(img.mask).Image();  // 512-byte header
    size_t start = out.size();
    out.insert(out.end(), header.begin(), header.end());
    while (out.size() - start + len <= mtkimage::kSectorSize) {
      r.time = ++t;
      r.lat = lat += 1e-5;
      r.lon = lon -= 1e-5;
      r.height = static_cast<float>(t % 3000) / 4;
      std::vector<uint8_t> rec = mtkimage::EncodeRecord(img.mask, r);
      out.insert(out.end(), rec.begin(), rec.end());
      ++img.records;
    }
    out.resize(start + mtkimage::kSectorSize, 0xFF);
  }
  img.bytes = std::move(out);
}

std::vector<Image>& Images() {
  static std::vector<Image> images = [] {
    std::vector<Image> v = {
        {"common_0x3F", 0x3F, 0, {}, {}},            // 32-byte records
        {"compact_0x0D", 0x0D, 0, {}, {}},           // time and position: 22 bytes
        {"satellites_0x3E03F", 0x3E03F, 8, {}, {}},  // 8 full satellite entries
    };
    auto dir =
        std::filesystem::temp_directory_path() / ("bench_logdecode_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    for (Image& img : v) {
      Fill(img);
      img.path = (dir / (std::string(img.name) + ".bin")).string();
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

void BM_Decode(benchmark::State& state) {
  Image& img = Images()[state.range(0)];
  int points = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    LogPointArray_S arr;
    arr.Init();
    int rc = DecodeLogImage(img.bytes.data(), img.bytes.size(), arr);
    points = arr.count;
    benchmark::DoNotOptimize(arr.items);
    Note(std::string("decode ") + img.name,
         std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    if (rc != kLogDecodeOk) state.SkipWithError("decode failed");
  }
  state.SetLabel(img.name);
  state.counters["points"] = points;
  state.counters["records"] = static_cast<double>(img.records);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * img.bytes.size()));
}

void BM_DecodeStream(benchmark::State& state) {
  Image& img = Images()[state.range(0)];
  std::istringstream s(std::string(img.bytes.begin(), img.bytes.end()));
  int points = 0;
  for (auto _ : state) {
    LogPointArray_S arr;
    arr.Init();
    if (DecodeLogImage(s, arr) != kLogDecodeOk) state.SkipWithError("decode failed");
    points = arr.count;
  }
  state.SetLabel(img.name);
  state.counters["points"] = points;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * img.bytes.size()));
}

// Runs a program without a shell; its standard output goes to `out` when
// given, else it is discarded. False when it does not run or fails.
bool Run(const std::vector<std::string>& argv, std::string* out = nullptr) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  int fds[2] = {-1, -1};
  if (out && pipe(fds) != 0) return false;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  if (out) {
    posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
    posix_spawn_file_actions_addclose(&fa, fds[0]);
  } else {
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  }
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  int rc = posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (out) {
    close(fds[1]);
    char buf[256];
    ssize_t n;
    while (rc == 0 && (n = read(fds[0], buf, sizeof buf)) > 0) out->append(buf, size_t(n));
    close(fds[0]);
  }
  if (rc != 0) return false;
  int status = 0;
  if (waitpid(pid, &status, 0) < 0) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

BENCHMARK(BM_Decode)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeStream)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

// Child mode of the comparison: the file read and decoded, nothing written.
int DecodeChild(const char* path) {
  std::ifstream f(path, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  LogPointArray_S arr;
  arr.Init();
  return DecodeLogImage(bytes.data(), bytes.size(), arr) == kLogDecodeOk && arr.count > 0 ? 0 : 1;
}

long StatusKb(const char* field) {
  std::ifstream f("/proc/self/status");
  std::string line;
  size_t n = std::strlen(field);
  while (std::getline(f, line))
    if (line.compare(0, n, field) == 0) return std::atol(line.c_str() + n + 1);
  return -1;
}

// Child mode: reads one image file into memory, decodes it and prints the rise
// of the peak resident size over the start, and the points.
int PeakChild(const char* path) {
  long base = StatusKb("VmHWM");
  std::ifstream f(path, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  auto t0 = std::chrono::steady_clock::now();
  LogPointArray_S arr;
  arr.Init();
  int rc = DecodeLogImage(bytes.data(), bytes.size(), arr);
  double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  long peak = StatusKb("VmHWM");
  std::printf("%ld %d %d %f\n", peak - base, arr.count, rc, ms);
  return 0;
}

void Summary(const char* self) {
  std::printf("\nSummary: whole processes, the same work on both sides\n");
  for (const Image& img : Images()) {
    std::vector<wholeproc::Side> sides = {
        {"read+decode (ours)", {wholeproc::Self(), "--decode", img.path}},
        {"gpsbabel mtk-bin, nothing kept",
         {"gpsbabel", "-t", "-i", "mtk-bin", "-f", img.path, "-x",
          "nuketypes,waypoints,tracks,routes", "-o", "gpx", "-F", "/dev/null"}},
    };
    std::printf("%s, %zu records:\n", img.name, img.records);
    if (wholeproc::Alternate(sides, wholeproc::Runs())) {
      for (const auto& s : sides) wholeproc::Print(s);
      std::printf("  gpsbabel/ours time %.1fx\n", sides[1].Time().median / sides[0].Time().median);
    }
    // Peak memory of the decoder, most of three fresh processes.
    long riseKb = -1;
    int points = 0;
    double firstMs = 0;
    for (int i = 0; i < 3; ++i) {
      std::string out;
      long kb = 0;
      int pts = 0, rc = -1;
      double ms = 0;
      if (Run({self, "--peak-child", img.path}, &out) &&
          std::sscanf(out.c_str(), "%ld %d %d %lf", &kb, &pts, &rc, &ms) == 4 && rc == 0) {
        if (riseKb < 0 || kb > riseKb) riseKb = kb;
        if (firstMs == 0 || ms < firstMs) firstMs = ms;
        points = pts;
      }
    }
    std::printf("  first decode in a fresh process %.1f ms\n", firstMs);
    double pointsMb = points * double(sizeof(LogPoint_S)) / 1048576.0;
    double limitMb = 4.0 * img.bytes.size() / 1048576.0 + pointsMb;
    std::printf(
        "%-20s peak memory rise %6.1f MB (image %4.1f MB, points %5.1f MB), limit %6.1f MB: "
        "%s\n",
        "", riseKb / 1024.0, img.bytes.size() / 1048576.0, pointsMb, limitMb,
        riseKb >= 0 && riseKb / 1024.0 <= limitMb ? "under" : "OVER");
  }
  std::filesystem::remove_all(std::filesystem::path(Images()[0].path).parent_path());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--peak-child") == 0) return PeakChild(argv[2]);
  if (argc == 3 && std::strcmp(argv[1], "--decode") == 0) return DecodeChild(argv[2]);
  benchmark::Initialize(&argc, argv);
  Images();
  benchmark::RunSpecifiedBenchmarks();
  Summary(argv[0]);
  benchmark::Shutdown();
  return 0;
}
