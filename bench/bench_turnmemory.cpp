// Memory of adding a folder of very large portrait photos, which the add
// turns upright on a few threads: the program's own add (turnmemory_driver,
// a whole process) with the turns' memory budget, against the same add with
// no budget, as every photo used to turn at once; and the process adding an
// empty folder, which gives the program's own memory.
//   build/bench/bench_turnmemory [photos (4)] [megapixels (196)] [444|420] [runs (3)]
// The photos are colour JPEGs (sampling 4:4:4 unless 420 is asked), stored
// wider than tall with Orientation 6. Each run adds fresh copies. Reports
// the peak memory (ru_maxrss of the process) of each side, median and
// spread, what one turn of such a photo takes (one photo less the empty
// folder), and the target: the budget's side at most the budget plus the
// program's own memory.
#include <sys/resource.h>
#include <sys/wait.h>
#include <turbojpeg.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr double kMiB = 1024.0 * 1024.0;
constexpr unsigned long long kBudget = 1ull << 30;  // the program's default

// An EXIF block saying Orientation 6 and a capture time, little-endian.
std::string ExifApp1() {
  std::string t;
  auto u16 = [&t](unsigned v) { t += char(v & 0xFF), t += char(v >> 8); };
  auto u32 = [&](unsigned v) { u16(v & 0xFFFF), u16(v >> 16); };
  t += "II";
  u16(42);
  u32(8);
  u16(2);                               // IFD0 at 8: two entries
  u16(0x0112), u16(3), u32(1), u32(6);  // Orientation 6
  u16(0x8769), u16(4), u32(1), u32(38);
  u32(0);
  u16(1);  // the EXIF directory at 38
  u16(0x9003), u16(2), u32(20), u32(56);
  u32(0);
  t += std::string("2008:05:01 10:00:00\0", 20);
  const std::string body = std::string("Exif\0\0", 6) + t;
  const size_t length = body.size() + 2;
  return std::string("\xFF\xE1", 2) + char(length >> 8) + char(length & 0xFF) + body;
}

bool MakePhoto(const fs::path& path, int width, int height, int sampling) {
  std::vector<unsigned char> rgb(size_t(width) * size_t(height) * 3);
  unsigned seed = 12345;
  for (int y = 0; y < height; ++y) {
    unsigned char* row = rgb.data() + size_t(y) * size_t(width) * 3;
    for (int x = 0; x < width; ++x) {
      seed = seed * 1103515245u + 12345u;
      const unsigned noise = (seed >> 16) & 0x0F;
      row[3 * x] = static_cast<unsigned char>(((x >> 4) + noise) & 0xFF);
      row[3 * x + 1] = static_cast<unsigned char>(((y >> 4) + noise) & 0xFF);
      row[3 * x + 2] = static_cast<unsigned char>(((x + y) >> 5) & 0xFF);
    }
  }
  tjhandle tj = tjInitCompress();
  unsigned char* jpeg = nullptr;
  unsigned long size = 0;
  const int rc = tjCompress2(tj, rgb.data(), width, 0, height, TJPF_RGB, &jpeg, &size, sampling, 90,
                             TJFLAG_FASTDCT);
  tjDestroy(tj);
  if (rc != 0) return false;
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(jpeg), 2);  // SOI
  out << ExifApp1();
  out.write(reinterpret_cast<const char*>(jpeg) + 2, std::streamsize(size - 2));
  tjFree(jpeg);
  return bool(out);
}

struct Run {
  long peakKib = -1;
  std::string said;
};

Run Driver(const fs::path& driver, const fs::path& folder, const fs::path& work,
           unsigned long long budget) {
  fs::remove_all(work);
  fs::create_directories(work);
  int out[2];
  if (::pipe(out) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], 1);
    ::close(out[0]);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::setenv("HOME", work.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (work / "config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (work / "data").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (work / "cache").c_str(), 1);
    const std::string b = std::to_string(budget);
    ::execl(driver.c_str(), driver.c_str(), folder.c_str(), work.c_str(), b.c_str(), nullptr);
    ::_exit(127);
  }
  ::close(out[1]);
  Run r;
  char buf[512];
  for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) r.said.append(buf, size_t(n));
  ::close(out[0]);
  int status = 0;
  rusage ru{};
  ::wait4(pid, &status, 0, &ru);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) r.peakKib = ru.ru_maxrss;
  while (!r.said.empty() && r.said.back() == '\n') r.said.pop_back();
  return r;
}

