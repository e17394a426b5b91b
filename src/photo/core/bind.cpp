// Binding photos and media items to track points by time, gathering them in
// place marks, shifting their times and writing positions into photo files.
#include <sys/stat.h>
#include <unistd.h>

#include <QtCore/QThread>
#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "imaging/exifdata.h"
#include "imaging/exifpatch.h"
#include "photo/core/mediaitem.h"
#include "photo/core/photo.h"
#include "photo/core/photoexif.h"
#include "photo/core/photomgr.h"
#include "plat/file.h"
#include "plat/userattrs.h"
#include "settings/filerefusal.h"
#include "settings/langstring.h"
#include "settings/viewoptions.h"
#include "store/command/cmdsvc.h"
#include "store/db/kdzlib.h"
#include "store/model/kdzattr.h"
#include "store/model/kdzmodel.h"
#include "store/model/linegeom.h"
#include "store/project/iconmgr.h"
#include "store/project/prjmgr.h"
#include "utDM/geo.h"

namespace {

constexpr uint64_t kNoTimeBelow = 864000000000ull;
constexpr int64_t kTicksPerMinute = 600000000;

// Texts of the batch operations.
enum : uint32_t {
  kStrCannotChangeTime = 41100,  // "Can not change time of %s"
  kStrCannotSaveGps = 41101,     // "Can not save GPS data to %s"
  kStrGpsNotSaved = 43000,       // "GPS data could not be saved to these photos:"
  kStrFileReadOnly = 43001,      // "the file is read-only"
  kStrFolderReadOnly = 43002,    // "the folder is read-only"
  kStrNotWritten = 43003,        // "the file could not be written"
  kStrWriteCancelled = 43900,    // "the writing was cancelled before this photo"
  kStrGpsWrittenTo = 41107,      // "GPS data was written to %1 photos." (counted)
  kStrGpsNotWrittenTo = 41108,   // "%1 photos were not written:" (counted)
  kStrExifDamaged = 41109,       // "its EXIF data is damaged"
  kStrReplacedByLink = 40702,    // "it was replaced by a link after it was added"
  kStrNotAPicture = 40703,       // "it is not a JPEG or TIFF picture"
  kStrDiskFull = 40704,          // "the disk is full"
  kStrTwoExif = 41190,           // "it holds two EXIF blocks, and programs differ on ..."
};

QString Arg(uint32_t id, const QString& value) {
  QString text;
  LoadLangString(id, text);
  return text.replace(QStringLiteral("%s"), value);
}

kdzValD_S* FlagDef(kdzTypeD_S* category, const char16_t* name) {
  return prjMgr_C::g_GetPrjMgr().GetAttrDef(category, name, ATTR_FLAG, 1);
}

bool FlagIsSet(kdzPOI_C* poi, const char16_t* name) {
  if (!poi || !IsLiveObj(poi)) return false;
  kdzTypeD_S* category = GetPlaceMarkRootType();
  if (!category) return false;
  kdzVal_S* val = GetPOIAttrValue(FlagDef(category, name), poi);
  return val && val->fValue && std::u16string_view(val->fValue) == u"1";
}

void SetFlag(kdzLib_C* lib, kdzTypeD_S* category, kdzPOI_C* poi, const char16_t* name) {
  if (!lib || !category || !poi) return;
  kdzValD_S* def = FlagDef(category, name);
  if (!def) return;
  if (kdzVal_S* val = GetPOIAttrValue(def, poi))
    SetValText(u"1", val);
  else
    NewVal(poi, lib, def, u"1");
}

uint64_t LogTime(const kdzWayPoint_C* point) {
  uint32_t t1 = 0, t2 = 0;
  double speed = 0;
  if (!point || !point->GetLog(&t1, &t2, &speed)) return 0;
  return (uint64_t(t1) << 32) | t2;
}

uint64_t LineStart(const kdzLine_C* line) {
  uint32_t t1 = 0, t2 = 0;
  if (!line->GetTimes(&t1, &t2)) return 0;
  return (uint64_t(t1) << 32) | t2;
}

struct TablePoint {
  kdzWayPoint_C* point;
  uint64_t time;
};

// Tests the point nearer in time of the two around the moment (the earlier
// on a tie); before the first point only the first, after the last only the
// last. The farther one cannot be within the tolerance when the nearer is
// not. `u` only moves forward, so the items must come in ascending time.
template <class Test>
void BindOne(const std::vector<TablePoint>& table, size_t& u, uint64_t corrected, Test test) {
  const size_t n = table.size();
  while (u < n && table[u].time < corrected) ++u;
  if (u >= n) {
    test(table[n - 1].point);
  } else if (u == 0) {
    test(table[0].point);
  } else {
    const uint64_t before = corrected - table[u - 1].time;
    const uint64_t after = table[u].time - corrected;
    test(table[after < before ? u : u - 1].point);
  }
}

std::u16string U16(const QString& s) {
  return s.toStdU16String();
}

}  // namespace

