// The project as a KMZ package (KML document, reduced photos, icons), and
// View in Google Earth, which hands the KML document to the desktop's viewer
// at once and writes the photos beside it afterwards.
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QUrl>
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "photo/core/photo.h"
#include "photo/core/photomgr.h"
#include "settings/filelist.h"
#include "settings/langstring.h"
#include "settings/zipwriter.h"
#include "store/exchange/kmlwriter.h"
#include "store/model/kdzmodel.h"
#include "store/project/iconmgr.h"
#include "store/project/prjmgr.h"

namespace fs = std::filesystem;

namespace {

enum : uint32_t {
  kStrFailedToCreate = 45,   // "Failed to create file - %s!"
  kStrPreparingKml = 41102,  // "Preparing kml file"
  kStrPackingIcons = 41103,  // "Packing icons"
  kStrPackingPhoto = 41104,  // "Packing %s"
  kStrCleaningTemp = 41105,  // "Cleaning temp files"
  kStrDone = 41106,          // "Done"
};

bool Report(cmdProgressFn progress, void* user, int position, const QString& text) {
  return !progress || progress(position, text, user);
}

std::u16string U16(const QString& s) {
  return s.toStdU16String();
}

// Copies every regular file of a folder into another (made when missing).
bool CopyFolderFiles(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::create_directories(to, ec);
  if (ec) return false;
  if (!fs::is_directory(from, ec)) return true;
  bool ok = true;
  for (fs::directory_iterator it(from, ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    ok = !plat::CopyNewFile(plat::Writer::kKmzExport, it->path(), to / it->path().filename()) && ok;
  }
  return ok && !ec;
}

// Adds every file of a folder below the entry folder name, in name order.
int ZipAddFolderFiles(ZipWriter_S* zip, const fs::path& folder, const QString& entryFolder) {
  std::vector<fs::path> files;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    if (it->is_regular_file(ec)) files.push_back(it->path());
  std::sort(files.begin(), files.end());
  int err = ZIP_OK;
  for (const fs::path& f : files) {
    const std::u16string name =
        U16(entryFolder + u'/' + QString::fromStdString(f.filename().string()));
    const std::u16string src = U16(QString::fromStdString(f.string()));
    const int e = ZipWriterAddEntry(zip, name.c_str(), src.c_str(), ZIP_KIND_FILE);
    if (e != ZIP_OK) err = e;
  }
  return err;
}

void DeleteFolder(const QString& folder) {
  RemoveUniqueTempFolder(folder);
}

// The photos a writer makes: (source path, target file) pairs.
using PhotoJobs = std::vector<std::pair<QString, QString>>;

// Runs beside the user-interface thread on its own copy of the work: it
// reads no item, no window and no database.
void KmzPhotoWriterThread(PhotoJobs jobs, int maxSide) {
  for (const auto& [source, target] : jobs) SaveResizedPhoto(source, target, maxSide);
}

}  // namespace

bool CPhotoManager::ExportKmz(const QString& kmzPath, int maxPhotoSide, cmdProgressFn progress,
                              void* user, int open) {
  prjMgr_C& mgr = prjMgr_C::g_GetPrjMgr();
  prjObjLib_S* prj = mgr.GetPrjObjLib();
  const bool view = open != 0;
  auto fail = [&](const QString& staging) {
    DeleteFolder(staging);
    if (!view)
      cmdMessageBox(Lang(kStrFailedToCreate).replace(QStringLiteral("%s"), kmzPath),
                    kMbOK | kMbIconError);
    return false;
  };
  if (!prj || !prj->IsOpen()) return fail(QString());
  const QString staging = MakeUniqueTempFolder();
  if (staging.isEmpty()) return fail(QString());
  const QString photoDir = staging + QStringLiteral("/photo");
  const QString iconDir = staging + QStringLiteral("/icon");
  if (!QDir().mkdir(photoDir)) return fail(staging);
  if (!Report(progress, user, 5, Lang(kStrPreparingKml))) {
    DeleteFolder(staging);
    return false;
  }
  // The KML shows each photo's comment from its record.
  for (CPhoto* p = m_pFirstPhoto; p; p = p->m_pNext)
    if (p->m_pFile) p->SetComment(p->GetComment());
  if (!Report(progress, user, 10, Lang(kStrPackingIcons))) {
    DeleteFolder(staging);
    return false;
  }
  // The pool's icons, then the project's own: the styles name the project's
  // icons, which may have been renamed on a clash or imported.
  const fs::path iconPath(iconDir.toStdString());
  if (!CopyFolderFiles(SystemPoolIconMgr::g_GetSystemPoolIconMgr().Folder(), iconPath))
    return fail(staging);
  ProjectIconMgr& prjIcons = ProjectIconMgr::g_GetProjectIconMgr();
  for (const fs::path& from : {prjIcons.SavedIconFolder(), prjIcons.Folder()})
    if (!from.empty() && !CopyFolderFiles(from, iconPath)) return fail(staging);
  const QString kml = staging + QStringLiteral("/track.kml");
  if (!WriteTrackPhotoKml(prj, U16(kml).c_str())) return fail(staging);

  if (view) {
    // Not opened (the shell named the file): the folder is still made whole,
    // so the document can be opened by hand.
    const bool opened =
        GetCmdServices().shell && GetCmdServices().shell->OpenUrl(QUrl::fromLocalFile(kml));
    PhotoJobs jobs;
    for (CPhoto* p = m_pFirstPhoto; p; p = p->m_pNext) {
      const QString name = p->GetThumbName();
      if (!name.isEmpty()) jobs.emplace_back(p->m_strPath, photoDir + u'/' + name);
    }
    JoinKmzWriter();
    m_strLastView = staging;
    m_kmzWriter = std::thread(KmzPhotoWriterThread, std::move(jobs), maxPhotoSide);
    return opened;
  }

  const int n = m_nPhotoCount;
  int k = 0;
  for (CPhoto* p = m_pFirstPhoto; p; p = p->m_pNext) {
    ++k;
    const QString name = p->GetThumbName();
    if (!name.isEmpty()) p->SaveResized(photoDir + u'/' + name, maxPhotoSide);
    if (!Report(progress, user, 10 + 85 * k / n,
                Lang(kStrPackingPhoto).replace(QStringLiteral("%s"), p->m_strFileName))) {
      DeleteFolder(staging);
      return false;
    }
  }

  // Written beside the target and moved over it only when whole: a failed
  // package leaves nothing, and an old file of that name stays.
  plat::NewFile partial;
  ZipWriter_S* zip = nullptr;
  int err = ZipWriterCreateBeside(&zip, &partial, plat::Writer::kKmzExport, U16(kmzPath).c_str());
  if (err == ZIP_OK) {
    auto add = [&](const QString& name, const QString& source, int kind) {
      const int e = ZipWriterAddEntry(zip, U16(name).c_str(), U16(source).c_str(), kind);
      if (e != ZIP_OK) err = e;
    };
    add(QStringLiteral("track.kml"), kml, ZIP_KIND_FILE);
    add(QStringLiteral("photo"), QString(), ZIP_KIND_FOLDER);
    if (int e = ZipAddFolderFiles(zip, fs::path(photoDir.toStdString()), QStringLiteral("photo")))
      err = e;
    add(QStringLiteral("icon"), QString(), ZIP_KIND_FOLDER);
    if (int e = ZipAddFolderFiles(zip, iconPath, QStringLiteral("icon"))) err = e;
    const int closed = ZipWriterClose(zip);
    if (err == ZIP_OK) err = closed;
  }
  if (err == ZIP_OK && partial.Commit()) err = ZIP_ERR_WRITE;
  if (err != ZIP_OK) {
    partial.Abandon();
    return fail(staging);
  }
  Report(progress, user, 98, Lang(kStrCleaningTemp));
  DeleteFolder(staging);
  Report(progress, user, 100, Lang(kStrDone));
  return true;
}

bool CPhotoManager::ViewInGoogleEarth(int maxPhotoSide) {
  return ExportKmz(QString(), maxPhotoSide, nullptr, nullptr, 1);
}

void CPhotoManager::JoinKmzWriter() {
  if (m_kmzWriter.joinable()) m_kmzWriter.join();
}