// Copies n photos of the model into a fresh folder.
fs::path Fresh(const fs::path& root, const fs::path& model, int n) {
  const fs::path folder = root / "photos";
  fs::remove_all(folder);
  fs::create_directories(folder);
  for (int i = 0; i < n; ++i)
    fs::copy_file(model, folder / ("IMG_" + std::to_string(1000 + i) + ".JPG"));
  return folder;
}

struct Figure {
  double median, low, high;
};

Figure Of(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return {v[v.size() / 2], v.front(), v.back()};
}

}  // namespace

int main(int argc, char** argv) {
  const int photos = argc > 1 ? std::atoi(argv[1]) : 4;
  const double megapixels = argc > 2 ? std::atof(argv[2]) : 196.0;
  const int sampling = argc > 3 && std::string(argv[3]) == "420" ? TJSAMP_420 : TJSAMP_444;
  const int runs = argc > 4 ? std::max(1, std::atoi(argv[4])) : 3;
  std::error_code ec;
  const fs::path driver = fs::canonical("/proc/self/exe", ec).parent_path() / "turnmemory_driver";
  if (!fs::exists(driver)) {
    std::fprintf(stderr, "turnmemory_driver is not beside this program\n");
    return 1;
  }
  const char* tmp = std::getenv("TMPDIR");
  const fs::path root =
      fs::path(tmp ? tmp : "/tmp") / ("bench_turnmemory." + std::to_string(::getpid()));
  fs::create_directories(root);
  // Stored 4:3, wider than tall; sides multiples of 16 so the turn is perfect.
  const int height = int(std::sqrt(megapixels * 1e6 * 3.0 / 4.0)) / 16 * 16;
  const int width = int(megapixels * 1e6 / height) / 16 * 16;
  const fs::path model = root / "model.jpg";
  std::printf("making a %d x %d colour JPEG (%.1f MP, %s)...\n", width, height,
              double(width) * height / 1e6, sampling == TJSAMP_444 ? "4:4:4" : "4:2:0");
  std::fflush(stdout);
  if (!MakePhoto(model, width, height, sampling)) {
    std::fprintf(stderr, "could not make the photo\n");
    return 1;
  }
  std::printf("photo file %.1f MiB\n", double(fs::file_size(model)) / kMiB);

  struct Side {
    const char* what;
    int photos;
    unsigned long long budget;
    std::vector<double> mib;
    std::string said;
  };
  Side sides[] = {
      {"empty folder (the program's own)", 0, kBudget, {}, {}},
      {"one photo", 1, kBudget, {}, {}},
      {"all photos, 1 GiB budget", photos, kBudget, {}, {}},
      {"all photos, no budget", photos, 0, {}, {}},
  };
  for (int r = 0; r < runs; ++r) {
    for (Side& s : sides) {
      const fs::path folder = Fresh(root, model, s.photos);
      const Run run = Driver(driver, folder, root / "work", s.budget);
      if (run.peakKib < 0) {
        std::fprintf(stderr, "%s: the driver failed: %s\n", s.what, run.said.c_str());
        fs::remove_all(root);
        return 1;
      }
      s.mib.push_back(double(run.peakKib) / 1024.0);
      s.said = run.said;
    }
  }
  fs::remove_all(root);
  for (Side& s : sides) {
    const Figure f = Of(s.mib);
    std::printf("%-34s peak %8.1f MiB (%.1f..%.1f)   %s\n", s.what, f.median, f.low, f.high,
                s.said.c_str());
  }
  const double own = Of(sides[0].mib).median;
  const double one = Of(sides[1].mib).median - own;
  const double pixels = double(width) * double(height);
  std::printf("one turn: %.1f MiB, %.2f bytes a pixel\n", one, one * kMiB / pixels);
  const double limit = own + double(kBudget) / kMiB;
  const double withBudget = Of(sides[2].mib).median;
  // A single picture larger than the budget turns alone: its own need is
  // then the bound.
  const double bound = std::max(limit, own + one);
  // The add's other threads (their stacks and heaps, the photos they read
  // ahead) take a little beside the turn: up to 5% over the bound is
  // allowed, and said.
  const double over = withBudget - bound;
  std::printf("budget side %.1f MiB, bound (own + max(budget, one turn)) %.1f MiB: ", withBudget,
              bound);
  if (over <= 0)
    std::printf("met\n");
  else if (over <= bound * 0.05)
    std::printf("met within the 5%% allowed, %.1f MiB (%.1f%%) over\n", over, 100 * over / bound);
  else
    std::printf("NOT MET\n");
  std::printf("no budget %.1f MiB (%.2fx the budget side)\n", Of(sides[3].mib).median,
              Of(sides[3].mib).median / withBudget);
  return 0;
}
