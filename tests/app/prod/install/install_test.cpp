// The program as a user installs it: `cmake --install` into a fresh prefix
// gives a program that finds its own files with no help from the
// environment, a valid desktop entry, the icon in every size and Debian's
// Leaflet used in place; the Debian package carries the same and names what
// it needs. Runs the build of this tree; nothing is built a second time.
#include <gtest/gtest.h>

#include <QtCore/QProcess>
#include <QtCore/QProcessEnvironment>
#include <QtGui/QImage>
#include <filesystem>
#include <string>

#include "app/prod/appfixture.h"
#include "app/prod/document/mydoc.h"
#include "app/prod/qtapp.h"
#include "app/prod/shelltest.h"
#include "common/qtwait.h"
#include "store/project/prjmgr.h"

namespace fs = std::filesystem;

namespace {

using apptest::Q;

struct Ran {
  bool ok = false;
  QString output;
};

// Waits as long as the tool takes: packing on a loaded machine can take many
// times its quiet time, and a tool that hangs is ended by CTest's time-out.
Ran RunTool(const QString& program, const QStringList& args) {
  QProcess p;
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start(program, args);
  Ran r;
  if (!p.waitForStarted(-1)) return r;
  p.waitForFinished(-1);
  r.output = QString::fromLocal8Bit(p.readAll());
  r.ok = p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
  return r;
}

// The written pages of the running program's web map tab under a folder.
std::vector<std::string> PagesUnder(const fs::path& root, const std::string& prefix) {
  std::vector<std::string> out;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.rfind(prefix, 0) == 0) out.push_back(it->path().string());
  }
  return out;
}

// Starts a program with a package, as the file manager does, in a fresh
// user's folders without OMBRIX_ASSETS_DIR, and waits for its web map tab
// to write the map page of the package's project. The program is stopped
// afterwards.
void OpensThePackageOnItsWebMap(const fs::path& program, const char* what) {
  SCOPED_TRACE(what);
  shelltest::FreshUser user;
  prjMgr_C& mgr = prjMgr_C::g_GetPrjMgr();
  mgr.InitAppFolders(testenv::MakeTempDir("prog"));
  ASSERT_EQ(mgr.SetWorkspaceRoot(testenv::MakeTempDir("src")), PRJ_OK);
  const fs::path package = user.home / "Walks.qmm";
  {
    CmyPOIDoc doc;
    ASSERT_TRUE(doc.NewPrj(QStringLiteral("Walks"), QString()));
    ASSERT_TRUE(doc.ExportPrj(Q(package), QStringLiteral("Walks")));
    mgr.CloseActivePrj();
  }

  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.remove(QStringLiteral("OMBRIX_ASSETS_DIR"));
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  p.setProcessEnvironment(env);
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start(Q(program), {Q(package)});
  ASSERT_TRUE(p.waitForStarted(10000));
  const bool shown = testenv::WaitFor(
      [&] {
        return !PagesUnder(user.root, "GoogleMapTempFile").empty() ||
               !PagesUnder(user.root, "FailConnectGoogleMapTemp").empty() ||
               p.state() == QProcess::NotRunning;
      },
      90000);
  // The page loads its scripts from the program folder seeded from the
  // installed files.
  const fs::path leaflet = user.root / "data" / "Ombrix" / "web" / "js" / "leaflet" / "leaflet.js";
  const bool seeded = fs::is_regular_file(leaflet) && fs::file_size(leaflet) > 100000;
  p.kill();
  p.waitForFinished(10000);
  const std::string output = QString::fromLocal8Bit(p.readAll()).toStdString();
  ASSERT_TRUE(shown) << output;
  EXPECT_EQ(PagesUnder(user.root, "FailConnectGoogleMapTemp").size(), 0u) << output;
  const auto pages = PagesUnder(user.root, "GoogleMapTempFile");
  ASSERT_FALSE(pages.empty()) << output;
  EXPECT_TRUE(seeded) << leaflet;
}

