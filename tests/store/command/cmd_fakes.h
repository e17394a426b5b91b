/*
 * Stands in for the zoom, photo and notification sides of the program while the object model stays
 * real: photos get actual file records in the open project's library, so adding or removing one
 * needs an open project. A photo's place mark is held twice, as a pointer in FakePhoto and as a
 * link of its file record, and the lookups differ in which of the two they read. The event log
 * subscribes on construction and collects hub events until it is destroyed.
 */
#pragma once
// Test doubles of the shell services the track command object and the undo
// records call: the zoom model, a photo manager holding photos as file
// records of the open project, and a recorder of hub events.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "settings/notify.h"
#include "store/command/cmdsvc.h"
#include "store/model/kdzattr.h"
#include "store/model/kdzmodel.h"
#include "store/project/prjmgr.h"

namespace cmdtest {

// Pixel = degrees times 1000, rows southwards.
struct FakeZoom : cmdZoom_I {
  int level = -1;
  int GetLevel() override { return level; }
  // The cast cuts off the fraction towards zero: longitude 8.25 gives x 8250 and latitude 47.25
  // gives y -47250.
  void GeoToPixel(double lon, double lat, int32_t* x, int32_t* y) override {
    *x = int32_t(lon * 1000);
    *y = int32_t(-lat * 1000);
  }
};

struct FakePhoto {
  QString path;
  int64_t utcTime = 0;
  kdzPOI_C* poi = nullptr;
  kdzTagFile_S* file = nullptr;
  cmdPhotoPos_S pos;
  bool manual = true;
};

// Photos as the photo manager keeps them: one file record of kind 5 each,
// attached to at most one place mark; removing the last photo of a place
// mark deletes the place mark.
struct FakePhotos : cmdPhotoMgr_I {
  // Held through unique_ptr so that a photo's address, which serves as its handle, survives growth
  // of the vector.
  std::vector<std::unique_ptr<FakePhoto>> photos;
  FakePhoto* current = nullptr;
  int removed = 0;

  // CPhoto is used as an opaque handle. P may be given only pointers that came from H, and most
  // methods below dereference the result without a null check.
  static CPhoto* H(FakePhoto* p) { return reinterpret_cast<CPhoto*>(p); }
  static FakePhoto* P(CPhoto* h) { return reinterpret_cast<FakePhoto*>(h); }

  // Sets both the pointer and the file link, so GetPhotosOfObj and GetObjPhoto both find the
  // photo. SetPhotoPlaceMark changes the pointer alone.
  FakePhoto* Attach(const QString& path, kdzPOI_C* poi) {
    FakePhoto* p = P(AddPhoto(path));
    p->poi = poi;
    AttachFileToObj(p->file, poi);
    return p;
  }

