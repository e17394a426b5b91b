// The shell's file dialogs: where each kind of file dialog starts, the
// filter texts it shows, patterns without case and the extension a typed
// name takes.
#include "app/prod/frame/shellui.h"

#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QRegularExpression>
#include <QtCore/QTimer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListView>
#include <QtWidgets/QMessageBox>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

#include "app/prod/appfixture.h"
#include "app/prod/qtapp.h"
#include "app/prod/shelltest.h"
#include "settings/langstring.h"

namespace fs = std::filesystem;

namespace {

using apptest::Q;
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

// Acts on the real file dialog once it shows; fails the test (and closes
// whatever is modal) when it does not.
void WhenDialogShows(std::function<bool(QFileDialog*)> act) {
  auto tries = std::make_shared<int>(0);
  auto poll = std::make_shared<std::function<void()>>();
  *poll = [act, tries, poll] {
    auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    // act answers false while it waits for the dialog to be ready.
    if (d && (act(d) || *tries > 1450)) return;
    if (++*tries > 1500) {  // 30 s: ample for a loaded machine
      ADD_FAILURE() << "the file dialog did not show";
      if (QWidget* w = QApplication::activeModalWidget()) w->close();
      return;
    }
    QTimer::singleShot(20, *poll);
  };
  QTimer::singleShot(0, *poll);
}

TEST(ShellFileDialogTest, PatternsMatchWithoutCase) {
  EnsureQtApp();
  shelltest::FreshUser fresh;
  const fs::path pics = testenv::MakeTempDir("pics");
  for (const char* name : {"a.jpg", "B.JPG", "c.Jpeg", "d.png"}) std::ofstream(pics / name) << "x";
  QStringList listed;
  WhenDialogShows([&listed](QFileDialog* d) {
    auto* view = d->findChild<QListView*>(QStringLiteral("listView"));
    if (!view) return false;
    listed.clear();
    const QModelIndex root = view->rootIndex();
    for (int i = 0; i < view->model()->rowCount(root); ++i)
      listed << view->model()->index(i, 0, root).data().toString();
    if (listed.size() < 3) return false;  // still loading
    d->reject();
    return true;
  });
  ShellFileDlg_S r;
  r.filter = QStringLiteral("JPEG (*.JPG;*.JPEG)|*.JPG;*.JPEG|All files|*.*||");
  r.fileName = Q(pics);
  EXPECT_TRUE(ShellFileDialog(r).isEmpty());
  listed.sort();
  EXPECT_EQ(listed, (QStringList{"B.JPG", "a.jpg", "c.Jpeg"}));
}

TEST(ShellFileDialogTest, ATypedNameTakesTheSelectedFiltersExtension) {
  EnsureQtApp();
  shelltest::FreshUser fresh;
  const fs::path trips = testenv::MakeTempDir("trips");
  const struct {
    int filter;
    const char* typed;
    const char* saved;
  } cases[] = {
      {0, "trip", "trip.gpx"}, {2, "trip", "trip.kml"},
      {3, "trip", "trip.csv"}, {2, "trip.GPX", "trip.GPX"},  // a typed extension stays
      {4, "trip", "trip.gpx"},                               // all files: the default extension
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.saved);
    WhenDialogShows([&c](QFileDialog* d) {
      d->selectNameFilter(d->nameFilters().at(c.filter));
      d->selectFile(QString::fromLatin1(c.typed));
      static_cast<QDialog*>(d)->accept();
      return true;
    });
    ShellFileDlg_S r;
    r.save = true;
    r.filter = QStringLiteral(
        "GPX File(*.gpx)|*.gpx|NMEA0183 File(*.nmea)|*.nmea|KML File(*.kml)|*.kml|Excel "
        "File(*.csv)|*.csv|All files|*.*||");
    r.defaultExt = QStringLiteral("gpx");
    r.fileName = Q(trips / "x");
    EXPECT_EQ(ShellFileDialog(r), QStringList{Q(trips / c.saved)});
  }
  EXPECT_EQ(FilterExtension(QStringLiteral("KML File (*.kml) (*.[kK][mM][lL])")), "kml");
  EXPECT_EQ(FilterExtension(QStringLiteral("All files (*.*)")), "");
  EXPECT_EQ(FilterExtension(QStringLiteral("Media (*dvr-ms *.JPG)")), "");
}

