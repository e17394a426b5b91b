#pragma once
// The photo and media manager: the one owner of the photo and media items of
// the open project. It keeps both lists in time order, adds files and
// folders, removes items, rebuilds the lists after a project was opened,
// binds the items to track points by time and gathers them in place marks
// (bind.cpp), shifts times, writes positions into the photo files, and packs
// the project with its photos as a KMZ (kmz.cpp). The project database is the
// store; the manager mirrors it.
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <cstdint>
#include <memory>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "store/command/cmdsvc.h"

class CPhoto;
class CMediaItem;
class kdzPOI_C;
class kdzLine_C;
class kdzWayPoint_C;
struct kdzTagFile_S;
struct kdzTypeD_S;
struct kdzVStyle_S;
struct NtfSelect_S;
class kdzLib_C;

class CPhotoManager : public cmdPhotoMgr_I {
 public:
  static CPhotoManager& g_GetPhotoMgr();

  CPhotoManager();
  virtual ~CPhotoManager();
  CPhotoManager(const CPhotoManager&) = delete;
  CPhotoManager& operator=(const CPhotoManager&) = delete;

  // ---- lists ----
  // Adds every file of the folder (sub-folders too when recurse is set);
  // symbolic links to folders are not followed. The progress text is the
  // count of photos this add has added so far and the path.
  void AddMediaFromFolder(const QString& folder, bool recurse, cmdProgressFn progress, void* data);
  CPhoto* AddPhoto(const QString& path) override;
  // Adds a media item when the file has a media extension.
  CMediaItem* AddMedia(const QString& path);
  // True when the removal deleted the photo's automatic place mark.
  bool RemovePhoto(CPhoto* photo) override;
  bool RemoveMedia(CMediaItem* media);
  void SortPhotos();
  // Rebuilds both lists from the open project. Files of the project that are
  // there but cannot be read (a pipe, a device, a damaged photo) keep their
  // records and are listed once, with the reason.
  void LoadPrjPhotos();
  // The adds between these two calls list the files they pass over (pipes,
  // devices, names the program's paths cannot carry) once at the end, each
  // with its reason. Pairs nest; the outermost shows the list.
  void BeginSkipList();
  void ShowSkipList();
  // Destroys every item (the project is left as it is).
  void Clear();
  bool RotatePhoto(CPhoto* photo, int code);

  int GetPhotoCount() const { return m_nPhotoCount; }
  int GetMediaCount() const { return m_nMediaCount; }
  CPhoto* GetFirstPhoto() const { return m_pFirstPhoto; }
  CMediaItem* GetFirstMedia() const { return m_pFirstMedia; }
  void SetCurrentPhoto(CPhoto* photo) { m_pCurPhoto = photo; }
  void SetCurrentMedia(CMediaItem* media) { m_pCurMedia = media; }
  // The photo of a path, or null.
  CPhoto* FindPhoto(const QString& path) const;

  // ---- binding and grouping (bind.cpp) ----
  // Tolerance, photo zone and group distance come from the view options.
  void BindByTime();
  bool TestPhotoBinding(CPhoto* photo, kdzWayPoint_C* point, uint64_t corrected);
  bool TestMediaBinding(CMediaItem* media, kdzWayPoint_C* point, uint64_t time);
  void GroupPhoto(CPhoto* photo);
  void GroupMedia(CMediaItem* media);
  void SetPlacemarkIcon(kdzVStyle_S* style, bool media);
  // False for a zero shift, and for one CanShiftTimesBy refuses.
  bool ShiftTimesBy(int sign, int days, int hours, int minutes, int seconds, cmdProgressFn progress,
                    void* data);
  bool ShiftTimes(cmdProgressFn progress, void* data, int64_t delta);
  // False when the shift is too large for 64 bits, has a negative field or
  // would move a dated photo or media item before 1601 (where a time reads
  // as none).
  bool CanShiftTimesBy(int sign, int days, int hours, int minutes, int seconds) const;
  void WriteGpsToPhotos(cmdProgressFn progress, void* data);
  // Pause after a failed time write, so the user can read the line.
  int m_nFailPauseMs = 3000;
  // The memory the turns of a folder's add may have in flight at once
  // (bytes); a picture that needs more is turned alone.
  uint64_t m_nTurnBudget = kTurnBudgetBytes;
  static constexpr uint64_t kTurnBudgetBytes = uint64_t(1) << 30;
  // Test hooks of that budget: the memory a photo's turn is taken to need
  // (0: none; null: told from the picture's size), and a look at each turn
  // that needs memory: as the budget lets it start, on its thread right
  // before it turns (the hook may hold it there), as it ends, and each time
  // the next turn in order waits for room. Starts, ends and waits are told
  // under the budget's lock, in the order they happen, and must not block.
  enum class TurnEvent { kStarts, kRuns, kEnds, kWaitsForRoom };
  using TurnEstimateFn = uint64_t (*)(const CPhoto& photo);
  using TurnObserverFn = void (*)(const QString& path, uint64_t need, TurnEvent event);
  static void SetTurnMemoryHooks(TurnEstimateFn estimate, TurnObserverFn observer);

  // ---- KMZ (kmz.cpp) ----
  bool ExportKmz(const QString& kmzPath, int maxPhotoSide, cmdProgressFn progress, void* user,
                 int open) override;
  bool ViewInGoogleEarth(int maxPhotoSide) override;
  // Waits for the photo writer of the last view (exit, tests).
  void JoinKmzWriter();
  QString GetLastViewFolder() const { return m_strLastView; }