  // Appends to out without clearing it; a null place mark matches nothing, even though unattached
  // photos hold null too.
  int GetPhotosOfObj(std::vector<CPhoto*>& out, kdzPOI_C* poi) override {
    int n = 0;
    for (auto& p : photos)
      if (poi && p->poi == poi) out.push_back(H(p.get())), ++n;
    return n;
  }
  // A real manager deletes only automatic place marks with their last photo.
  bool deleteEmptyPlaceMark = true;
  // Returns true only when the place mark went as well. With two photos on one mark and no other
  // files, the first removal answers false and the second true.
  bool RemovePhoto(CPhoto* h) override {
    FakePhoto* p = P(h);
    kdzLib_C* lib = prjMgr_C::g_GetPrjMgr().GetObjLib();
    // The links go before the record is released and before the files of the place mark are
    // counted below, so this photo no longer keeps the mark alive.
    RemoveFileLinks(lib, p->file);
    ReleaseObj(p->file, lib, false);
    // Copied now because the erase below destroys the photo; after that p serves only as an
    // address to compare.
    kdzPOI_C* poi = p->poi;
    if (current == p) current = nullptr;
    for (size_t i = 0; i < photos.size(); ++i)
      if (photos[i].get() == p) photos.erase(photos.begin() + long(i));
    ++removed;
    ptrList_T<kdzTagFile_S> files;
    if (!deleteEmptyPlaceMark || !poi || !IsLiveObj(poi) || poi->GetFiles(files, 0) != 0)
      return false;
    poi->Delete();
    return true;
  }
  // The path is the key: adding a known path returns the existing photo and creates no second file
  // record.
  CPhoto* AddPhoto(const QString& path) override {
    for (auto& p : photos)
      if (p->path == path) return H(p.get());
    auto p = std::make_unique<FakePhoto>();
    p->path = path;
    std::u16string d = path.toStdU16String();
    p->file = NewTagFileObj(d.c_str(), OBJ_FILED, prjMgr_C::g_GetPrjMgr().GetObjLib(), d.c_str(),
                            FILE_PHOTO);
    photos.push_back(std::move(p));
    return H(photos.back().get());
  }
  // Goes by the file links and looks at the first photo file only; if that record belongs to no
  // photo held here, the result is null.
  CPhoto* GetObjPhoto(kdzPOI_C* poi) override {
    ptrList_T<kdzTagFile_S> files;
    if (!poi || poi->GetFiles(files, FILE_PHOTO) == 0) return nullptr;
    for (auto& p : photos)
      if (p->file == files.head->data) return H(p.get());
    return nullptr;
  }
  QString GetPhotoPath(CPhoto* h) override { return P(h)->path; }
  kdzTagFile_S* GetPhotoFile(CPhoto* h) override { return P(h)->file; }
  void SetPhotoPlaceMark(CPhoto* h, kdzPOI_C* poi, bool manual) override {
    P(h)->poi = poi;
    P(h)->manual = manual;
  }
  cmdPhotoPos_S GetPhotoPosition(CPhoto* h) override { return P(h)->pos; }
  void SetPhotoPosition(CPhoto* h, const cmdPhotoPos_S& pos) override { P(h)->pos = pos; }
  CPhoto* GetCurrentPhoto() override { return current ? H(current) : nullptr; }
  kdzPOI_C* GetPhotoPlaceMark(CPhoto* h) override { return h ? P(h)->poi : nullptr; }
  CMediaItem* GetCurrentMedia() override { return nullptr; }
  kdzPOI_C* GetMediaPlaceMark(CMediaItem*) override { return nullptr; }
  bool HasPhotos() override { return !photos.empty(); }
  QString GetThumbFolder() override { return {}; }
  QString GetPhotoName(CPhoto* h) override { return P(h)->path.section(u'/', -1); }
  // Sorts a list of pointers, so the stored order stays as it was. Equal times keep the order of
  // adding: A=20, B=10, C=10 come out as B, C, A.
  int GetPhotosInTimeOrder(std::vector<CPhoto*>& out) override {
    std::vector<FakePhoto*> sorted;
    for (auto& p : photos) sorted.push_back(p.get());
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](FakePhoto* a, FakePhoto* b) { return a->utcTime < b->utcTime; });
    for (FakePhoto* p : sorted) out.push_back(H(p));
    return int(sorted.size());
  }
  int64_t GetPhotoUtcTime(CPhoto* h) override { return P(h)->utcTime; }
  bool ViewInGoogleEarth(int) override { return false; }
  bool ExportKmz(const QString&, int, cmdProgressFn, void*, int) override { return false; }
};

// Records every hub event as "event/sub-code/what".
struct EventLog {
  // The three lists run in parallel: index i describes the same event in each, with null or 0
  // where an event carries no object or id.
  std::vector<std::string> events;
  std::vector<void*> objects;
  std::vector<uintptr_t> ids;
  int hubId;
  // The hub gets this object's address as user data, so the log must stay in place until the
  // destructor unsubscribes.
  EventLog() { hubId = NotifySubscribe(&On, this); }
  ~EventLog() { NotifyUnsubscribe(hubId); }
  static void On(int, int event, void* data, void* user) {
    auto* self = static_cast<EventLog*>(user);
    std::string s = std::to_string(event);
    void* obj = nullptr;
    uintptr_t id = 0;
    // The type behind data depends on the event, so it is cast only for the two events handled
    // here. An object change with sub-code 3 is noted as its event number followed by "/3".
    if (event == NTF_OBJS_CHANGED) {
      auto* c = static_cast<NtfObjChange_S*>(data);
      s += "/" + std::to_string(c->subCode);
      obj = c->object;
      id = c->id;
    } else if (event == NTF_TRACK_SELECTED) {
      obj = static_cast<NtfSelect_S*>(data)->object;
    }
    self->events.push_back(s);
    self->objects.push_back(obj);
    self->ids.push_back(id);
  }
  void Clear() {
    events.clear();
    objects.clear();
    ids.clear();
  }
};

}  // namespace cmdtest
