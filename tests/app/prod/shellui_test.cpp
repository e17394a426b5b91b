// The shell's file dialogs: where each kind of file dialog starts, and the
// filter texts it shows.
#include "app/prod/shellui.h"

#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <filesystem>

#include "app/prod/qtapp.h"
#include "app/prod/shelltest.h"

namespace fs = std::filesystem;

namespace {

QString Q(const fs::path& p) {
  return QString::fromStdString(p.string());
}

ShellFileDlg_S Request(const char* filter, bool save, const QString& fileName = {}) {
  ShellFileDlg_S r;
  r.filter = QString::fromLatin1(filter);
  r.save = save;
  r.fileName = fileName;
  return r;
}

const char kPackages[] = "Map File (*.qmm)|*.qmm||";
const char kGpx[] = "GPX File (*.gpx)|*.gpx||";

TEST(ShellFileDialogTest, StartsInTheFolderUsedLastForItsKindElseDocuments) {
  EnsureQtApp();
  shelltest::FreshUser fresh;
  shelltest::ScriptedUser user;
  // A working folder of its own, which no dialog may start in.
  const fs::path cwd = testenv::MakeTempDir("cwd");
  const QString oldCwd = QDir::currentPath();
  QDir::setCurrent(Q(cwd));
  const fs::path trips = testenv::MakeTempDir("trips");

  struct Step {
    const char* filter;
    bool save;
    QString proposed;
    fs::path expected;  // the request's fileName the dialog receives
    fs::path choose;    // empty: cancelled
  };
  const Step steps[] = {
      // First run: Documents, for open and save alike.
      {kPackages, false, {}, fresh.documents, {}},
      {kPackages, true, QStringLiteral("Trip"), fresh.documents / "Trip", trips / "Trip.qmm"},
      // The folder chosen last, for open, save, import and export of the kind.
      {kPackages, false, {}, trips, trips / "Trip.qmm"},
      {kPackages, true, QStringLiteral("Alps"), trips / "Alps", {}},
      // Another kind has its own folder.
      {kGpx, true, QStringLiteral("track.gpx"), fresh.documents / "track.gpx", {}},
      // An absolute name stays as it is.
      {kPackages, true, Q(cwd / "x.qmm"), cwd / "x.qmm", {}},
  };
  for (const Step& s : steps) {
    if (!s.choose.empty())
      user.ChooseFile(s.choose);
    else
      user.CancelFileDialog();
    const QStringList got = ShellFileDialog(Request(s.filter, s.save, s.proposed));
    ASSERT_FALSE(user.fileRequests.empty());
    EXPECT_EQ(user.fileRequests.back().fileName, Q(s.expected)) << s.filter << " " << s.save;
    EXPECT_EQ(got.isEmpty(), s.choose.empty());
  }
  // A remembered folder that is gone: Documents again.
  fs::remove_all(trips);
  user.CancelFileDialog();
  ShellFileDialog(Request(kPackages, false));
  EXPECT_EQ(user.fileRequests.back().fileName, Q(fresh.documents));
  QDir::setCurrent(oldCwd);
}

TEST(ShellFileDialogTest, PackageFilterKeepsItsText) {
  EXPECT_EQ(QtFilterFromPairs(QString::fromLatin1(kPackages)), QStringLiteral("Map File (*.qmm)"));
  EXPECT_EQ(FormatMsg(QStringLiteral("%s to %s: %s"), QStringList{"a", "b"}),
            QStringLiteral("a to b: "));
}

}  // namespace