  // ---- cmdPhotoMgr_I ----
  int GetPhotosOfObj(std::vector<CPhoto*>& out, kdzPOI_C* poi) override;
  CPhoto* GetObjPhoto(kdzPOI_C* poi) override;
  QString GetPhotoPath(CPhoto* photo) override;
  int GetPhotoShownTurn(CPhoto* photo) override;
  kdzTagFile_S* GetPhotoFile(CPhoto* photo) override;
  void SetPhotoPlaceMark(CPhoto* photo, kdzPOI_C* poi, bool manual) override;
  cmdPhotoPos_S GetPhotoPosition(CPhoto* photo) override;
  void SetPhotoPosition(CPhoto* photo, const cmdPhotoPos_S& pos) override;
  CPhoto* GetCurrentPhoto() override { return m_pCurPhoto; }
  kdzPOI_C* GetPhotoPlaceMark(CPhoto* photo) override;
  CMediaItem* GetCurrentMedia() override { return m_pCurMedia; }
  // The photo a page turns to when a place mark is selected elsewhere: none
  // when the place mark has no photo or is the current photo's own.
  CPhoto* GetPhotoToFollow(const NtfSelect_S* sel);
  kdzPOI_C* GetMediaPlaceMark(CMediaItem* media) override;
  bool HasPhotos() override { return m_nPhotoCount > 0; }
  int GetMediaItemCount() override { return m_nMediaCount; }
  QString GetThumbFolder() override { return m_strTempFolder; }
  QString GetPhotoName(CPhoto* photo) override;
  int GetPhotosInTimeOrder(std::vector<CPhoto*>& out) override;
  int64_t GetPhotoUtcTime(CPhoto* photo) override;

 private:
  void InsertPhoto(CPhoto* photo);
  void InsertMedia(CMediaItem* media);
  void UnlinkPhoto(CPhoto* photo);
  void UnlinkMedia(CMediaItem* media);
  void SaveThumb(CPhoto* photo);
  void SaveThumbs(const std::vector<CPhoto*>& photos, cmdProgressFn progress, void* data);
  // One entry of a folder being added, in the order the progress is shown:
  // its path, the position of its folder's progress, and whether it is a
  // folder (shown, and descended into when asked, never added).
  struct AddStep_S {
    QString path;
    int position = 0;
    bool folder = false;
  };
  void ListFolder(const QString& folder, bool recurse, std::vector<AddStep_S>& steps);
  void AddSteps(const std::vector<AddStep_S>& steps, cmdProgressFn progress, void* data,
                bool* stopped);
  // AddPhoto with the photo's first half already done on a worker (or null).
  CPhoto* AddPhotoRead(const QString& path, std::unique_ptr<CPhoto> read);
  // A file AddPhoto would read as a new photo.
  bool IsNewPhotoFile(const QString& path) const;
  kdzTagFile_S* TakeKeptRecord(const QString& path, uint8_t kind);
  // Names the photos whose user attributes (tags, ratings, comments) the
  // last writes could not keep, each with the attributes and why.
  static void ShowLostAttrs();
  static void OnHubEvent(int sender, int event, void* data, void* user);

  int m_hubId = 0;

  int m_nPhotoCount = 0;
  CPhoto* m_pFirstPhoto = nullptr;
  CPhoto* m_pLastPhoto = nullptr;
  CPhoto* m_pCurPhoto = nullptr;
  int m_nMediaCount = 0;
  CMediaItem* m_pFirstMedia = nullptr;
  CMediaItem* m_pLastMedia = nullptr;
  CMediaItem* m_pCurMedia = nullptr;
  uint8_t m_bNeedSort = 0;
  QString m_strTempFolder;
  std::unordered_map<QString, CPhoto*> m_pathMap;
  // Records of the open project whose files could not be read at opening:
  // kept, and taken up again when the file is added back.
  std::unordered_map<QString, kdzTagFile_S*> m_keptRecords;
  int m_nAddedPhotos = 0;
  // Lines "path (reason)" of the files the running adds passed over.
  std::vector<cmdFileRefusal_S> m_skipped;
  int m_nSkipListDepth = 0;
  // While a folder is added, the new photos wait here for their thumbnails.
  std::vector<CPhoto*>* m_pPendingThumbs = nullptr;
  QString m_strLastView;
  std::thread m_kmzWriter;
};

// A new, empty folder of this instance in the program's temporary folder
// (plat/tempfolder.h); empty on failure. RemoveUniqueTempFolder deletes it.
QString MakeUniqueTempFolder();
void RemoveUniqueTempFolder(const QString& folder);

// The place mark attributes of the binding.
void SetAutoBind(kdzLib_C* lib, kdzTypeD_S* category, kdzPOI_C* poi);
bool IsAutoBind(kdzPOI_C* poi);
void SetManualBind(kdzLib_C* lib, kdzTypeD_S* category, kdzPOI_C* poi);
bool IsManualBind(kdzPOI_C* poi);
QString GetPlacemarkDescription(kdzPOI_C* poi);
void SetPlacemarkDescription(kdzPOI_C* poi, const QString& text);
// Track start order (unsigned 64-bit start times; none counts as 0).
bool CompareTrackStart(kdzLine_C* a, kdzLine_C* b);
// The saved place-mark name and description of a photo from a place mark.
void SavePlacemarkInfo(CPhoto* photo, kdzPOI_C* poi);

// The time a media item's record keeps after a shift (FILETIME), or 0.
uint64_t GetKeptMediaTime(const kdzTagFile_S* file);
bool SetKeptMediaTime(kdzTagFile_S* file, uint64_t time);
