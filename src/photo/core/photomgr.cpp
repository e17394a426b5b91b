#include "photo/core/photomgr.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtGui/QImageReader>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "imaging/exifdata.h"
#include "imaging/jpegturn.h"
#include "imaging/picturelimit.h"
#include "photo/core/mediaitem.h"
#include "photo/core/photo.h"
#include "plat/file.h"
#include "plat/regularqfile.h"
#include "plat/tempfolder.h"
#include "plat/userattrs.h"
#include "settings/filelist.h"
#include "settings/filerefusal.h"
#include "settings/langstring.h"
#include "settings/notify.h"
#include "settings/viewoptions.h"
#include "store/command/cmdsvc.h"
#include "store/db/kdzlib.h"
#include "store/model/kdzattr.h"
#include "store/model/kdzmodel.h"
#include "store/project/prjmgr.h"

namespace fs = std::filesystem;

namespace {

// Orders a doubly linked chain of items by the time key gives, keeping the
// order of equal times, and relinks first and last.
template <class Item, class Key>
void SortChainByTime(Item*& first, Item*& last, int count, Key key) {
  std::vector<Item*> items;
  items.reserve(size_t(count > 0 ? count : 0));
  for (Item* i = first; i; i = i->m_pNext) items.push_back(i);
  std::stable_sort(items.begin(), items.end(),
                   [&key](const Item* a, const Item* b) { return key(a) < key(b); });
  first = last = nullptr;
  for (Item* i : items) {
    i->m_pPrev = last;
    i->m_pNext = nullptr;
    (last ? last->m_pNext : first) = i;
    last = i;
  }
}

enum : uint32_t {
  kStrFileReadOnly = 43001,    // "the file is read-only"
  kStrNotWritten = 43003,      // "the file could not be written"
  kStrNotTurned = 43550,       // "The photo was not turned:"
  kStrTooLarge = 43551,        // "the picture is larger than 200 megapixels"
  kStrNotAdded = 43636,        // "These files were not added:"
  kStrNameNotUtf8 = 43637,     // "its name is not valid UTF-8"
  kStrPrjUnread = 43638,       // "These photos and media files of the project cannot be read:"
  kStrReplacedByLink = 40702,  // "it was replaced by a link after it was added"
};

// Extended attributes a write could not keep.
enum : uint32_t {
  kStrAttrsNotKept = 40780,    // "These photos were written, but some ... could not be kept:"
  kStrAttrNoRoom = 40781,      // "the file system has no room for it"
  kStrAttrNotKept = 40782,     // "the file system does not keep such attributes"
  kStrAttrNotAllowed = 40783,  // "the system does not allow it"
  kStrAttrNotCopied = 40784,   // "it could not be copied"
};

// What a name is, looked at without waiting on it.
plat::FileKind KindOfName(const QString& path) {
  plat::File probe;
  plat::FileKind kind = plat::FileKind::kOther;
  plat::OpenRegularRead(plat::FsPathOf(path), &probe, &kind);
  return kind;
}

// Names no reader may open: a pipe or a device would hold it for ever.
bool NeverRead(plat::FileKind kind) {
  return kind == plat::FileKind::kPipe || kind == plat::FileKind::kDevice;
}

// A file the program writes beside a photo before it replaces it: a running
// write's, or one a killed write left. It is never an item of its own.
bool IsTempFile(const QString& path) {
  return plat::IsTempFileName(plat::FsPathOf(path).filename().string());
}

// Removes what writes that were killed left in the folders of these files
// (and, for a link, beside the file it points to, where its writes go), each
// folder once.
void SweepFoldersOf(const QStringList& paths) {
  std::vector<fs::path> folders;
  auto add = [&folders](const fs::path& folder) {
    if (!folder.empty() && std::find(folders.begin(), folders.end(), folder) == folders.end())
      folders.push_back(folder);
  };
  for (const QString& path : paths) {
    const fs::path p = plat::FsPathOf(path);
    add(p.parent_path());
    std::error_code ec;
    if (fs::is_symlink(fs::symlink_status(p, ec))) {
      const fs::path target = fs::canonical(p, ec);
      if (!ec) add(target.parent_path());
    }
  }
  for (const fs::path& folder : folders) plat::SweepDeadTemps(folder);
}

}  // namespace

namespace {

constexpr uint64_t kNoTimeBelow = 864000000000ull;

QString Q16(const char16_t* s) {
  return s ? QString::fromStdU16String(s) : QString();
}

}  // namespace

QString MakeUniqueTempFolder() {
  const fs::path folder = plat::MakeTempFolder();
  return folder.empty() ? QString() : QFile::decodeName(folder.c_str());
}

void RemoveUniqueTempFolder(const QString& folder) {
  if (!folder.isEmpty()) plat::RemoveTempFolder(fs::path(QFile::encodeName(folder).toStdString()));
}

