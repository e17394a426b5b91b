// Read Log followed by a GPX export of all its tracks, on a full 16 MiB
// logger memory, against gpsbabel turning the same image into GPX; both as
// whole processes, taking turns, each writing its GPX file:
//   ours:     the image read, decoded, built into a new project (its
//             working copy, as Read Log leaves it) and every track exported
//             with ExportGpx
//             (bench_export --ours IMAGE FOLDER OUT.gpx)
//   gpsbabel: gpsbabel -t -i mtk-bin -f IMAGE -o gpx -F OUT.gpx
// Targets: ours at most 0.7x gpsbabel's time and at most its peak memory.
// Median of five runs or more (OMBRIX_BENCH_RUNS) with the spread.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "logimage.h"
#include "wholeproc.h"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
  if (argc == 5 && std::strcmp(argv[1], "--ours") == 0)
    return logimage::OursReadLog(argv[2], argv[3], argv[4], false);

  const fs::path dir = fs::temp_directory_path() / ("bench_export_" + std::to_string(getpid()));
  fs::create_directories(dir);
  size_t records = 0;
  const std::string image = (dir / "full.bin").string();
  mtkimage::SaveImage(image, logimage::Fill(&records));
  const fs::path work = dir / "ours";
  const std::string ours = (dir / "ours.gpx").string();
  const std::string babel = (dir / "babel.gpx").string();

  std::vector<wholeproc::Side> sides = {
      {"decode+build+GPX (ours)", {wholeproc::Self(), "--ours", image, work.string(), ours}},
      {"gpsbabel mtk-bin -> gpx",
       {"gpsbabel", "-t", "-i", "mtk-bin", "-f", image, "-o", "gpx", "-F", babel}},
  };
  const bool ok = wholeproc::Alternate(sides, wholeproc::Runs(), [&](wholeproc::Side& s) {
    std::error_code ec;
    if (&s == &sides[0]) {
      fs::remove_all(work, ec);
      fs::remove(ours, ec);
    } else {
      fs::remove(babel, ec);
    }
  });
  std::printf("Read Log and GPX export of a 16 MiB image (%zu records), whole processes:\n",
              records);
  for (const auto& s : sides) wholeproc::Print(s);
  int rc = 1;
  if (ok) {
    std::error_code ec;
    std::printf("  GPX written: ours %.1f MB, gpsbabel %.1f MB\n",
                double(fs::file_size(ours, ec)) / 1e6, double(fs::file_size(babel, ec)) / 1e6);
    const double t = sides[0].Time().median / sides[1].Time().median;
    const double m = sides[0].Memory().median / sides[1].Memory().median;
    std::printf("  time ratio ours/gpsbabel %.2f (target <= 0.70): %s\n", t,
                t <= 0.7 ? "met" : "NOT MET");
    std::printf("  peak memory ratio ours/gpsbabel %.2f (target <= 1.00): %s\n", m,
                m <= 1.0 ? "met" : "NOT MET");
    rc = 0;
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
  return rc;
}
