// Media items: which names are media files, and their file times.
#include "photo/core/mediaitem.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "common/testenv.h"
#include "utDM/filetime.h"

namespace fs = std::filesystem;

TEST(MediaItem, ExtensionTable) {
  // The name alone decides, as nothing exists under /nowhere/. Case is ignored, only the last
  // extension counts (x.mp4.txt is no media file), and a dot in a folder's name is not one
  // (dir.mov/x). Only mov and mp4 are QuickTime here.
  struct Case {
    const char* name;
    bool media, quickTime;
  } const cases[] = {
      {"IMG.MOV", true, true},     {"clip.Mp4", true, true},    {"song.WMA", true, false},
      {"clip.mov", true, true},    {"CLIP.MP4", true, true},    {"x.mpeg", true, false},
      {"x.mpge", true, false},     {"a.dvr-ms", true, false},   {"b.mp3", true, false},
      {"c.AIFF", true, false},     {"c.aifc", true, false},     {"d.mpe", true, false},
      {"e.wmd", true, false},      {"f.ifo", true, false},      {"g.vob", true, false},
      {"photo.jpg", false, false}, {"noext", false, false},     {"dir.mov/x", false, false},
      {"trailing.", false, false}, {"x.mp4.txt", false, false},
  };
  for (const Case& c : cases) {
    CMediaItem item(QString::fromUtf8("/nowhere/") + QString::fromUtf8(c.name));
    EXPECT_EQ(IsMediaFile(&item), c.media) << c.name;
    EXPECT_EQ(IsQuickTimeFile(&item), c.quickTime) << c.name;
    if (!c.media) {
      EXPECT_EQ(item.m_nTime, 0u) << c.name;
    }
  }
  EXPECT_FALSE(IsMediaFile(nullptr));
}

TEST(MediaItem, FileTime) {
  const fs::path dir = testenv::MakeTempDir("media");
  CMediaItem missing(QString::fromStdString((dir / "gone.mp3").string()));
  EXPECT_EQ(missing.m_nTime, 0u);  // never bound to a track point
  EXPECT_TRUE(missing.GetTimeText().isEmpty());

  // The blank, the apostrophe and the Cyrillic letters must all survive in m_strFileName.
  const fs::path p = dir / "Звук it's.wav";
  testenv::WriteFile(p, "RIFF");
  // The access time comes first, the modification time second. Only the second has the 500 ns, so
  // the expected value shows which of them is read.
  struct timespec times[2] = {{1209627000, 0}, {1209627000, 500}};  // 2008-05-01 07:30 UTC
  ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
  CMediaItem item(QString::fromStdString(p.string()));
  // File times count 100 ns steps from 1601, which is 11644473600 s before 1970. The 500 ns become
  // the final 5, giving 128541006000000005.
  EXPECT_EQ(item.m_nTime, (1209627000ull + 11644473600ull) * 10000000ull + 5);
  EXPECT_EQ(item.m_strFileName, QString::fromUtf8("Звук it's.wav"));
  EXPECT_EQ(item.m_strExt, QStringLiteral("wav"));
  EXPECT_EQ(item.m_pFile, nullptr);  // no project open
}