namespace {

// Photos and media items are kept in two lists linked through the items
// themselves; a new item goes in front.
template <class T>
void PushFront(T* item, T*& first, T*& last) {
  item->m_pPrev = nullptr;
  item->m_pNext = first;
  if (first) first->m_pPrev = item;
  first = item;
  if (!last) last = item;
}

template <class T>
void Unlink(T* item, T*& first, T*& last) {
  if (item->m_pPrev)
    item->m_pPrev->m_pNext = item->m_pNext;
  else
    first = item->m_pNext;
  if (item->m_pNext)
    item->m_pNext->m_pPrev = item->m_pPrev;
  else
    last = item->m_pPrev;
  item->m_pNext = item->m_pPrev = nullptr;
}

template <class T>
void DeleteAll(T* first) {
  while (first) {
    T* next = first->m_pNext;
    delete first;
    first = next;
  }
}

// The file record of a removed photo or media item, with its links.
void ReleaseItemFile(kdzTagFile_S* file) {
  if (!file || !IsLiveObj(file)) return;
  kdzLib_C* lib = GetObjLibrary(file);
  RemoveFileLinks(lib, file);
  ReleaseObj(file, lib, false);
}

// Only a place mark the binding made goes with its last file; the user's
// own ones and destinations stay. True when it went.
bool DropEmptyAutoBind(kdzPOI_C* poi) {
  if (!poi || !IsLiveObj(poi) || !IsAutoBind(poi) || IsManualBind(poi)) return false;
  ptrList_T<kdzTagFile_S> files;
  const int left = poi->GetFiles(files, 0);
  files.RemoveAll();
  if (left != 0) return false;
  return poi->Delete();
}

}  // namespace

CPhotoManager& CPhotoManager::g_GetPhotoMgr() {
  static CPhotoManager mgr;
  return mgr;
}

CPhotoManager::CPhotoManager() {
  // The items' own registries (record links, picture cache) are made first,
  // so they are destroyed after the manager that destroys the items at exit.
  CPhoto::ReleaseImageCache();
  GetFilePhoto(nullptr);
  GetFileMedia(nullptr);
  m_pathMap.reserve(512);
  // Thumbnails left by instances that crashed or were killed go first.
  plat::SweepTempFolders();
  m_strTempFolder = MakeUniqueTempFolder();
  m_hubId = NotifySubscribe(&CPhotoManager::OnHubEvent, this);
}

CPhotoManager::~CPhotoManager() {
  NotifyUnsubscribe(m_hubId);
  JoinKmzWriter();
  Clear();
  RemoveUniqueTempFolder(m_strTempFolder);
}

void CPhotoManager::OnHubEvent(int, int event, void*, void* user) {
  if (event != NTF_PRJ_CLOSING) return;
  // The items stay for the pages that show them until the next load; only
  // what they hold of the project goes.
  auto* self = static_cast<CPhotoManager*>(user);
  for (CPhoto* p = self->m_pFirstPhoto; p; p = p->m_pNext) p->ForgetRecords();
  for (CMediaItem* m = self->m_pFirstMedia; m; m = m->m_pNext) m->ForgetRecords();
  self->m_keptRecords.clear();
}

void CPhotoManager::Clear() {
  DeleteAll(m_pFirstPhoto);
  DeleteAll(m_pFirstMedia);
  m_pFirstPhoto = m_pLastPhoto = m_pCurPhoto = nullptr;
  m_pFirstMedia = m_pLastMedia = m_pCurMedia = nullptr;
  m_nPhotoCount = m_nMediaCount = 0;
  m_pathMap.clear();
  m_keptRecords.clear();
  m_bNeedSort = 0;
}

void CPhotoManager::InsertPhoto(CPhoto* photo) {
  PushFront(photo, m_pFirstPhoto, m_pLastPhoto);
  if (!m_pCurPhoto) m_pCurPhoto = photo;
  ++m_nPhotoCount;
  m_pathMap[photo->m_strPath] = photo;
  m_bNeedSort = 1;
}

void CPhotoManager::InsertMedia(CMediaItem* media) {
  PushFront(media, m_pFirstMedia, m_pLastMedia);
  if (!m_pCurMedia) m_pCurMedia = media;
  ++m_nMediaCount;
  m_bNeedSort = 1;
}

void CPhotoManager::UnlinkPhoto(CPhoto* photo) {
  Unlink(photo, m_pFirstPhoto, m_pLastPhoto);
}

void CPhotoManager::UnlinkMedia(CMediaItem* media) {
  Unlink(media, m_pFirstMedia, m_pLastMedia);
}

void CPhotoManager::SaveThumb(CPhoto* photo) {
  const QString name = photo->GetThumbName();
  if (name.isEmpty() || m_strTempFolder.isEmpty()) return;
  photo->SaveThumbnail(m_strTempFolder + u'/' + name);
}

