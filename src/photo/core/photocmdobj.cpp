/*
 * Carries out the photo and media commands on the one photo manager and tells the rest of the
 * program through notifications. A command changes the manager's items first and broadcasts
 * afterwards, under the sender id that the single command object subscribes for in its
 * constructor. The long commands hand a progress dialog to the manager as callback context; the
 * commands on explicit file lists show a wait cursor and bracket their adds with the manager's
 * skip list. Notification payloads are locals passed by address, so they hold only until the
 * command returns.
 */
#include "photo/core/photocmdobj.h"

#include <memory>

#include "photo/core/photo.h"
#include "photo/core/photomgr.h"
#include "settings/langstring.h"
#include "settings/notify.h"
#include "store/command/cmdsvc.h"
#include "store/command/prjcmdobj.h"
#include "store/model/kdzattr.h"
#include "store/model/kdzmodel.h"
#include "store/project/prjmgr.h"

namespace {

enum : uint32_t {
  kStrShiftingTime = 117,  // "Shifting photo/media time..."
  kStrWritingGps = 118,    // "Writing GPS info into photos..."
  kStrAddPhotos = 138,     // "Add Photos..."
  kStrCancel = 61196,      // "Cancel"
};

// The progress dialog of one long command; without a shell, none.
std::unique_ptr<cmdProgressRunner_I> StartProgress(uint32_t titleId) {
  cmdShell_I* shell = GetCmdServices().shell;
  if (!shell) return nullptr;
  std::unique_ptr<cmdProgressRunner_I> runner = shell->NewProgressRunner();
  if (!runner) return nullptr;
  QString title, cancel;
  LoadLangString(titleId, title);
  LoadLangString(kStrCancel, cancel);
  runner->SetTitle(title);
  runner->SetButtonText(cancel);
  runner->SetText(1, title);
  runner->SetProgress(100, 0);
  runner->StartShow();
  return runner;
}

// Takes the owner by reference so that the dialog is gone on return; a null runner, as when there
// is no shell, is accepted.
void Finish(std::unique_ptr<cmdProgressRunner_I>& runner) {
  if (runner) runner->Finish();
  runner.reset();
}

}  // namespace

photoCmdObj_C& photoCmdObj_C::g_GetPhotoCmdObj() {
  static photoCmdObj_C obj;
  return obj;
}

// A callback of its own keeps the node: a node without one is handed to the
// next subscriber, which would then share the sender id.
void NoHubEvent(int, int, void*, void*) {}

photoCmdObj_C::photoCmdObj_C() : m_hubId(NotifySubscribe(&NoHubEvent, nullptr)) {}

photoCmdObj_C::~photoCmdObj_C() {
  NotifyUnsubscribe(m_hubId);
}

// Works from the counts taken before the add: with 10 photos before and 12 now, the photo notice
// goes out, while an unchanged media count sends nothing.
void photoCmdObj_C::AnnounceAdded(int photosBefore, int mediaBefore) {
  CPhotoManager& mgr = CPhotoManager::g_GetPhotoMgr();
  const bool photos = mgr.GetPhotoCount() > photosBefore;
  const bool media = mgr.GetMediaCount() > mediaBefore;
  int kind = 0;
  if (photos) NotifyBroadcast(m_hubId, NTF_PHOTOS_CHANGED, &kind);
  if (media) NotifyBroadcast(m_hubId, NTF_MEDIA_CHANGED, &kind);
  // When both kinds grew, both notices are sent but the photo list tab wins.
  if (photos)
    cmdSelectLowerTab(kPagePhotoList);
  else if (media)
    cmdSelectLowerTab(kPageMediaList);
}

bool photoCmdObj_C::AddMediaFromFolder(const QString& folder) {
  std::unique_ptr<cmdProgressRunner_I> runner = StartProgress(kStrAddPhotos);
  CPhotoManager& mgr = CPhotoManager::g_GetPhotoMgr();
  // Must be read before the add, since AnnounceAdded detects new items only by comparing with
  // these counts.
  const int photos = mgr.GetPhotoCount(), media = mgr.GetMediaCount();
  mgr.AddMediaFromFolder(folder, true, &prjCmdObj_C::ProgressCallback, runner.get());
  mgr.SortPhotos();
  mgr.BindByTime();
  AnnounceAdded(photos, media);
  Finish(runner);
  return true;
}

bool photoCmdObj_C::AddMediaFromFiles(const QStringList& paths) {
  if (paths.isEmpty()) return false;
  cmdWaitCursor_S wait;
  CPhotoManager& mgr = CPhotoManager::g_GetPhotoMgr();
  const int photos = mgr.GetPhotoCount(), media = mgr.GetMediaCount();
  mgr.BeginSkipList();
  for (const QString& path : paths) mgr.AddPhoto(path);
  mgr.SortPhotos();
  mgr.BindByTime();
  AnnounceAdded(photos, media);
  mgr.ShowSkipList();
  return true;
}