// ---- place mark attributes -----------------------------------------------------

void SetAutoBind(kdzLib_C* lib, kdzTypeD_S* category, kdzPOI_C* poi) {
  SetFlag(lib, category, poi, u"autobind");
}

bool IsAutoBind(kdzPOI_C* poi) {
  return FlagIsSet(poi, u"autobind");
}

void SetManualBind(kdzLib_C* lib, kdzTypeD_S* category, kdzPOI_C* poi) {
  SetFlag(lib, category, poi, u"manualbind");
}

bool IsManualBind(kdzPOI_C* poi) {
  return FlagIsSet(poi, u"manualbind");
}

QString GetPlacemarkDescription(kdzPOI_C* poi) {
  kdzTypeD_S* category = GetPlaceMarkRootType();
  if (!poi || !category) return {};
  kdzValD_S* def = prjMgr_C::g_GetPrjMgr().GetAttrDef(category, u"Description", ATTR_TEXT, 0);
  kdzVal_S* val = GetPOIAttrValue(def, poi);
  return val && val->fValue ? QString::fromStdU16String(val->fValue) : QString();
}

void SetPlacemarkDescription(kdzPOI_C* poi, const QString& text) {
  kdzTypeD_S* category = GetPlaceMarkRootType();
  kdzLib_C* lib = GetObjLibrary(poi);
  if (!poi || !category || !lib) return;
  kdzValD_S* def = prjMgr_C::g_GetPrjMgr().GetAttrDef(category, u"Description", ATTR_TEXT, 0);
  if (!def) return;
  const std::u16string t = U16(text);
  if (kdzVal_S* val = GetPOIAttrValue(def, poi))
    SetValText(t.c_str(), val);
  else
    NewVal(poi, lib, def, t.c_str());
}

bool CompareTrackStart(kdzLine_C* a, kdzLine_C* b) {
  return LineStart(a) < LineStart(b);
}

void SavePlacemarkInfo(CPhoto* photo, kdzPOI_C* poi) {
  if (!photo || !poi) return;
  photo->m_strSavedPmName = poi->fName ? QString::fromStdU16String(poi->fName) : QString();
  photo->m_strSavedPmDesc = GetPlacemarkDescription(poi);
}

// ---- binding -------------------------------------------------------------------

bool CPhotoManager::TestPhotoBinding(CPhoto* photo, kdzWayPoint_C* point, uint64_t corrected) {
  const uint64_t t = LogTime(point);
  if (!t) return false;
  const int64_t tol =
      int64_t(AppViewOptions_S::g_GetViewOptions().m_nMaxDiffPhotoTime) * kTicksPerMinute;
  const int64_t diff = t > corrected ? int64_t(t - corrected) : int64_t(corrected - t);
  if (diff > tol) return false;
  photo->m_pBoundPoint = point;
  return true;
}

bool CPhotoManager::TestMediaBinding(CMediaItem* media, kdzWayPoint_C* point, uint64_t time) {
  const uint64_t t = LogTime(point);
  if (!t) return false;
  const int64_t tol =
      int64_t(AppViewOptions_S::g_GetViewOptions().m_nMaxDiffPhotoTime) * kTicksPerMinute;
  const int64_t diff = t > time ? int64_t(t - time) : int64_t(time - t);
  if (diff > tol) return false;
  media->m_pBoundPoint = point;
  return true;
}