void CPhotoManager::SaveThumbs(const std::vector<CPhoto*>& photos, cmdProgressFn progress,
                               void* data) {
  // A thumbnail touches only its own photo and file, so a few threads make
  // them at once (decoding dominates); progress stays on this thread.
  const size_t n = photos.size();
  if (n == 0) return;
  std::atomic<size_t> next{0}, done{0};
  auto worker = [&] {
    for (size_t i = next++; i < n; i = next++) {
      SaveThumb(photos[i]);
      ++done;
    }
  };
  // A thread is worth starting for a few photos at least; up to four run.
  constexpr size_t kPhotosPerThread = 4;
  const size_t threads =
      std::min<size_t>((n + kPhotosPerThread - 1) / kPhotosPerThread,
                       std::max(1u, std::min(4u, std::thread::hardware_concurrency())));
  std::vector<std::thread> workers;
  if (threads > 1)
    for (size_t t = 0; t < threads; ++t) workers.emplace_back(worker);
  // With no other thread this one works; else it reports progress and waits.
  if (workers.empty()) worker();
  for (size_t shown = 0; progress && shown < n;) {
    const size_t now = done.load();
    if (now != shown || now == 0) {
      shown = now;
      progress(int(shown * 100 / n), QString::number(shown) + u'/' + QString::number(n), data);
    }
    if (shown < n) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  for (std::thread& t : workers) t.join();
}

CPhoto* CPhotoManager::FindPhoto(const QString& path) const {
  auto it = m_pathMap.find(path);
  return it == m_pathMap.end() ? nullptr : it->second;
}

kdzTagFile_S* CPhotoManager::TakeKeptRecord(const QString& path, uint8_t kind) {
  auto it = m_keptRecords.find(path);
  if (it == m_keptRecords.end()) return nullptr;
  kdzTagFile_S* file = it->second;
  if (!IsLiveObj(file) || file->fObjType != kind) return nullptr;
  m_keptRecords.erase(it);
  return file;
}

void CPhotoManager::BeginSkipList() {
  if (m_nSkipListDepth++ == 0) m_skipped.clear();
}

void CPhotoManager::ShowSkipList() {
  if (m_nSkipListDepth <= 0 || --m_nSkipListDepth > 0 || m_skipped.empty()) return;
  const std::vector<cmdFileRefusal_S> files = std::exchange(m_skipped, {});
  cmdFileListMessage(Lang(kStrNotAdded), files, kMbOK | kMbIconWarning);
}

CPhoto* CPhotoManager::AddPhoto(const QString& path) {
  return AddPhotoRead(path, nullptr);
}

bool CPhotoManager::IsNewPhotoFile(const QString& path) const {
  return !FindPhoto(path) && !IsTempFile(path) && KindOfName(path) == plat::FileKind::kRegular;
}

CPhoto* CPhotoManager::AddPhotoRead(const QString& path, std::unique_ptr<CPhoto> read) {
  if (CPhoto* known = FindPhoto(path)) return known;
  if (IsTempFile(path)) return nullptr;
  // Only a plain file is read: a pipe or a device would hold the reader for
  // ever. A folder (a link to one) is passed over, as folders are.
  const plat::FileKind kind = read ? plat::FileKind::kRegular : KindOfName(path);
  if (NeverRead(kind)) {
    if (m_nSkipListDepth > 0) m_skipped.push_back({path, FileRefusalText(kind)});
    return nullptr;
  }
  if (kind == plat::FileKind::kFolder) return nullptr;
  kdzTagFile_S* kept = TakeKeptRecord(path, FILE_KIND_PHOTO);
  std::unique_ptr<CPhoto> photo = std::move(read);
  if (!photo) {
    photo = std::make_unique<CPhoto>(path, CPhoto::kDeferJoin);
    photo->TurnAsRead();
  }
  photo->JoinProject(kept);
  if (!photo->IsReadable()) {
    if (kept) m_keptRecords[path] = kept;
    photo.reset();
    AddMedia(path);
    return nullptr;
  }
  ++m_nAddedPhotos;
  CPhoto* p = photo.release();
  InsertPhoto(p);
  if (m_pPendingThumbs)
    m_pPendingThumbs->push_back(p);
  else
    SaveThumb(p);
  return p;
}

CMediaItem* CPhotoManager::AddMedia(const QString& path) {
  for (CMediaItem* m = m_pFirstMedia; m; m = m->m_pNext)
    if (m->m_strPath == path) return m;
  // Only a media file may take a kept record (or get a new one).
  const QString name = QFileInfo(path).fileName();
  const qsizetype dot = name.lastIndexOf(u'.');
  if (!IsMediaExtension(dot < 0 ? QString() : name.mid(dot + 1)) || IsTempFile(path))
    return nullptr;
  kdzTagFile_S* kept = TakeKeptRecord(path, FILE_KIND_MEDIA);
  auto media = std::make_unique<CMediaItem>(path, kept);
  if (!IsMediaFile(media.get())) return nullptr;
  if (kept)
    if (uint64_t t = GetKeptMediaTime(kept)) media->m_nTime = t;
  CMediaItem* m = media.release();
  InsertMedia(m);
  return m;
}

void CPhotoManager::AddMediaFromFolder(const QString& folder, bool recurse, cmdProgressFn progress,
                                       void* data) {
  const bool wasEmpty = m_pFirstPhoto == nullptr;
  bool stopped = false;
  std::vector<CPhoto*> pending;
  m_pPendingThumbs = &pending;
  BeginSkipList();
  std::vector<AddStep_S> steps;
  ListFolder(folder, recurse, steps);
  AddSteps(steps, progress, data, &stopped);
  m_pPendingThumbs = nullptr;
  // The photos added stay even when the user stops: their thumbnails too.
  SaveThumbs(pending, stopped ? nullptr : progress, data);
  m_bNeedSort = 1;
  if (wasEmpty) {
    SortPhotos();
    m_pCurPhoto = m_pFirstPhoto;
  }
  ShowSkipList();
}

void CPhotoManager::ListFolder(const QString& folder, bool recurse, std::vector<AddStep_S>& steps) {
  QString base = folder;
  if (!base.endsWith(u'/')) base += u'/';
  // What a killed write left here goes before the folder is read.
  plat::SweepDeadTemps(plat::FsPathOf(base));
  std::vector<std::pair<QString, bool>> entries;  // path, is a real folder
  QStringList unnamed;                            // names the program's paths cannot carry
  std::error_code ec;
  for (fs::directory_iterator it(fs::path(base.toStdString()), ec), end; !ec && it != end;
       it.increment(ec)) {
    const std::string bytes = it->path().filename().string();
    const QString name = QString::fromStdString(bytes);
    if (name.toStdString() != bytes) {
      unnamed << name;  // shown with replacement characters
      continue;
    }
    // A link to a folder is not descended: links can make a folder its own
    // descendant.
    const bool dir = it->is_directory(ec) && !it->is_symlink(ec);
    entries.emplace_back(base + name, dir);
  }
  std::sort(entries.begin(), entries.end());
  unnamed.sort();
  for (const QString& name : unnamed) m_skipped.push_back({base + name, Lang(kStrNameNotUtf8)});
  const int n = int(entries.size());
  for (int i = 0; i < n; ++i) {
    const auto& [path, dir] = entries[size_t(i)];
    steps.push_back({path, i * 100 / n, dir});
    if (dir && recurse) ListFolder(path, recurse, steps);
  }
}

namespace {

// What a turn takes per pixel of the stored picture, beside twice the file
// (read whole, and written turned): a colour JPEG of 196 MP stored at full
// resolution in every channel measured 12.3 bytes a pixel besides its file;
// colour at half resolution takes about half that, and is counted the same.
// A TIFF turns through two 32-bit pictures.
constexpr uint64_t kTurnJpegHalfBytesPerPixel = 25;  // 12.5 bytes
constexpr uint64_t kTurnTiffBytesPerPixel = 8;

// Test hooks of the turns' memory (CPhotoManager::SetTurnMemoryHooks).
std::atomic<CPhotoManager::TurnEstimateFn> g_turnEstimate{nullptr};
std::atomic<CPhotoManager::TurnObserverFn> g_turnObserver{nullptr};

// The memory a turn takes, told from the stored picture's size and the
// file's before anything is decoded. A JPEG turns on its DCT blocks: the
// coefficients of the picture as stored and as turned, 2 bytes a sample.
uint64_t TurnMemoryEstimate(const CPhoto& photo) {
  if (CPhotoManager::TurnEstimateFn fn = g_turnEstimate.load()) return fn(photo);
  const QSize size = photo.PictureToTurn();
  if (size.isEmpty()) return 0;
  std::error_code ec;
  const uintmax_t file = fs::file_size(plat::FsPathOf(photo.m_strPath), ec);
  const uint64_t fileBytes = ec ? 0 : uint64_t(file);
  const uint64_t pixels = uint64_t(size.width()) * uint64_t(size.height());
  if (photo.Format() == PhotoFormat::kJpeg)
    return pixels * kTurnJpegHalfBytesPerPixel / 2 + 2 * fileBytes;
  return pixels * kTurnTiffBytesPerPixel + 2 * fileBytes;
}

// When the turns of one add may run: a photo is turned only once the add
// has passed it (so it will be added whatever the user does next), and the
// turns share a memory budget. Turns take their room in the order of the
// photos; one waits until its picture fits beside those turning, and one
// bigger than the whole budget until nothing else turns, keeping every
// later one waiting while it runs. Once the add ends, no photo it did not
// pass is turned.
class TurnGate {
 public:
  explicit TurnGate(uint64_t bytes) : m_budget(bytes) {}

  // Waits until job (the jobs' numbers, each once, from 0) may turn and its
  // room; false when the add ended without passing it.
  bool Take(size_t job, const QString& path, uint64_t need) {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait(lock, [&] {
      if (job >= m_passed) return m_ended;
      if (m_next != job) return false;
      if (need == 0 || m_inFlight == 0 || m_inFlight + need <= m_budget) return true;
      Tell(path, need, CPhotoManager::TurnEvent::kWaitsForRoom);
      return false;
    });
    if (job >= m_passed) return false;
    ++m_next;
    m_changed.notify_all();
    if (need == 0) return true;
    m_inFlight += need;
    Tell(path, need, CPhotoManager::TurnEvent::kStarts);
    lock.unlock();
    Tell(path, need, CPhotoManager::TurnEvent::kRuns);
    return true;
  }
  void Give(const QString& path, uint64_t need) {
    if (need == 0) return;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_inFlight -= need;
    Tell(path, need, CPhotoManager::TurnEvent::kEnds);
    m_changed.notify_all();
  }
  // The add passed the jobs below count: they will be added.
  void Pass(size_t count) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_passed = count;
    m_changed.notify_all();
  }
  void End() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_ended = true;
    m_changed.notify_all();
  }

 private:
  static void Tell(const QString& path, uint64_t need, CPhotoManager::TurnEvent event) {
    if (CPhotoManager::TurnObserverFn fn = g_turnObserver.load()) fn(path, need, event);
  }

  const uint64_t m_budget;
  std::mutex m_mutex;
  std::condition_variable m_changed;
  uint64_t m_inFlight = 0;
  size_t m_next = 0;    // the job whose turn takes its room next
  size_t m_passed = 0;  // the jobs that may turn
  bool m_ended = false;
};

}  // namespace

