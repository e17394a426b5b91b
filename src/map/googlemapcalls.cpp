// The program's calls into the loaded web map page and the view's reactions
// to the hub's events.
#include "map/googlemapview.h"
#include "settings/notify.h"
#include "store/command/cmdsvc.h"
#include "store/db/kdzobj.h"
#include "store/model/kdzmodel.h"
#include "store/model/pagetext.h"
#include "store/project/prjmgr.h"
#include "utDM/fileurl.h"
#include "utDM/strformat.h"

namespace {

// The object calls below test this first, so the page is told of objects only while the project
// manager has an object library.
bool LibOpen() {
  return prjMgr_C::g_GetPrjMgr().GetObjLib() != nullptr;
}

// Digits and the minus sign are ASCII, so widening byte by byte gives the right UTF-16 text.
std::u16string Num(long long n) {
  const std::string s = std::to_string(n);
  return std::u16string(s.begin(), s.end());
}

// Empty when there is no photo service; POI records are then written with an empty folder.
std::u16string ThumbFolder() {
  if (cmdPhotoMgr_I* ph = GetCmdServices().photos) return ph->GetThumbFolder().toStdU16String();
  return {};
}

// Needs a non-null poi; the callers test it before the record is built.
std::u16string POIRecord(kdzPOI_C* poi) {
  std::u16string rec;
  const std::u16string tf = ThumbFolder();
  poi->WriteJsRecord(rec, tf.c_str());
  return rec;
}

std::u16string LineRecord(kdzLine_C* line) {
  std::u16string rec;
  line->WriteJsRecord(rec);
  return rec;
}

}  // namespace

void CGoogleMapView::AppReload() {
  CallPage(u"appReload", {});
}

void CGoogleMapView::ReloadPage() {
  // A shown map page reloads itself and may ask for a rebuild with its
  // state; any other page, and a map page still loading (its scripts would
  // miss the call and the change would be lost), is replaced by a new one.
  if (m_mapPageShown && !m_mapPageLoading)
    AppReload();
  else
    RebuildPage(false);
}

void CGoogleMapView::SelectPOIInPage(kdzPOI_C* poi, bool force) {
  // Remembered before any test, so the current POI changes even when the page is not told, and a
  // null poi clears it.
  m_curPOI = poi;
  if (!force && m_tabs && !IsActivePage()) return;
  if (!LibOpen() || !poi) return;
  CallPage(u"onSelectPOI", {Num(poi->uType), Num(poi->fID)});
}

void CGoogleMapView::SelectLineInPage(kdzLine_C* line, bool force) {
  // A view in a tab that is not active parks the line instead of calling the page. One line is
  // held: a later one replaces it, and null empties it.
  if (!force && m_tabs && !IsActivePage()) {
    m_pendingLine = line;
    return;
  }
  if (!LibOpen() || !line) return;
  CallPage(u"onSelectLine", {Num(line->uType), Num(line->fID)});
  // Cleared only after the call went out; the return above for a null line or a closed library
  // leaves a parked line waiting.
  m_pendingLine = nullptr;
}

void CGoogleMapView::UpdatePoiInfoWindow(kdzPOI_C* poi) {
  if (!LibOpen() || !poi) return;
  CallPage(u"OnUpdatePoiInfoWindow", {Num(poi->uType), Num(poi->fID)});
}

void CGoogleMapView::ShowPositionInPage(double latitude, double longitude) {
  CallPage(u"onPosition", {FormatDoubleW(latitude, 8), FormatDoubleW(longitude, 8)});
}