bool photoCmdObj_C::RemovePhoto() {
  CPhotoManager& mgr = CPhotoManager::g_GetPhotoMgr();
  CPhoto* photo = mgr.GetCurrentPhoto();
  if (!photo) return false;
  // Read before the removal, because the manager owns the item and the photo pointer is not used
  // after RemovePhoto.
  kdzPOI_C* poi = photo->m_pPlaceMark;
  const bool deleted = mgr.RemovePhoto(photo);
  NtfObjChange_S change{};
  change.subCode = OBJCHG_REFRESH;
  // When RemovePhoto returns true the notice names no object, so subscribers are not handed the
  // old place mark pointer.
  change.object = deleted ? nullptr : poi;
  NotifyBroadcast(m_hubId, NTF_OBJS_CHANGED, &change);
  int kind = 1;
  NotifyBroadcast(m_hubId, NTF_PHOTOS_CHANGED, &kind);
  return true;
}

bool photoCmdObj_C::AddPlacemarkMedia(kdzPOI_C* poi, const QStringList& paths) {
  if (!poi || paths.isEmpty()) return false;
  cmdWaitCursor_S wait;
  CPhotoManager& mgr = CPhotoManager::g_GetPhotoMgr();
  mgr.BeginSkipList();
  for (const QString& path : paths) {
    CPhoto* photo = mgr.AddPhoto(path);
    // A path that yields no item is passed over and the remaining paths are still added.
    if (!photo) continue;
    photo->m_pPlaceMark = poi;
    photo->m_bManual = 1;
    // The link to the place mark is stored through the file record; without one, the binding
    // exists only in the item's own fields.
    if (photo->m_pFile) {
      AttachFileToObj(photo->m_pFile, poi);
      SetManualBind(prjMgr_C::g_GetPrjMgr().GetObjLib(), GetPlaceMarkRootType(), poi);
    }
  }
  mgr.SortPhotos();
  int kind = 0;
  NotifyBroadcast(m_hubId, NTF_PHOTOS_CHANGED, &kind);
  mgr.ShowSkipList();
  return true;
}

bool photoCmdObj_C::RemovePlacemarkMedia(const std::vector<CPhoto*>& photos) {
  if (photos.empty()) return false;
  CPhotoManager& mgr = CPhotoManager::g_GetPhotoMgr();
  for (CPhoto* photo : photos) {
    if (!photo) continue;
    // Kept before the field is cleared, because the notice below still needs the place mark.
    kdzPOI_C* poi = photo->m_pPlaceMark;
    photo->m_pPlaceMark = nullptr;
    photo->m_bManual = 0;
    if (photo->m_pFile) RemoveFileLinks(GetObjLibrary(photo->m_pFile), photo->m_pFile);
    // Sent once per photo, so three photos on one place mark refresh it three times; the photo
    // notice follows once, after sorting.
    if (poi) {
      NtfObjChange_S change{};
      change.subCode = OBJCHG_REFRESH;
      change.object = poi;
      NotifyBroadcast(m_hubId, NTF_OBJS_CHANGED, &change);
    }
  }
  mgr.SortPhotos();
  int kind = 1;
  NotifyBroadcast(m_hubId, NTF_PHOTOS_CHANGED, &kind);
  return true;
}

bool photoCmdObj_C::WriteGpsInfoIntoPhotos() {
  std::unique_ptr<cmdProgressRunner_I> runner = StartProgress(kStrWritingGps);
  CPhotoManager::g_GetPhotoMgr().WriteGpsToPhotos(&prjCmdObj_C::ProgressCallback, runner.get());
  int kind = 3;
  NotifyBroadcast(m_hubId, NTF_PHOTOS_CHANGED, &kind);
  Finish(runner);
  return true;
}

bool photoCmdObj_C::ShiftPhotoMediaTime(int sign, int days, int hours, int minutes, int seconds) {
  std::unique_ptr<cmdProgressRunner_I> runner = StartProgress(kStrShiftingTime);
  // Subscribers receive the address of a null item pointer, which announces that no media is
  // selected before the times change.
  CMediaItem* none = nullptr;
  NotifyBroadcast(m_hubId, NTF_MEDIA_SELECTED, &none);
  CPhotoManager& mgr = CPhotoManager::g_GetPhotoMgr();
  mgr.ShiftTimesBy(sign, days, hours, minutes, seconds, &prjCmdObj_C::ProgressCallback,
                   runner.get());
  // Binding goes by time, so it has to be redone once the shift has changed the times.
  mgr.BindByTime();
  // The dialog goes before the pages rebuild.
  Finish(runner);
  NtfObjChange_S change{};
  change.subCode = OBJCHG_TIMES_SHIFTED;
  change.object = nullptr;
  NotifyBroadcast(m_hubId, NTF_OBJS_CHANGED, &change);
  return true;
}