void CPhotoManager::SetTurnMemoryHooks(TurnEstimateFn estimate, TurnObserverFn observer) {
  g_turnEstimate = estimate;
  g_turnObserver = observer;
}

void CPhotoManager::AddSteps(const std::vector<AddStep_S>& steps, cmdProgressFn progress,
                             void* data, bool* stopped) {
  // Reading a photo and turning it upright touch only its own file, so a
  // few workers do that while this thread shows the progress and adds the
  // photos in order. They read a few photos ahead; a photo is turned only
  // once the progress has passed it, so a stop leaves every photo after it
  // as it was, and every photo before it is added. The turns share a memory
  // budget.
  std::vector<size_t> jobs;  // the steps the workers read
  for (size_t i = 0; i < steps.size(); ++i)
    if (!steps[i].folder && IsNewPhotoFile(steps[i].path)) jobs.push_back(i);
  const size_t threads =
      jobs.size() < 2 ? 0 : std::max(1u, std::min(4u, std::thread::hardware_concurrency()));
  const size_t ahead = 2 * threads;
  std::vector<std::unique_ptr<CPhoto>> read(jobs.size());
  std::vector<char> done(jobs.size(), 0);
  std::mutex mutex;
  std::condition_variable changed;
  size_t next = 0, taken = 0;  // the next job to read; the jobs this thread added
  bool stop = false;
  TurnGate gate(m_nTurnBudget);
  auto worker = [&] {
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
      changed.wait(lock, [&] { return stop || (next < jobs.size() && next < taken + 2 * ahead); });
      if (stop) return;
      const size_t j = next++;
      lock.unlock();
      const QString& path = steps[jobs[j]].path;
      auto photo = std::make_unique<CPhoto>(path, CPhoto::kDeferJoin);
      const uint64_t need = TurnMemoryEstimate(*photo);
      if (gate.Take(j, path, need)) {
        photo->TurnAsRead();
        gate.Give(path, need);
      } else {
        photo.reset();  // the add ended before it: left as it is
      }
      lock.lock();
      read[j] = std::move(photo);
      done[j] = 1;
      changed.notify_all();
    }
  };
  // Adds the oldest photo passed, once its worker is done with it.
  auto addOldest = [&] {
    std::unique_ptr<CPhoto> photo;
    {
      std::unique_lock<std::mutex> lock(mutex);
      changed.wait(lock, [&] { return done[taken] != 0; });
      photo = std::move(read[taken]);
      ++taken;
      changed.notify_all();
    }
    AddPhotoRead(steps[jobs[taken - 1]].path, std::move(photo));
  };
  if (threads) ExifPrepareThreads();
  std::vector<std::thread> workers;
  for (size_t t = 0; t < threads; ++t) workers.emplace_back(worker);
  const int before = m_nAddedPhotos;  // the progress counts this add's photos
  size_t passed = 0;                  // the jobs the progress passed
  for (size_t i = 0; i < steps.size(); ++i) {
    const AddStep_S& step = steps[i];
    if (progress &&
        !progress(step.position,
                  QStringLiteral("%1 %2").arg(m_nAddedPhotos - before).arg(step.path), data)) {
      *stopped = true;
      break;
    }
    if (step.folder) continue;
    if (passed < jobs.size() && jobs[passed] == i && threads) {
      gate.Pass(++passed);
      while (passed - taken > ahead) addOldest();
    } else {
      if (passed < jobs.size() && jobs[passed] == i) ++passed;
      AddPhoto(step.path);
    }
  }
  gate.End();
  if (threads)
    while (taken < passed) addOldest();
  {
    std::lock_guard<std::mutex> lock(mutex);
    stop = true;
  }
  changed.notify_all();
  for (std::thread& t : workers) t.join();
}