void CGoogleMapView::AddPOIInPage(kdzPOI_C* poi) {
  if (LibOpen() && poi) CallPage(u"onAddPOI", {POIRecord(poi)});
}
void CGoogleMapView::EditPOIInPage(kdzPOI_C* poi) {
  if (LibOpen() && poi) CallPage(u"onEditPOI", {POIRecord(poi)});
}
// Takes the id, not the object, because a removal is reported when the object may no longer be
// read.
void CGoogleMapView::DelPOIInPage(uint32_t id) {
  if (LibOpen()) CallPage(u"onDelPOI", {Num(id)});
}
void CGoogleMapView::AddLineInPage(kdzLine_C* line) {
  if (LibOpen() && line) CallPage(u"onAddLine", {LineRecord(line)});
}
void CGoogleMapView::EditLineInPage(kdzLine_C* line) {
  if (LibOpen() && line) CallPage(u"onEditLine", {LineRecord(line)});
}
void CGoogleMapView::DelLineInPage(uint32_t id) {
  if (LibOpen()) CallPage(u"onDelLine", {Num(id)});
}

void CGoogleMapView::ShowPhotoInPage(bool show, void* photo) {
  cmdPhotoMgr_I* ph = GetCmdServices().photos;
  // Closing needs neither the service nor a photo. A request to show without one of them sends
  // nothing, so the page keeps what it has.
  if (!show || !ph || !photo) {
    if (!show) CallPage(u"onPhotoClose", {});
    return;
  }
  // The photo's file address; the call quotes it and the name for the
  // script, once.
  auto* p = static_cast<CPhoto*>(photo);
  CallPage(u"onPhotoShow",
           {FileUrl(ph->GetPhotoPath(p).toStdU16String()), ph->GetPhotoName(p).toStdU16String()});
}

// Sets the view's current POI without calling the page, so callers run it before they reload.
// Without a current photo the earlier POI stays.
void CGoogleMapView::TakeCurrentPhotoPlaceMark() {
  cmdPhotoMgr_I* ph = GetCmdServices().photos;
  if (!ph) return;
  if (CPhoto* p = ph->GetCurrentPhoto()) m_curPOI = ph->GetPhotoPlaceMark(p);
}

void CGoogleMapView::OnObjsChanged(const NtfObjChange_S& c) {
  // For the two removals the object pointer is dropped here and the id in c.id is used instead.
  auto* obj = static_cast<kdzObj_S*>(
      c.subCode == OBJCHG_TRACK_REMOVED || c.subCode == OBJCHG_POI_REMOVED ? nullptr : c.object);
  switch (c.subCode) {
    case OBJCHG_REFRESH:
      // A refresh without an object concerns everything, so the page reloads. Otherwise uType
      // decides the cast: 9 is handled as a POI, 11 as a line, and other types are ignored.
      if (!obj)
        AppReload();
      else if (obj->uType == 9)
        EditPOIInPage(static_cast<kdzPOI_C*>(obj));
      else if (obj->uType == 11)
        EditLineInPage(static_cast<kdzLine_C*>(obj));
      break;
    case OBJCHG_TRACK_ADDED:
      AddLineInPage(static_cast<kdzLine_C*>(obj));
      break;
    case OBJCHG_TRACK_REMOVED:
      DelLineInPage(uint32_t(c.id));
      break;
    case OBJCHG_POI_RESTORED:
      AddPOIInPage(static_cast<kdzPOI_C*>(obj));
      break;
    case OBJCHG_POI_REMOVED:
      DelPOIInPage(uint32_t(c.id));
      break;
    // A change to a track's points sends the line's whole record again, not the single point.
    case OBJCHG_TRACK_POINTS_LOST:
    case OBJCHG_POINT_MOVED:
      EditLineInPage(static_cast<kdzLine_C*>(obj));
      break;
    case OBJCHG_TIMES_SHIFTED:
      TakeCurrentPhotoPlaceMark();
      AppReload();
      break;
    default:
      break;
  }
}

