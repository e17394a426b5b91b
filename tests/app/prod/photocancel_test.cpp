// Cancel from the keyboard and the close box in the long photo commands of
// the window (Add Photos/Media from a folder, Write GPS Info into Photos,
// Shift Photo/Media Time): each asks what the progress dialog's button asks,
// and the command stops. After a cancelled write the message counts what the
// disk holds, names every photo not written under its own reason, and carries
// the information icon.
#include <gtest/gtest.h>

#include <QtCore/QEvent>
#include <QtCore/QPointer>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/prod/appfixture.h"
#include "app/prod/dialogs/xfolderdlg.h"
#include "app/prod/document/mydoc.h"
#include "app/prod/frame/mainframe.h"
#include "app/prod/frame/pdlg.h"
#include "app/prod/framecommand.h"
#include "app/prod/joins/folderjoin.h"
#include "app/prod/joins/mediapagesjoin.h"
#include "app/prod/logreadfixture.h"
#include "common/qtwait.h"
#include "common/testenv.h"
#include "photo/core/photo.h"
#include "photo/core/photofixture.h"
#include "photo/core/photomgr.h"
#include "photo/shifttimedlg.h"
#include "store/command/cmdsvc.h"
#include "store/project/prjmgr.h"

namespace {

namespace fs = std::filesystem;
using apptest::Q;

// How the user asks the progress dialog to stop, once it shows.
enum class Ask { kEscape, kCloseBox };

// Asks the first progress dialog that shows to stop, as the user would: the
// Escape key or the window's close. Counts the dialogs asked.
class StopWhenShown : public QObject {
 public:
  explicit StopWhenShown(Ask ask) : m_ask(ask) { qApp->installEventFilter(this); }
  ~StopWhenShown() override { qApp->removeEventFilter(this); }
  int asked = 0;
  QPointer<CPDlg> dialog;  // the one asked

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    auto* dlg = qobject_cast<CPDlg*>(watched);
    if (dlg && event->type() == QEvent::Show && asked == 0) {
      ++asked;
      dialog = dlg;
      if (m_ask == Ask::kEscape)
        QCoreApplication::postEvent(
            dlg, new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
      else
        QMetaObject::invokeMethod(dlg, "close", Qt::QueuedConnection);
    }
    return false;
  }

 private:
  Ask m_ask;
};

class PhotoCancelTest : public apptest::RunningAppTest, public ::testing::WithParamInterface<Ask> {
 protected:
  static constexpr int kPhotos = 8;

  void SetUp() override {
    apptest::RunningAppTest::SetUp();
    if (!photofix::HaveTools()) GTEST_SKIP() << "convert and exiftool are needed";
    pics = testenv::MakeTempDir("cancel");
    ASSERT_TRUE(app->Document()->NewPrj(QStringLiteral("Cancel"), QString()));
    for (int k = 0; k < kPhotos; ++k)
      paths.push_back(
          photofix::MakeJpeg(pics, "p" + std::to_string(k) + ".jpg", 64, 48,
                             {"-DateTimeOriginal=2008:05:01 10:00:0" + std::to_string(k)}));
    old = PDlgSetClock(&hurried);
  }
  void TearDown() override {
    PDlgSetClock(old);
    SetFolderDialogRunner(nullptr);
    SetShiftDlgRunner(nullptr);
    CPhotoManager::g_GetPhotoMgr().Clear();
    apptest::RunningAppTest::TearDown();
  }

  void Run(int id) { apptest::RunCommand(Frame(), id); }
  // Add Photos/Media from Folder with the folder typed into its dialog.
  void AddFolder() {
    SetFolderDialogRunner([this](CXFolderDialog& dlg) {
      dlg.SetInitialFolder(Q(pics));
      dlg.show();
      QApplication::processEvents();
      dlg.HistoryBox()->setEditText(Q(pics));
      dlg.OnOK();
      return dlg.result() == QDialog::Accepted ? 1 : 2;
    });
    Run(ID_ADD_MEDIA_FOLDER);
  }
  std::map<fs::path, std::string> Files() {
    std::map<fs::path, std::string> out;
    for (const fs::path& p : paths) out[p] = testenv::ReadFile(p);
    return out;
  }