bool CPhotoManager::RemovePhoto(CPhoto* photo) {
  if (!photo) return false;
  // Taken before the photo goes: nothing of it may be read afterwards.
  kdzPOI_C* poi = photo->m_pPlaceMark;
  m_pathMap.erase(photo->m_strPath);
  if (m_pCurPhoto == photo) m_pCurPhoto = photo->m_pNext ? photo->m_pNext : photo->m_pPrev;
  UnlinkPhoto(photo);
  ReleaseItemFile(photo->m_pFile);
  CPhoto::ReleaseImageCache();
  delete photo;
  --m_nPhotoCount;
  return DropEmptyAutoBind(poi);
}

bool CPhotoManager::RemoveMedia(CMediaItem* media) {
  if (!media) return false;
  kdzPOI_C* poi = media->m_pPlaceMark;
  if (m_pCurMedia == media) m_pCurMedia = media->m_pNext ? media->m_pNext : media->m_pPrev;
  UnlinkMedia(media);
  ReleaseItemFile(media->m_pFile);
  delete media;
  --m_nMediaCount;
  return DropEmptyAutoBind(poi);
}

void CPhotoManager::SortPhotos() {
  if (!m_bNeedSort) return;
  m_bNeedSort = 0;
  SortChainByTime(m_pFirstMedia, m_pLastMedia, m_nMediaCount,
                  [](const CMediaItem* m) { return m->m_nTime; });
  SortChainByTime(m_pFirstPhoto, m_pLastPhoto, m_nPhotoCount,
                  [](const CPhoto* p) { return p->m_nCaptureTime; });
}