// The hub hands the view back through user, which must be a live CGoogleMapView. What data points
// to depends on the event, so each case casts it for itself and tests it for null.
void CGoogleMapView::OnHubEvent(int senderId, int event, void* data, void* user) {
  auto* v = static_cast<CGoogleMapView*>(user);
  // Events the view sent itself are skipped, so it does not react to its own changes.
  if (senderId == v->m_subscriberId) return;
  // Both remembered pointers refer to objects of the closing project; they are dropped here and
  // nothing more is done, so the page is not called during the closing.
  if (event == NTF_PRJ_CLOSING) {
    v->m_curPOI = nullptr;
    v->m_pendingLine = nullptr;
    return;
  }
  // Runs before the switch, so the cases below start after the remembered objects have been
  // checked.
  v->ForgetGoneObjects();
  cmdPhotoMgr_I* ph = GetCmdServices().photos;
  switch (event) {
    case NTF_PRJ_LOADED:
    case NTF_LOG_READ:
    case NTF_RELOAD:
      v->TakeCurrentPhotoPlaceMark();
      v->ReloadPage();
      break;
    case NTF_PHOTOS_CHANGED: {
      // Without data the kind is -1, which matches no branch, so the event does nothing.
      const int kind = data ? *static_cast<int*>(data) : -1;
      CPhoto* p = ph ? ph->GetCurrentPhoto() : nullptr;
      // Kind 0 reloads the page even without a current photo; kinds 1 and 2 need one, and select
      // its place mark or update its info window.
      if (kind == 0) {
        v->TakeCurrentPhotoPlaceMark();
        v->ReloadPage();
      } else if (kind == 1 && p) {
        v->SelectPOIInPage(ph->GetPhotoPlaceMark(p), false);
      } else if (kind == 2 && p) {
        v->UpdatePoiInfoWindow(ph->GetPhotoPlaceMark(p));
      }
      break;
    }
    case NTF_PHOTO_SELECTED: {
      // data holds the address of a photo pointer, not the photo, hence the second dereference.
      CPhoto* p = data ? *static_cast<CPhoto**>(data) : nullptr;
      if (p && ph) v->SelectPOIInPage(ph->GetPhotoPlaceMark(p), false);
      break;
    }
    case NTF_MEDIA_CHANGED: {
      const int kind = data ? *static_cast<int*>(data) : -1;
      CMediaItem* m = ph ? ph->GetCurrentMedia() : nullptr;
      if (kind == 0) {
        // The current POI moves only when there is a current media item; the reload follows either
        // way and comes second, so it finds the new POI.
        if (m) v->m_curPOI = ph->GetMediaPlaceMark(m);
        v->ReloadPage();
      } else if (kind == 1 && m) {
        v->SelectPOIInPage(ph->GetMediaPlaceMark(m), false);
      }
      break;
    }
    case NTF_MEDIA_SELECTED: {
      CMediaItem* m = data ? *static_cast<CMediaItem**>(data) : nullptr;
      if (m && ph) v->SelectPOIInPage(ph->GetMediaPlaceMark(m), false);
      break;
    }
    case NTF_OBJ_SELECTED: {
      auto* s = static_cast<NtfSelect_S*>(data);
      // Only a selection with selectOnPage equal to 1 reaches the page; with another value
      // m_curPOI does not change either.
      if (s && s->selectOnPage == 1) v->SelectPOIInPage(static_cast<kdzPOI_C*>(s->object), false);
      break;
    }
    case NTF_TRACK_SELECTED: {
      auto* s = static_cast<NtfSelect_S*>(data);
      // Not forced, so on an inactive tab the line is parked in m_pendingLine.
      if (s && s->selectOnPage == 1) v->SelectLineInPage(static_cast<kdzLine_C*>(s->object), false);
      break;
    }
    case NTF_OBJS_CHANGED:
      if (data) v->OnObjsChanged(*static_cast<NtfObjChange_S*>(data));
      break;
    case NTF_POSITION:
      if (auto* p = static_cast<NtfPosition_S*>(data))
        v->ShowPositionInPage(p->latitude, p->longitude);
      break;
    case NTF_DISP_TIMEZONE:
      // The pop-ups show their times in the display zone.
      v->ReloadPage();
      break;
    case NTF_PHOTO_SHOW:
      // Any show value other than 1 closes the photo.
      if (auto* s = static_cast<NtfPhotoShow_S*>(data)) v->ShowPhotoInPage(s->show == 1, s->photo);
      break;
    default:
      break;
  }
}
