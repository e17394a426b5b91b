// Read Log's work on a full 16 MiB logger memory against gpsbabel writing GPX
// from the same image, both as whole processes, taking turns:
//   ours:     the image read, decoded, its tracks built into a new project
//             and the project saved (bench_trackbuild --ours IMAGE FOLDER)
//   gpsbabel: gpsbabel -t -i mtk-bin -f IMAGE -o gpx -F OUT.gpx
// Target: ours at most 0.5x gpsbabel's time. Median of five runs or more
// (OMBRIX_BENCH_RUNS) with the spread; peak memory from GNU time.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "logimage.h"
#include "wholeproc.h"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--ours") == 0)
    return logimage::OursReadLog(argv[2], argv[3], std::string(), true);
  // The image alone, for a profiler's run of one side.
  if (argc == 3 && std::strcmp(argv[1], "--image") == 0)
    return mtkimage::SaveImage(argv[2], logimage::Fill(nullptr)) ? 0 : 1;

  const fs::path dir = fs::temp_directory_path() / ("bench_trackbuild_" + std::to_string(getpid()));
  fs::create_directories(dir);
  size_t records = 0;
  const std::string image = (dir / "full.bin").string();
  mtkimage::SaveImage(image, logimage::Fill(&records));
  const fs::path work = dir / "ours";
  const std::string gpx = (dir / "babel.gpx").string();

  std::vector<wholeproc::Side> sides = {
      {"decode+build+save (ours)", {wholeproc::Self(), "--ours", image, work.string()}},
      {"gpsbabel mtk-bin -> gpx",
       {"gpsbabel", "-t", "-i", "mtk-bin", "-f", image, "-o", "gpx", "-F", gpx}},
  };
  const bool ok = wholeproc::Alternate(sides, wholeproc::Runs(), [&](wholeproc::Side&) {
    std::error_code ec;
    fs::remove_all(work, ec);
    fs::remove(gpx, ec);
  });
  std::printf("Read Log of a 16 MiB image (%zu records), whole processes:\n", records);
  for (const auto& s : sides) wholeproc::Print(s);
  int rc = 1;
  if (ok) {
    const double ratio = sides[0].Time().median / sides[1].Time().median;
    std::printf("  time ratio ours/gpsbabel %.2f (target <= 0.50): %s\n", ratio,
                ratio <= 0.5 ? "met" : "NOT MET");
    rc = 0;
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
  return rc;
}