void CPhotoManager::LoadPrjPhotos() {
  Clear();
  std::vector<cmdFileRefusal_S> unread;  // files that are there but cannot be read
  prjMgr_C& mgr = prjMgr_C::g_GetPrjMgr();
  prjObjLib_S* prj = mgr.GetPrjObjLib();
  kdzLib_C* lib = mgr.GetObjLib();
  if (prj && lib) {
    ptrList_T<kdzTagFile_S> files;
    {
      // What writes that were killed left beside the project's photos and
      // media goes before they are read.
      QStringList paths;
      for (uint8_t kind : {FILE_KIND_PHOTO, FILE_KIND_MEDIA}) {
        GetFilesOfKind(files, prj, kind);
        for (auto* n = files.head; n; n = n->next) paths << Q16(n->data->fDescription);
        files.RemoveAll();
      }
      SweepFoldersOf(paths);
    }
    GetFilesOfKind(files, prj, FILE_KIND_PHOTO);
    for (auto* n = files.head; n; n = n->next) {
      kdzTagFile_S* file = n->data;
      const QString path = Q16(file->fDescription);
      auto photo = std::make_unique<CPhoto>(path, file);
      if (!photo->IsReadable() || m_pathMap.count(path)) {
        // A file that cannot be read now (an unmounted drive) keeps its
        // record, comment and attachments; the item returns with the file.
        // One that is there but unreadable is named, so it is not lost unseen.
        if (!photo->IsReadable() && photo->FileKind() != plat::FileKind::kMissing)
          unread.push_back({path, FileRefusalText(photo->FileKind())});
        photo.reset();
        m_keptRecords.emplace(path, file);
        continue;
      }
      CPhoto* p = photo.release();
      ptrList_T<kdzPOI_C> owners;
      GetFileOwners(file, owners);
      kdzPOI_C* poi = nullptr;
      for (auto* o = owners.head; o && !poi; o = o->next) poi = o->data;
      owners.RemoveAll();
      if (poi) {
        AttachFileToObj(file, poi);
        p->m_pPlaceMark = poi;
        p->m_bManual = IsManualBind(poi) ? 1 : 0;
        // The photo keeps its own position (the camera's, or the one the
        // program found, which its file record keeps): a group's place mark
        // stands for several photos and is no photo's position. One the user
        // put on a place mark of their own without a position of its own
        // (no capture time binds it) stands where the user put it.
        double v[3];
        if (p->m_bManual && !p->m_bHasPos && GetObjPos(poi, v))
          p->SetPlacedPosition(v[0], v[1], v[2]);
      }
      InsertPhoto(p);
      SaveThumb(p);
    }
    files.RemoveAll();

    GetFilesOfKind(files, prj, FILE_KIND_MEDIA);
    for (auto* n = files.head; n; n = n->next) {
      kdzTagFile_S* file = n->data;
      const QString path = Q16(file->fDescription);
      const plat::FileKind kind = KindOfName(path);
      if (NeverRead(kind) || kind == plat::FileKind::kFolder) {
        unread.push_back({path, FileRefusalText(kind)});
        m_keptRecords.emplace(path, file);
        continue;
      }
      auto media = std::make_unique<CMediaItem>(path, file);
      if (!IsMediaFile(media.get())) {
        media.reset();
        m_keptRecords.emplace(path, file);
        continue;
      }
      // A shifted time lives in the record; the user's file is not touched.
      if (uint64_t t = GetKeptMediaTime(file)) media->m_nTime = t;
      CMediaItem* m = media.release();
      ptrList_T<kdzPOI_C> owners;
      GetFileOwners(file, owners);
      kdzPOI_C* poi = nullptr;
      for (auto* o = owners.head; o && !poi; o = o->next) poi = o->data;
      owners.RemoveAll();
      if (poi) {
        AttachFileToObj(file, poi);
        m->m_pPlaceMark = poi;
        double v[3];
        if (GetObjPos(poi, v)) {
          m->m_fLongitude = v[0];
          m->m_fLatitude = v[1];
          m->m_fAltitude = v[2];
          m->m_bHasPos = 1;
        }
      }
      InsertMedia(m);
    }
    files.RemoveAll();
  }
  SortPhotos();
  m_pCurPhoto = m_pFirstPhoto;
  m_pCurMedia = m_pFirstMedia;
  cmdFileListMessage(Lang(kStrPrjUnread), unread, kMbOK | kMbIconWarning);
}