TEST(Install, TheInstalledProgramFindsItsFilesAndOpensAPackageOnItsWebMap) {
  EnsureQtApp();
  const fs::path prefix = testenv::MakeTempDir("install") / "prefix";
  const Ran install = RunTool(QStringLiteral(OMBRIX_CMAKE),
                              {QStringLiteral("--install"), QStringLiteral(OMBRIX_BINARY_DIR),
                               QStringLiteral("--prefix"), Q(prefix)});
  ASSERT_TRUE(install.ok) << install.output.toStdString();

  EXPECT_TRUE(fs::is_regular_file(prefix / "bin" / "ombrix"));
  const fs::path desktop = prefix / "share" / "applications" / "ombrix.desktop";
  ASSERT_TRUE(fs::is_regular_file(desktop));
  const std::string entry = testenv::ReadFile(desktop);
  EXPECT_NE(entry.find("\nIcon=ombrix\n"), std::string::npos);
  EXPECT_NE(entry.find("application/x-ombrix-package;"), std::string::npos);
  if (testenv::HaveProgram("desktop-file-validate")) {
    const Ran valid = RunTool(QStringLiteral("desktop-file-validate"), {Q(desktop)});
    EXPECT_TRUE(valid.ok && valid.output.trimmed().isEmpty()) << valid.output.toStdString();
  }
  const std::string mime = testenv::ReadFile(prefix / "share/mime/packages/ombrix.xml");
  EXPECT_NE(mime.find("*.qmm"), std::string::npos);
  // Each type's description names this program's files.
  for (size_t at = mime.find("<comment>"); at != std::string::npos;
       at = mime.find("<comment>", at + 1)) {
    const std::string comment = mime.substr(at + 9, mime.find("</comment>", at) - at - 9);
    EXPECT_EQ(comment.rfind("Ombrix ", 0), 0u) << comment;
  }
  for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
    const std::string dim = std::to_string(size) + "x" + std::to_string(size);
    const fs::path icon = prefix / "share/icons/hicolor" / dim / "apps/ombrix.png";
    const QImage img(Q(icon));
    EXPECT_EQ(img.size(), QSize(size, size)) << icon;
    EXPECT_TRUE(img.hasAlphaChannel()) << icon;
  }
  // Leaflet is the system's, linked, not copied.
  for (const char* f : {"leaflet.js", "leaflet.css", "images/marker-icon.png"}) {
    const fs::path link = prefix / "share/ombrix/web/js/leaflet" / f;
    EXPECT_TRUE(fs::is_symlink(link)) << link;
    EXPECT_EQ(fs::read_symlink(link), fs::path(OMBRIX_LEAFLET_DIR) / f);
  }
  if (fs::is_directory(fs::path(OMBRIX_SOURCE_DIR) / "docs" / "manual")) {
    EXPECT_TRUE(fs::is_directory(prefix / "share/ombrix/docs/manual"));
  }

  OpensThePackageOnItsWebMap(prefix / "bin" / "ombrix", "installed");
  // Started from the build tree, the program finds the files staged there.
  OpensThePackageOnItsWebMap(fs::path(OMBRIX_BINARY_DIR) / "src/app/prod/ombrix", "build tree");
}

TEST(Install, TheDebianPackageNamesWhatItNeedsAndCarriesTheProgram) {
  if (!testenv::HaveProgram("dpkg-deb") || !testenv::HaveProgram("dpkg-shlibdeps") ||
      !testenv::HaveProgram("cpack"))
    GTEST_SKIP() << "dpkg-dev or cpack is not installed";
  const fs::path out = testenv::MakeTempDir("deb");
  const Ran pack =
      RunTool(QStringLiteral(OMBRIX_CPACK),
              {QStringLiteral("-G"), QStringLiteral("DEB"), QStringLiteral("-B"), Q(out),
               QStringLiteral("--config"), QStringLiteral(OMBRIX_BINARY_DIR "/CPackConfig.cmake")});
  ASSERT_TRUE(pack.ok) << pack.output.toStdString();
  fs::path deb;
  for (const auto& e : fs::directory_iterator(out))
    if (e.path().extension() == ".deb") deb = e.path();
  ASSERT_FALSE(deb.empty()) << pack.output.toStdString();

  const Ran info = RunTool(QStringLiteral("dpkg-deb"), {QStringLiteral("--info"), Q(deb)});
  ASSERT_TRUE(info.ok) << info.output.toStdString();
  QString depends;
  for (const QString& line : info.output.split(u'\n'))
    if (line.trimmed().startsWith(QLatin1String("Depends:"))) depends = line;
  // exiftool and Leaflet by name; the libraries from the program itself.
  for (const char* need : {"libimage-exiftool-perl", "libjs-leaflet", "libqt6webenginecore6",
                           "libqt6widgets6", "libexiv2", "libturbojpeg", "libsqlite3"})
    EXPECT_TRUE(depends.contains(QLatin1String(need))) << need << " in " << depends.toStdString();
  EXPECT_TRUE(info.output.contains(QLatin1String("Package: ombrix")));

  const Ran contents = RunTool(QStringLiteral("dpkg-deb"), {QStringLiteral("--contents"), Q(deb)});
  ASSERT_TRUE(contents.ok) << contents.output.toStdString();
  for (const char* path :
       {"./usr/bin/ombrix", "./usr/share/applications/ombrix.desktop",
        "./usr/share/mime/packages/ombrix.xml", "./usr/share/icons/hicolor/48x48/apps/ombrix.png",
        "./usr/share/icons/hicolor/256x256/apps/ombrix.png",
        "./usr/share/ombrix/web/js/gmap/qmgmapview.js", "./usr/share/ombrix/icon/"})
    EXPECT_TRUE(contents.output.contains(QLatin1String(path))) << path;
  // Leaflet as links to Debian's files, never a copy.
  EXPECT_TRUE(contents.output.contains(QStringLiteral(
      "./usr/share/ombrix/web/js/leaflet/leaflet.js -> " OMBRIX_LEAFLET_DIR "/leaflet.js")))
      << contents.output.toStdString();
  for (const QString& line : contents.output.split(u'\n'))
    if (line.contains(QLatin1String("leaflet/leaflet.js"))) {
      EXPECT_TRUE(line.startsWith(u'l')) << line.toStdString();
    }
}

}  // namespace