// A save dialog shows a file name to save as, never the name of the folder
// it starts in; the proposed name is a file name whatever the project or
// track is called.
TEST(ShellFileDialogTest, SaveDialogsProposeAFileNameNeverAFolders) {
  EnsureQtApp();
  shelltest::FreshUser fresh;
  const struct {
    const char* proposed;  // as the command hands it over
    const char* shown;     // in the dialog's name box
  } cases[] = {
      {"", ""},
      {"Trip.qmm", "Trip.qmm"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.proposed);
    QString shown = QStringLiteral("(not read)"), folder;
    WhenDialogShows([&](QFileDialog* d) {
      auto* name = d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
      if (!name) return false;
      shown = name->text();
      folder = d->directory().absolutePath();
      d->reject();
      return true;
    });
    ShellFileDialog(Request(kPackages, true, QString::fromLatin1(c.proposed)));
    EXPECT_EQ(shown, QString::fromLatin1(c.shown));
    EXPECT_EQ(folder, Q(fresh.documents));
  }

  const struct {
    const char* name;
    const char* ext;
    const char* want;
  } names[] = {
      {"Trip", "qmm", "Trip.qmm"},
      {"Trip.QMM", "qmm", "Trip.QMM"},
      {"  Alps 2024 ", "kmz", "Alps 2024.kmz"},
      {"a/b\\c:d*e?f\"g<h>i|j", "gpx", "a_b_c_d_e_f_g_h_i_j.gpx"},
      {"Trip.qmm.bak", "qmm", "Trip.qmm.bak.qmm"},
      {"", "gpx", ""},
      {"   ", "gpx", ""},
  };
  for (const auto& n : names)
    EXPECT_EQ(ProposedFileName(QString::fromUtf8(n.name), QString::fromLatin1(n.ext)),
              QString::fromUtf8(n.want))
        << n.name;
}

// Every filter names its files in the interface language and keeps its
// patterns; in English the names read as they always did.
TEST(ShellFileDialogTest, FiltersNameTheirFilesInTheInterfaceLanguage) {
  SetDesiredLanguage(kLangEnglish);
  EXPECT_EQ(PackageFileFilter(), QString::fromLatin1(kPackages));
  const QString englishMedia = MediaFileFilter();
  EXPECT_TRUE(englishMedia.startsWith(QStringLiteral("Media File (all media type)|*.BMP;")));
  EXPECT_TRUE(englishMedia.endsWith(QStringLiteral("|All files|*.*||")));
  EXPECT_EQ(FileFilterText({{0, "PNG (*.PNG)", "*.PNG"}, {43841, "*.gpx", "*.gpx"}}),
            QStringLiteral("PNG (*.PNG)|*.PNG|GPX File(*.gpx)|*.gpx||"));
  const QString englishPackages = PackageFileFilter();
  for (const LangInfo_S& lang : GetInterfaceLanguages()) {
    if (lang.id == kLangEnglish) continue;
    SCOPED_TRACE(lang.table);
    SetDesiredLanguage(lang.id);
    const std::pair<QString, QString> filters[] = {{englishPackages, PackageFileFilter()},
                                                   {englishMedia, MediaFileFilter()}};
    for (const auto& [english, shown] : filters) {
      const QStringList en = english.split(u'|'), parts = shown.split(u'|');
      ASSERT_EQ(parts.size(), en.size()) << shown.toStdString();
      for (int i = 0; i + 1 < en.size() && !en[i].isEmpty(); i += 2) {
        // A format's own name ("PNG (*.PNG)") stays; a name of ours is
        // translated; the patterns stay.
        if (QRegularExpression(QStringLiteral("^[A-Z]+ \\(")).match(en[i]).hasMatch())
          EXPECT_EQ(parts[i], en[i]);
        else
          EXPECT_NE(parts[i], en[i]);
        EXPECT_EQ(parts[i + 1], en[i + 1]);
      }
    }
    EXPECT_TRUE(PackageFileFilter().endsWith(QStringLiteral("(*.qmm)|*.qmm||")))
        << PackageFileFilter().toStdString();
  }
  SetDesiredLanguage(0);
}

}  // namespace

// A message that carries a file name shows the name as it is: markup in a
// name is never read as rich text.
TEST(ShellMessageBoxTest, FileNamesShowAsPlainText) {
  EnsureQtApp();
  const QString text = QStringLiteral("Cannot open <h1>Big</h1> & <b>bold</b>.jpg");
  Qt::TextFormat format = Qt::AutoText;
  QString shown;
  bool seen = false;
  QTimer::singleShot(0, [&] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      auto* box = qobject_cast<QMessageBox*>(w);
      if (!box || !box->isVisible()) continue;
      seen = true;
      format = box->textFormat();
      shown = box->text();
      box->accept();
    }
  });
  EXPECT_EQ(ShellMessageBox(text, kMbOK | kMbIconError), kIdOK);
  ASSERT_TRUE(seen);
  EXPECT_EQ(format, Qt::PlainText);
  EXPECT_EQ(shown, text);
}
