#pragma once
// A timed walk in the open project and JPEGs taken during it, so photos
// added to the project bind to the walk by their time.
#include <gtest/gtest.h>

#include <QtCore/QString>
#include <QtGui/QImage>
#include <filesystem>
#include <string>

#include "common/testenv.h"
#include "settings/viewoptions.h"
#include "store/model/kdzmodel.h"

namespace apptest {

// A walk of two points logged on 2008-05-01 at 10:00 and 10:10 UTC, with the
// camera's clock on UTC and two minutes of tolerance.
inline void AddWalk(prjObjLib_S* prj) {
  const uint64_t t0 = 128541096000000000ull;  // 2008-05-01 10:00:00 UTC
  kdzLine_C* line = prj->NewLine(nullptr, GetRouteRootType(), u"Walk");
  for (int i = 0; i < 2; ++i) {
    const uint64_t t = t0 + uint64_t(i) * 6000000000ull;
    kdzLine_C::InsertWayPointWithLog(prj, line, i, i, GeoPt_S(8.0 + 0.01 * i, 47.0, 400), nullptr,
                                     nullptr, uint32_t(t >> 32), uint32_t(t), 1);
  }
  line->SetTimes(uint32_t(t0 >> 32), uint32_t(t0));
  AppViewOptions_S& opts = AppViewOptions_S::g_GetViewOptions();
  opts.m_photoZone = ZoneTime_C();
  opts.m_nMaxDiffPhotoTime = 120;
}

// A small JPEG taken 30 s into the walk.
inline QString TimedJpeg(const std::filesystem::path& dir, const std::string& name) {
  QImage img(32, 24, QImage::Format_RGB32);
  img.fill(Qt::green);
  const QString path = QString::fromStdString((dir / name).string());
  EXPECT_TRUE(img.save(path));
  EXPECT_EQ(testenv::Run({"exiftool", "-q", "-overwrite_original",
                          "-DateTimeOriginal=2008:05:01 10:00:30", path.toStdString()}),
            0);
  return path;
}

}  // namespace apptest