void CPhotoManager::BindByTime() {
  SortPhotos();
  for (CPhoto* p = m_pFirstPhoto; p; p = p->m_pNext) {
    p->m_pBoundPoint = nullptr;
    p->m_strSavedPmName.clear();
    p->m_strSavedPmDesc.clear();
  }
  for (CMediaItem* m = m_pFirstMedia; m; m = m->m_pNext) m->m_pBoundPoint = nullptr;

  prjObjLib_S* prj = prjMgr_C::g_GetPrjMgr().GetPrjObjLib();
  if (!prjMgr_C::g_GetPrjMgr().IsPrjOpen() || !prj || !prj->IsOpen()) return;

  ptrList_T<kdzLine_C> lineList;
  prj->GetLines(lineList);
  std::vector<kdzLine_C*> lines;
  for (auto* n = lineList.head; n; n = n->next) lines.push_back(n->data);
  lineList.RemoveAll();
  if (!lines.empty()) {
    std::stable_sort(lines.begin(), lines.end(), CompareTrackStart);
    std::vector<TablePoint> table;
    uint64_t last = 0;
    for (kdzLine_C* line : lines) {
      if (!LineStart(line)) continue;
      for (kdzWayPoint_C* wp = line->GetFirstWayPoint(); wp; wp = wp->GetNext(-1)) {
        const uint64_t t = LogTime(wp);
        if (t && t > last) {
          table.push_back({wp, t});
          last = t;
        }
      }
    }
    // Tracks without timed points: nothing binds, and the place marks of an
    // earlier binding stay as they are.
    if (table.empty()) return;

    // Each photo converts at its own zone offset, so camera-time order is
    // not time order across a change of the zone's offset: sweep in UTC.
    std::vector<std::pair<uint64_t, CPhoto*>> photos;
    for (CPhoto* p = m_pFirstPhoto; p; p = p->m_pNext)
      if (p->m_nCaptureTime >= kNoTimeBelow) photos.emplace_back(p->GetUtcTime(), p);
    std::stable_sort(photos.begin(), photos.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    size_t u = 0;
    for (const auto& [utc, p] : photos)
      BindOne(table, u, utc,
              [&, p = p, utc = utc](kdzWayPoint_C* wp) { return TestPhotoBinding(p, wp, utc); });
    u = 0;
    for (CMediaItem* m = m_pFirstMedia; m; m = m->m_pNext) {
      if (m->m_nTime < kNoTimeBelow) continue;
      BindOne(table, u, m->m_nTime,
              [&](kdzWayPoint_C* wp) { return TestMediaBinding(m, wp, m->m_nTime); });
    }
  }

  // Re-group: the automatic place marks go (their names and descriptions
  // pass to their first photo) and are made again.
  ptrList_T<kdzPOI_C> pois;
  prj->GetPOIsInRegion(pois, GeoRegion_S());
  std::vector<kdzPOI_C*> autos;
  for (auto* n = pois.head; n; n = n->next)
    if (IsAutoBind(n->data) && !IsManualBind(n->data)) autos.push_back(n->data);
  pois.RemoveAll();
  for (kdzPOI_C* poi : autos) {
    std::vector<CPhoto*> photos;
    GetPhotosOfObj(photos, poi);
    for (CPhoto* p : photos)
      if (!p->m_bManual) {
        SavePlacemarkInfo(p, poi);
        break;
      }
    poi->Delete();
  }
  for (CPhoto* p = m_pFirstPhoto; p; p = p->m_pNext)
    if (!p->m_bManual) GroupPhoto(p);
  for (CMediaItem* m = m_pFirstMedia; m; m = m->m_pNext) GroupMedia(m);
}

namespace {

// The nearest place mark closer than the group distance, or null.
kdzPOI_C* NearestPlaceMark(prjObjLib_S* prj, double lon, double lat) {
  const double d = AppViewOptions_S::g_GetViewOptions().m_nGroupPhotoDistance;
  GeoRegion_S box;
  box.SetBox(lon - d / 2000, lat - d / 2000, lon + d / 2000, lat + d / 2000);
  ptrList_T<kdzPOI_C> list;
  prj->GetPOIsInRegion(list, box);
  const double limit = d / 1000;
  double best = limit + 1;
  kdzPOI_C* taken = nullptr;
  for (auto* n = list.head; n; n = n->next) {
    kdzPOI_C* c = n->data;
    const double dist = GeoDistanceKm(lon, lat, c->fRealLong, c->fRealLati);
    if (dist < limit && dist < best) {
      taken = c;
      best = dist;
    }
  }
  list.RemoveAll();
  return taken;
}

// A new automatic place mark at the position, linked to the bound point's
// track; null when it cannot be made.
kdzPOI_C* NewAutoPlaceMark(prjObjLib_S* prj, const QString& name, const double pos[3],
                           kdzWayPoint_C* bound) {
  kdzLib_C* lib = prj->GetLib();
  kdzTypeD_S* category = GetPlaceMarkRootType();
  if (!lib || !category || name.isEmpty()) return nullptr;
  const std::u16string n = name.toStdU16String();
  auto* poi = static_cast<kdzPOI_C*>(
      NewPOI(n.c_str(), lib, 0, 0, GeoPt_S(pos[0], pos[1], pos[2]), category, prj->globalMap, 0));
  if (!poi) return nullptr;
  if (prj->root) prj->root->boxValid = 0;
  SetAutoBind(lib, category, poi);
  if (bound)
    if (kdzLine_C* line = bound->GetLine())
      kdzLine_C::InsertVP(prj, line->GetLastVP(), line, n.c_str(), category, poi, bound);
  return poi;
}

void SetPlaceMarkTime(kdzPOI_C* poi, uint64_t t) {
  SetPropInt(poi, u"t1", int32_t(uint32_t(t >> 32)));
  SetPropInt(poi, u"t2", int32_t(uint32_t(t)));
}

}  // namespace

void CPhotoManager::GroupPhoto(CPhoto* photo) {
  if (!photo) return;
  if (photo->m_pFile && IsLiveObj(photo->m_pFile)) DetachFile(photo->m_pFile);
  photo->m_pPlaceMark = nullptr;
  photo->m_bManual = 0;

  // A camera's own position wins over a binding and is never written; a
  // position found earlier that no binding holds any more goes.
  double pos[3];
  if (photo->HasCameraGps()) {
    pos[0] = photo->m_fLongitude;
    pos[1] = photo->m_fLatitude;
    pos[2] = photo->m_fAltitude;
  } else if (photo->m_pBoundPoint && GetObjPos(photo->m_pBoundPoint, pos)) {
    photo->SetFoundPosition(pos[0], pos[1], pos[2]);
  } else {
    photo->ClearFoundPosition();
    return;
  }
  prjObjLib_S* prj = prjMgr_C::g_GetPrjMgr().GetPrjObjLib();
  if (!prj || !prj->IsOpen()) return;

  kdzPOI_C* poi = NearestPlaceMark(prj, pos[0], pos[1]);
  if (!poi) {
    const QString name =
        photo->m_strSavedPmName.isEmpty() ? photo->m_strFileName : photo->m_strSavedPmName;
    poi = NewAutoPlaceMark(prj, name, pos, photo->m_pBoundPoint);
    if (poi) {
      const uint64_t t = photo->m_pBoundPoint ? LogTime(photo->m_pBoundPoint) : 0;
      SetPlaceMarkTime(poi, t ? t : photo->m_nCaptureTime);
      if (!photo->m_strSavedPmDesc.isEmpty()) SetPlacemarkDescription(poi, photo->m_strSavedPmDesc);
      SetPlacemarkIcon(NewObjStyle(prj, poi), false);
    }
  }
  photo->m_pPlaceMark = poi;
  photo->m_bManual = 0;
  if (photo->m_pFile && IsLiveObj(photo->m_pFile)) {
    if (poi)
      AttachFileToObj(photo->m_pFile, poi);
    else
      DetachFile(photo->m_pFile);
  }
}

void CPhotoManager::GroupMedia(CMediaItem* media) {
  if (!media) return;
  if (media->m_pFile && IsLiveObj(media->m_pFile)) DetachFile(media->m_pFile);
  media->m_pPlaceMark = nullptr;

  double pos[3];
  if (media->m_pBoundPoint && GetObjPos(media->m_pBoundPoint, pos)) {
  } else if (media->m_bHasPos) {
    pos[0] = media->m_fLongitude;
    pos[1] = media->m_fLatitude;
    pos[2] = media->m_fAltitude;
  } else {
    return;
  }
  prjObjLib_S* prj = prjMgr_C::g_GetPrjMgr().GetPrjObjLib();
  if (!prj || !prj->IsOpen()) return;

  kdzPOI_C* poi = NearestPlaceMark(prj, pos[0], pos[1]);
  if (poi) {
    // Only a place mark of the binding takes the media icon; the user's own
    // keep theirs.
    if (IsAutoBind(poi) && !IsManualBind(poi))
      if (kdzVStyle_S* style = GetObjStyle(poi)) SetPlacemarkIcon(style, true);
  } else {
    poi = NewAutoPlaceMark(prj, media->m_strFileName, pos, media->m_pBoundPoint);
    if (poi) SetPlacemarkIcon(NewObjStyle(prj, poi), true);
  }
  media->m_pPlaceMark = poi;
  if (media->m_pFile && IsLiveObj(media->m_pFile)) {
    if (poi)
      AttachFileToObj(media->m_pFile, poi);
    else
      DetachFile(media->m_pFile);
  }
  media->m_fLongitude = pos[0];
  media->m_fLatitude = pos[1];
  media->m_fAltitude = pos[2];
  media->m_bHasPos = 1;
}

void CPhotoManager::SetPlacemarkIcon(kdzVStyle_S* style, bool media) {
  if (!style) return;
  std::u16string name = media ? u"media" : u"camera";
  ProjectIconMgr& icons = ProjectIconMgr::g_GetProjectIconMgr();
  const std::filesystem::path have = icons.GetIconPath(name);
  if (have.empty() || !std::filesystem::exists(have)) name = AddPrjIcon(name);
  if (name.empty()) return;
  const std::u16string file = name + u".png";
  SetStyleIconName(file.c_str(), style);
}

// ---- time shift and GPS writing ---------------------------------------------------

namespace {

// The shift in FILETIME units; false when it does not fit 64 bits or a
// field is negative.
bool ShiftDelta(int sign, int days, int hours, int minutes, int seconds, int64_t* delta) {
  int64_t sum = 0;
  const int64_t parts[4][2] = {{days, 86400}, {hours, 3600}, {minutes, 60}, {seconds, 1}};
  for (const auto& [n, unit] : parts) {
    int64_t s = 0;
    if (n < 0 || __builtin_mul_overflow(n, unit * 10000000, &s) ||
        __builtin_add_overflow(sum, s, &sum))
      return false;
  }
  *delta = sign == 0 ? -sum : sum;
  return true;
}

}  // namespace

bool CPhotoManager::CanShiftTimesBy(int sign, int days, int hours, int minutes, int seconds) const {
  int64_t delta = 0;
  if (!ShiftDelta(sign, days, hours, minutes, seconds, &delta)) return false;
  if (delta >= 0) return true;
  auto fallsOff = [delta](uint64_t t) {
    return t >= kNoTimeBelow && int64_t(t) + delta < int64_t(kNoTimeBelow);
  };
  for (const CPhoto* p = m_pFirstPhoto; p; p = p->m_pNext)
    if (fallsOff(p->m_nCaptureTime)) return false;
  for (const CMediaItem* m = m_pFirstMedia; m; m = m->m_pNext)
    if (fallsOff(m->m_nTime)) return false;
  return true;
}

bool CPhotoManager::ShiftTimesBy(int sign, int days, int hours, int minutes, int seconds,
                                 cmdProgressFn progress, void* data) {
  // A shift the times cannot carry is refused before anything changes.
  int64_t delta = 0;
  if (!CanShiftTimesBy(sign, days, hours, minutes, seconds) ||
      !ShiftDelta(sign, days, hours, minutes, seconds, &delta) || delta == 0)
    return false;
  return ShiftTimes(progress, data, delta);
}

bool CPhotoManager::ShiftTimes(cmdProgressFn progress, void* data, int64_t delta) {
  int counter = 0;
  const int count = std::max(m_nPhotoCount, 1);
  plat::TakeLostAttrs();  // only this shift's are named at its end
  for (CPhoto* p = m_pFirstPhoto; p; p = p->m_pNext) {
    // A photo without capture time has nothing to shift.
    if (p->m_nCaptureTime >= kNoTimeBelow) {
      CPhoto::ReleaseImageCache();
      if (!p->WriteTimeGdiplus(delta) && !p->WriteTimeExiftool(delta)) {
        if (progress &&
            !progress(counter / count, Arg(kStrCannotChangeTime, p->m_strFileName), data)) {
          ShowLostAttrs();
          return true;
        }
        if (m_nFailPauseMs > 0) QThread::msleep(unsigned(m_nFailPauseMs));
      }
    }
    counter += 100;
    if (progress && !progress(counter / count, p->m_strFileName, data)) {
      ShowLostAttrs();
      return true;
    }
  }
  ShowLostAttrs();
  // Media files stay untouched: their shifted time lives in the project.
  for (CMediaItem* m = m_pFirstMedia; m; m = m->m_pNext) {
    if (m->m_nTime < kNoTimeBelow) continue;
    m->m_nTime = uint64_t(int64_t(m->m_nTime) + delta);
    SetKeptMediaTime(m->m_pFile, m->m_nTime);
  }
  return true;
}

namespace {

// Why a photo file is not to be written, or an empty text when it may be:
// what the name is now when it is no plain file, and read-only files and
// folders. A file without any write permission is the user's "read-only"
// even for a user the system would let write it.
QString WriteRefusal(const std::filesystem::path& path) {
  // Told by stat, not by opening: the photo is read once, by its writer.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0)
    return FileRefusalText(errno == ENOENT || errno == ENOTDIR ? plat::FileKind::kMissing
                                                               : plat::FileKind::kOther);
  if (S_ISFIFO(st.st_mode)) return FileRefusalText(plat::FileKind::kPipe);
  if (S_ISDIR(st.st_mode)) return FileRefusalText(plat::FileKind::kFolder);
  if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return FileRefusalText(plat::FileKind::kDevice);
  if (!S_ISREG(st.st_mode)) return FileRefusalText(plat::FileKind::kOther);
  if (::access(path.c_str(), W_OK) != 0 || (st.st_mode & 0222) == 0) return Lang(kStrFileReadOnly);
  const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
  if (::access(folder.c_str(), W_OK) != 0) return Lang(kStrFolderReadOnly);
  return QString();
}

// A write failed for want of room on the disk (or in the user's quota).
bool NoRoom(int error) {
  return error == ENOSPC || error == EDQUOT;
}

}  // namespace

namespace {

// The new files of a write are made durable together and renamed over
// their photos each time this many bytes or files of them wait in list
// order; the readers and writers go on meanwhile, up to three times as
// much, so the disk never has to hold a second copy of many more photos
// than that, and the locks of the waiting files (a descriptor each) stay
// far below what the system lets a process open.
constexpr uint64_t kBatchBytes = uint64_t(32) << 20;
constexpr uint64_t kMostBytesBeside = 3 * kBatchBytes;
constexpr size_t kBatchFiles = 128;
constexpr size_t kMostFilesBeside = 3 * kBatchFiles;

enum class Beside { kWritten, kFailed, kNoRoom, kNotTheFileAdded, kTwoExif, kExifDamaged };

// The result of a failed step: no room on the disk, or another failure.
Beside FailureOf(int error) {
  return NoRoom(error) ? Beside::kNoRoom : Beside::kFailed;
}

// Reads the photo once, sets the position in memory and writes the result
// beside the file the photo's name reaches (through a link, the file it
// points to, when the photo was added through it), with that file's mode,
// owner and user attributes, into the batch. *index gets the batch's number
// of the new file, *bytes its size, *lost the attributes that could not be
// copied.
Beside WriteGpsBeside(plat::NewFileBatch& batch, const std::filesystem::path& photo,
                      bool throughLink, const ExifGpsWrite_S& gps, size_t* index, uint64_t* bytes,
                      std::vector<plat::LostAttr>* lost) {
  const std::filesystem::path target = ImgWriteTarget(photo);
  if (target.empty()) return Beside::kFailed;
  if (!throughLink && target != photo) return Beside::kNotTheFileAdded;
  plat::File in;
  struct stat st {};
  if (plat::OpenRegularRead(target, &in) || ::fstat(in.Descriptor(), &st) != 0)
    return Beside::kFailed;
  std::string old, out;
  old.resize(size_t(st.st_size));
  for (size_t got = 0; got < old.size();) {
    const long long n = in.Read(old.data() + got, old.size() - got);
    if (n <= 0) return Beside::kFailed;  // an error, or it shrank while read
    got += size_t(n);
  }
  char more;
  if (in.Read(&more, 1) != 0) return Beside::kFailed;  // it grew while read: another writer
  if (!ExifWriteGpsToBytes(old, gps, &out)) {
    if (JpegExifSegments(old) > 1) return Beside::kTwoExif;
    return ExifStructureDamaged(old) ? Beside::kExifDamaged : Beside::kFailed;
  }
  old = std::string();
  plat::NewFile file;
  if (const std::error_code ec =
          batch.Create(&file, plat::Writer::kPhotoTagsBatch, target, st.st_mode & 0777))
    return FailureOf(ec.value());
  const int fd = file.Out().Descriptor();
  // The new file takes, where the system lets us, the old one's owner and
  // group; its mode when it replaces the photo (it stays private until then).
  if (::fchown(fd, st.st_uid, st.st_gid) != 0) (void)!::fchown(fd, uid_t(-1), st.st_gid);
  *lost = plat::CopyUserAttrs(in.Descriptor(), fd);
  in.Close();
  if (!file.Out().WriteAll(out.data(), out.size())) return FailureOf(errno);
  *bytes = out.size();
  if (const std::error_code ec = batch.Adopt(&file, index)) return FailureOf(ec.value());
  return Beside::kWritten;
}

// Why a photo that neither way could write was not written; exifDamaged:
// its bytes, as read for the write, held damaged EXIF.
QString FailureText(const std::filesystem::path& path, bool noRoom, bool exifDamaged = false) {
  QString why = WriteRefusal(path);
  if (!why.isEmpty()) return why;
  if (DetectPhotoFormat(path) == PhotoFormat::kOther) return Lang(kStrNotAPicture);
  if (noRoom) return Lang(kStrDiskFull);
  return Lang(exifDamaged ? kStrExifDamaged : kStrNotWritten);
}

// The device a file is on (0 when it cannot be told).
dev_t DeviceOf(const std::filesystem::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_dev : 0;
}

}  // namespace

void CPhotoManager::WriteGpsToPhotos(cmdProgressFn progress, void* data) {
  plat::TakeLostAttrs();  // only this write's are named at its end
  std::vector<CPhoto*> photos;
  for (CPhoto* p = m_pFirstPhoto; p; p = p->m_pNext) photos.push_back(p);
  const size_t n = photos.size();
  const int count = std::max(int(n), 1);
  CPhoto::ReleaseImageCache();

  // A few threads read the photos and write their new files beside them (in
  // the batch, not yet over the photos); items, messages, progress and the
  // renames stay on this thread, in list order. Every 32 MiB of new files,
  // and at the end, the batch is made durable at once and renamed over the
  // photos: one flush for many photos instead of one each, and a photo is
  // only ever replaced by a whole file on the disk. A job reads only its own
  // copy of the path and position. Only a position the program found is
  // written, never over a camera's own, never into a file the user cannot
  // write (nothing replaces it), and never through a link that took the
  // place of the file that was added.
  struct Job {
    std::filesystem::path path;
    ExifGpsWrite_S gps;
    bool needed = false;
    bool throughLink = false;          // the photo was added through a link
    QString refused;                   // why the file is not written at all
    int state = 0;                     // 0 pending, then 1 + Beside
    size_t entry = 0;                  // the new file's number in the batch
    uint64_t bytes = 0;                // its size
    dev_t device = 0;                  // the disk it is on
    std::vector<plat::LostAttr> lost;  // attributes not copied to it
  };
  std::vector<Job> jobs(n);
  size_t wanted = 0;  // photos with a position to write
  for (size_t i = 0; i < n; ++i) {
    CPhoto* p = photos[i];
    if (!p->m_bHasPos || !p->m_bPosChanged || p->HasCameraGps()) continue;
    ++wanted;
    Job& job = jobs[i];
    job.path = std::filesystem::path(p->m_strPath.toStdString());
    job.throughLink = p->m_bAddedAsLink != 0;
    job.refused = p->IsTheFileAdded() ? WriteRefusal(job.path) : Lang(kStrReplacedByLink);
    job.needed = job.refused.isEmpty();
    job.device = DeviceOf(job.path);
    job.gps = MakeExifGps(p->m_fLatitude, p->m_fLongitude, p->m_fAltitude);
  }
  plat::NewFileBatch batch;
  std::mutex mutex;
  std::condition_variable done;
  size_t next = 0;
  bool stop = false;
  std::condition_variable room;  // the batch was committed: workers may go on
  auto worker = [&] {
    for (;;) {
      size_t i;
      {
        // No more new files wait beside their photos than three batches hold.
        std::unique_lock<std::mutex> lock(mutex);
        room.wait(lock, [&] {
          return stop || (batch.PendingBytes() < kMostBytesBeside &&
                          batch.PendingFiles() < kMostFilesBeside);
        });
        if (stop || next >= n) return;
        i = next++;
      }
      size_t entry = 0;
      uint64_t bytes = 0;
      std::vector<plat::LostAttr> lost;
      const Beside result = !jobs[i].needed
                                ? Beside::kWritten
                                : WriteGpsBeside(batch, jobs[i].path, jobs[i].throughLink,
                                                 jobs[i].gps, &entry, &bytes, &lost);
      {
        std::lock_guard<std::mutex> lock(mutex);
        jobs[i].entry = entry;
        jobs[i].bytes = bytes;
        jobs[i].lost = std::move(lost);
        jobs[i].state = 1 + int(result);
      }
      done.notify_all();
    }
  };
  ExifPrepareThreads();
  std::vector<std::thread> workers;
  const size_t threads = std::min<size_t>(n, 4);
  for (size_t t = 0; t < threads; ++t) workers.emplace_back(worker);

  // Why each photo was not written (empty: it was, or had nothing to write).
  std::vector<QString> reasons(n);
  // The disks found full: a photo on one is not tried again through
  // exiftool, which would need the same room and fail as slowly.
  std::vector<dev_t> fullDisks;
  auto isFull = [&](dev_t d) {
    return std::find(fullDisks.begin(), fullDisks.end(), d) != fullDisks.end();
  };
  auto noteFull = [&](dev_t d) {
    if (!isFull(d)) fullDisks.push_back(d);
  };
  std::vector<size_t> waiting;  // written beside, in list order, not yet renamed
  uint64_t waitingBytes = 0;
  auto commit = [&] {
    if (waiting.empty()) return;
    if (const std::error_code ec = batch.Sync()) {
      // Nothing of this part is known to be on the disk: no photo is touched.
      for (size_t i : waiting) {
        batch.Drop(jobs[i].entry);
        if (NoRoom(ec.value())) noteFull(jobs[i].device);
        reasons[i] = FailureText(jobs[i].path, NoRoom(ec.value()));
      }
    } else {
      for (size_t i : waiting) {
        if (const std::error_code rc = batch.Rename(jobs[i].entry)) {
          reasons[i] = FailureText(jobs[i].path, NoRoom(rc.value()));
        } else {
          photos[i]->NoteGpsWritten();
          plat::NoteLostAttrs(jobs[i].path, std::move(jobs[i].lost));
        }
      }
      batch.SyncFolders();
    }
    waiting.clear();
    waitingBytes = 0;
    std::lock_guard<std::mutex> lock(mutex);
    room.notify_all();
  };
  int counter = 0;
  size_t i = 0;
  bool cancelled = false;
  for (; i < n; ++i) {
    int state;
    {
      std::unique_lock<std::mutex> lock(mutex);
      done.wait(lock, [&] { return jobs[i].state != 0; });
      state = jobs[i].state;
    }
    CPhoto* p = photos[i];
    const Job& job = jobs[i];
    reasons[i] = job.refused;
    const Beside result = Beside(state - 1);
    if (job.needed && result == Beside::kWritten) {
      waiting.push_back(i);
      waitingBytes += job.bytes;
      if (waitingBytes >= kBatchBytes || waiting.size() >= kBatchFiles) commit();
    } else if (job.needed && result == Beside::kNotTheFileAdded) {
      reasons[i] = Lang(kStrReplacedByLink);
    } else if (job.needed && result == Beside::kTwoExif) {
      // Another way would write one block as well: the photo stays as it is.
      reasons[i] = Lang(kStrTwoExif);
    } else if (job.needed) {
      if (result == Beside::kNoRoom) noteFull(job.device);
      if (isFull(job.device) || !p->WriteGpsExiftool())
        reasons[i] = FailureText(job.path, isFull(job.device), result == Beside::kExifDamaged);
    }
    counter += 100;
    if (progress && !progress(counter / count, p->m_strFileName, data)) {
      cancelled = true;
      break;
    }
  }
  {
    std::lock_guard<std::mutex> lock(mutex);
    stop = true;
    room.notify_all();
  }
  for (std::thread& t : workers) t.join();
  if (cancelled) {
    // What is not over its photo yet goes: those photos stay as they were.
    // A photo past the cancel that was refused from the start keeps that
    // reason; it would not have been written either way.
    for (size_t k : waiting) reasons[k] = Lang(kStrWriteCancelled);
    for (size_t k = i + 1; k < n; ++k)
      reasons[k] = jobs[k].needed ? Lang(kStrWriteCancelled) : jobs[k].refused;
    waiting.clear();
    batch.Abandon();
  } else {
    commit();
  }
  // One message for the whole batch: how many were written and not, the
  // reasons counted, and the photos in a list that scrolls. A write the
  // user cancelled ended as asked: that is news, not an error.
  std::vector<cmdFileRefusal_S> failed;
  for (size_t k = 0; k < n; ++k)
    if (!reasons[k].isEmpty()) failed.push_back({photos[k]->m_strFileName, reasons[k]});
  if (!failed.empty()) {
    const QString headline = LangCount(kStrGpsWrittenTo, (long long)(wanted - failed.size())) +
                             u' ' + LangCount(kStrGpsNotWrittenTo, (long long)failed.size());
    cmdFileListMessage(headline, failed, kMbOK | (cancelled ? kMbIconInformation : kMbIconError));
  }
  ShowLostAttrs();
}