  fs::path pics;
  std::vector<fs::path> paths;
  logreadtest::HurriedClock hurried;
  PDlgClock_V* old = nullptr;
};

TEST_P(PhotoCancelTest, AddingAFolderStops) {
  QPointer<CPDlg> shown;
  {
    StopWhenShown stop(GetParam());
    AddFolder();
    EXPECT_EQ(stop.asked, 1) << "no progress dialog showed";
    shown = stop.dialog;
  }
  const int added = CPhotoManager::g_GetPhotoMgr().GetPhotoCount();
  EXPECT_LT(added, kPhotos) << "the folder was added whole";
  // The progress window goes when its command has stopped.
  EXPECT_TRUE(testenv::WaitFor([&] { return !shown || !shown->isVisible(); }));
}

TEST_P(PhotoCancelTest, ShiftingTimesStops) {
  AddFolder();
  ASSERT_EQ(CPhotoManager::g_GetPhotoMgr().GetPhotoCount(), kPhotos);
  const std::map<fs::path, std::string> before = Files();
  SetShiftDlgRunner([](CShiftPhotoTimeDlg& dlg) {
    dlg.Field(1)->setText(QStringLiteral("1"));  // one hour later
    dlg.OnOK();
    return dlg.result() == QDialog::Accepted;
  });
  {
    StopWhenShown stop(GetParam());
    Run(ID_SHIFT_TIME);
    EXPECT_EQ(stop.asked, 1) << "no progress dialog showed";
  }
  int shifted = 0;
  for (const auto& [p, bytes] : before) {
    if (testenv::ReadFile(p) == bytes) continue;
    ++shifted;
    EXPECT_EQ(photofix::Tag(p, "DateTimeOriginal").substr(11, 2), "11") << p;
  }
  EXPECT_LT(shifted, kPhotos) << "every photo was shifted";
}

TEST_P(PhotoCancelTest, AWriteStopsAndItsMessageCountsWhatTheDiskHolds) {
  AddFolder();
  CPhotoManager& photos = CPhotoManager::g_GetPhotoMgr();
  ASSERT_EQ(photos.GetPhotoCount(), kPhotos);
  for (const fs::path& p : paths) {
    CPhoto* photo = photos.FindPhoto(Q(p));
    ASSERT_NE(photo, nullptr) << p;
    photo->SetFoundPosition(8.5, 47.5, 300);
  }
  // The last photo of the list the user may not write: it is refused
  // whether or not the write gets that far.
  fs::permissions(paths.back(), fs::perms(0444));
  const std::map<fs::path, std::string> before = Files();
  answers.messages.clear();
  answers.types.clear();
  {
    StopWhenShown stop(GetParam());
    Run(ID_WRITE_GPS_INFO);
    EXPECT_EQ(stop.asked, 1) << "no progress dialog showed";
  }
  fs::permissions(paths.back(), fs::perms(0644));
  int written = 0;
  QStringList kept;
  for (const auto& [p, bytes] : before) {
    if (testenv::ReadFile(p) != bytes) {
      ++written;
      continue;
    }
    kept << QStringLiteral("%1 (%2)").arg(
        Q(p.filename()), p == paths.back() ? QStringLiteral("the file is read-only")
                                           : QStringLiteral("cancelled before it was written"));
  }
  EXPECT_LT(written, kPhotos - 1) << "the write was not stopped";
  ASSERT_EQ(answers.messages.size(), 1u);
  QStringList lines = answers.messages[0].split(u'\n');
  const QString headline = lines.takeFirst();
  EXPECT_EQ(headline, QStringLiteral("GPS data was written to %1 %2. %3 photos were not written:")
                          .arg(written)
                          .arg(written == 1 ? QStringLiteral("photo") : QStringLiteral("photos"))
                          .arg(kPhotos - written));
  // The reasons counted, then the names.
  QStringList names;
  for (const QString& line : lines)
    if (line.endsWith(u')')) names << line;
  names.sort();
  kept.sort();
  EXPECT_EQ(names, kept);
  EXPECT_EQ(answers.types[0] & 0xF0, kMbIconInformation);
}

// A stopped add of portrait photos (turned upright as they are added)
// leaves no photo turned on the disk that is not in the project: each is in
// the project, upright, or byte for byte as it was.
TEST_P(PhotoCancelTest, AStoppedAddTurnsOnlyThePhotosItAdds) {
  std::vector<std::string> args = {"-Orientation#=6"};
  for (const fs::path& p : paths) args.push_back(p.string());
  ASSERT_EQ(jpegfiles::Exiftool(args), 0);
  const std::map<fs::path, std::string> before = Files();
  {
    StopWhenShown stop(GetParam());
    AddFolder();
    EXPECT_EQ(stop.asked, 1) << "no progress dialog showed";
  }
  CPhotoManager& photos = CPhotoManager::g_GetPhotoMgr();
  EXPECT_LT(photos.GetPhotoCount(), kPhotos) << "the folder was added whole";
  for (const auto& [p, bytes] : before) {
    SCOPED_TRACE(p.filename().string());
    if (CPhoto* photo = photos.FindPhoto(Q(p))) {
      EXPECT_EQ(photo->GetViewTurn(), 0);
      EXPECT_EQ(photofix::Tag(p, "Orientation"), "1");
    } else {
      EXPECT_EQ(testenv::ReadFile(p), bytes) << "changed, but not in the project";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Asks, PhotoCancelTest, ::testing::Values(Ask::kEscape, Ask::kCloseBox),
                         [](const ::testing::TestParamInfo<Ask>& info) {
                           return info.param == Ask::kEscape ? "Escape" : "CloseBox";
                         });

}  // namespace