namespace {

// The reason given for a turn that would have changed the rest of the file.
enum : uint32_t {
  kStrTurnWouldChange = 41700,  // "turning its picture would change other data the file holds"
};

// Why a turn of the photo failed, for the user.
QString TurnRefusal(const CPhoto& photo) {
  const fs::path p = plat::FsPathOf(photo.m_strPath);
  QFile file;
  plat::FileKind kind = plat::FileKind::kOther;
  if (plat::OpenRegularQFile(p, &file, &kind)) return FileRefusalText(kind);
  if (ImgWriteTarget(p).empty()) return Lang(kStrFileReadOnly);
  QImageReader reader(&file);
  reader.setAutoTransform(false);
  const QSize size = reader.size();
  if (size.isValid() && PictureTooLarge(size.width(), size.height())) return Lang(kStrTooLarge);
  if (ImgPictureDamaged(p)) return DamagedPictureText();
  if (photo.TurnKeptTheFile()) return Lang(kStrTurnWouldChange);
  return Lang(kStrNotWritten);
}

}  // namespace

namespace {

// Why an attribute could not be copied, for the user.
uint32_t AttrLossReason(int error) {
  switch (error) {
    case ENOSPC:
    case EDQUOT:
    case E2BIG:
    case ERANGE:
      return kStrAttrNoRoom;
    case ENOTSUP:
      return kStrAttrNotKept;
    case EPERM:
    case EACCES:
      return kStrAttrNotAllowed;
    default:
      return kStrAttrNotCopied;
  }
}

}  // namespace

void CPhotoManager::ShowLostAttrs() {
  const std::vector<plat::LostAttrs> lost = plat::TakeLostAttrs();
  std::vector<cmdFileRefusal_S> attrs;
  for (const plat::LostAttrs& file : lost) {
    const QString name = QFile::decodeName(file.file.filename().c_str());
    for (const plat::LostAttr& a : file.attrs) {
      // No attribute's name: the attributes could not even be listed.
      attrs.push_back({a.name.empty()
                           ? name
                           : QStringLiteral("%1: %2").arg(name, QString::fromStdString(a.name)),
                       Lang(AttrLossReason(a.error))});
    }
  }
  cmdFileListMessage(Lang(kStrAttrsNotKept), attrs, kMbOK | kMbIconWarning);
}

bool CPhotoManager::RotatePhoto(CPhoto* photo, int code) {
  if (!photo) return false;
  plat::TakeLostAttrs();  // only this turn's are named
  CPhoto::ReleaseImageCache();
  if (!photo->RotateLossless(code) && !photo->RotateCxImage(code)) {
    if (code == PHOTO_TURN_CW || code == PHOTO_TURN_CCW)
      cmdMessageBox(
          Lang(kStrNotTurned) + u'\n' +
              QStringLiteral("%1 (%2)").arg(photo->m_strFileName, photo->IsTheFileAdded()
                                                                      ? TurnRefusal(*photo)
                                                                      : Lang(kStrReplacedByLink)),
          kMbOK | kMbIconError);
    return false;
  }
  const QString name = photo->GetThumbName();
  if (!name.isEmpty() && !m_strTempFolder.isEmpty()) {
    QFile::remove(m_strTempFolder + u'/' + name);
    SaveThumb(photo);
  }
  ShowLostAttrs();
  return true;
}

// ---- cmdPhotoMgr_I -----------------------------------------------------------

int CPhotoManager::GetPhotosOfObj(std::vector<CPhoto*>& out, kdzPOI_C* poi) {
  if (!poi) return 0;
  int n = 0;
  for (CPhoto* p = m_pFirstPhoto; p; p = p->m_pNext)
    if (p->m_pPlaceMark == poi) out.push_back(p), ++n;
  return n;
}

CPhoto* CPhotoManager::GetObjPhoto(kdzPOI_C* poi) {
  return ::GetObjPhoto(poi);
}

CPhoto* CPhotoManager::GetPhotoToFollow(const NtfSelect_S* sel) {
  if (!sel || !sel->object) return nullptr;
  CPhoto* current = GetCurrentPhoto();
  if (current && static_cast<void*>(current->m_pPlaceMark) == sel->object) return nullptr;
  return GetObjPhoto(static_cast<kdzPOI_C*>(sel->object));
}

QString CPhotoManager::GetPhotoPath(CPhoto* photo) {
  return photo ? photo->m_strPath : QString();
}

int CPhotoManager::GetPhotoShownTurn(CPhoto* photo) {
  return photo ? OrientationDegrees(photo->GetViewTurn()) : 0;
}

kdzTagFile_S* CPhotoManager::GetPhotoFile(CPhoto* photo) {
  return photo ? photo->m_pFile : nullptr;
}

void CPhotoManager::SetPhotoPlaceMark(CPhoto* photo, kdzPOI_C* poi, bool manual) {
  if (!photo) return;
  photo->m_pPlaceMark = poi;
  photo->m_bManual = manual ? 1 : 0;
}

cmdPhotoPos_S CPhotoManager::GetPhotoPosition(CPhoto* photo) {
  cmdPhotoPos_S pos;
  if (!photo) return pos;
  pos.longitude = photo->m_fLongitude;
  pos.latitude = photo->m_fLatitude;
  pos.altitude = photo->m_fAltitude;
  pos.hasPosition = photo->m_bHasPos;
  pos.positionChanged = photo->m_bPosChanged;
  return pos;
}

void CPhotoManager::SetPhotoPosition(CPhoto* photo, const cmdPhotoPos_S& pos) {
  if (!photo) return;
  photo->m_fLongitude = pos.longitude;
  photo->m_fLatitude = pos.latitude;
  photo->m_fAltitude = pos.altitude;
  photo->m_bHasPos = pos.hasPosition;
  photo->m_bPosChanged = pos.positionChanged;
}

kdzPOI_C* CPhotoManager::GetPhotoPlaceMark(CPhoto* photo) {
  return photo ? photo->m_pPlaceMark : nullptr;
}

kdzPOI_C* CPhotoManager::GetMediaPlaceMark(CMediaItem* media) {
  return media ? media->m_pPlaceMark : nullptr;
}

QString CPhotoManager::GetPhotoName(CPhoto* photo) {
  return photo ? photo->m_strFileName : QString();
}

int CPhotoManager::GetPhotosInTimeOrder(std::vector<CPhoto*>& out) {
  SortPhotos();
  int n = 0;
  for (CPhoto* p = m_pFirstPhoto; p; p = p->m_pNext) out.push_back(p), ++n;
  return n;
}

int64_t CPhotoManager::GetPhotoUtcTime(CPhoto* photo) {
  return photo ? int64_t(photo->GetUtcTime()) : 0;
}

// ---- kept media times ----------------------------------------------------------

uint64_t GetKeptMediaTime(const kdzTagFile_S* file) {
  kdzLib_C* lib = GetObjLibrary(file);
  if (!lib || !IsLiveObj(file)) return 0;
  kdzPropInt_S* hi = FindPropInt(lib, file, u"t1");
  kdzPropInt_S* lo = hi ? FindPropInt(lib, file, u"t2") : nullptr;
  if (!hi || !lo) return 0;
  const uint64_t t = (uint64_t(uint32_t(hi->fValue)) << 32) | uint32_t(lo->fValue);
  return t < kNoTimeBelow ? 0 : t;
}

bool SetKeptMediaTime(kdzTagFile_S* file, uint64_t time) {
  if (!file || !IsLiveObj(file)) return false;
  const bool a = SetPropInt(file, u"t1", int32_t(uint32_t(time >> 32)));
  const bool b = SetPropInt(file, u"t2", int32_t(uint32_t(time)));
  return a && b;
}
