// The commands the web map page sends by navigating to "cmd:" addresses.
#include <QtCore/QTimer>

#include "map/core/mapobjadd.h"
#include "map/googlemapview.h"
#include "settings/coordtext.h"
#include "settings/langstring.h"
#include "settings/notify.h"
#include "settings/numbertext.h"
#include "settings/options.h"
#include "store/command/cmdsvc.h"
#include "store/command/destset.h"
#include "store/db/kdzlib.h"
#include "store/model/kdzmodel.h"
#include "store/model/linegeom.h"
#include "store/project/iconmgr.h"
#include "store/project/prjmgr.h"
#include "utDM/wstr.h"

namespace {

constexpr uint32_t kStrLatitudeLabel = 241;    // "Latitude:"
constexpr uint32_t kStrLongitudeLabel = 242;   // "Longitude:"
constexpr uint32_t kStrMyDestination = 40961;  // "My Destination"

std::string Narrow(const std::u16string& s) {
  return QString::fromStdU16String(s).toStdString();
}

// The result is read back from the parser's degrees field; axis is given both to the constructor
// and to Parse, so latitude and longitude must not be swapped by the caller.
double ParseCoord(const std::u16string& text, int axis) {
  CoordText_C c(axis);
  c.Parse(Narrow(text).c_str(), "", axis);
  return c.degrees;
}

// Gives 0 for anything that is not wholly a number in int range: " 12 " gives 12, while "12px" and
// "" give 0.
int ToInt(const std::u16string& s) {
  bool ok = false;
  const int v = QString::fromStdU16String(s).trimmed().toInt(&ok);
  return ok ? v : 0;
}

std::u16string FormatCoord(double degrees, int axis) {
  return ShownCoordText(degrees, axis, GetLatLongUnit()).toStdU16String();
}

// The description tokens from first on, joined without separators, with
// markup removed.
std::u16string Description(const std::vector<std::u16string>& t, size_t first) {
  std::u16string d;
  for (size_t i = first; i < t.size(); ++i) d += t[i];
  if (d.empty()) return d;
  WStr_C w = WStr_C::FromW(d.c_str());
  w.StripTags();
  return std::u16string(w.c_str());
}

}  // namespace

// Splits at colons first and decodes each piece afterwards, so a colon that decoding produces does
// not split again. Empty pieces are dropped and later tokens move up: "cmd:wndZoomTo:45:10:8"
// gives five tokens, "cmd::x" only two.
std::vector<std::u16string> SplitPageCommand(const std::u16string& address) {
  std::vector<std::u16string> out;
  std::u16string cur;
  for (char16_t c : address) {
    if (c == u':') {
      if (!cur.empty()) out.push_back(DecodeAddressToken(cur));
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) out.push_back(DecodeAddressToken(cur));
  return out;
}

// The zero timer runs fn from the event loop, once the navigation callback has returned. With this
// view as its context, the call is dropped if the view is destroyed first.
void CGoogleMapView::RunAfterNavigation(std::function<void()> fn) {
  QTimer::singleShot(0, this, std::move(fn));
}

// Any address whose first token is "cmd" is cancelled as a navigation, even when DispatchTokens
// then returns false for an unknown name or a wrong token count.
bool CGoogleMapView::OnPageCommand(const std::u16string& address, bool& cancel) {
  m_lastAddress = address;
  const std::vector<std::u16string> t = SplitPageCommand(address);
  if (t.empty() || t[0] != u"cmd") return false;
  cancel = true;
  // Must precede the dispatch, so that a rebuild does not start from a selected place mark or line
  // that has since gone.
  ForgetGoneObjects();
  // The page sends a command with free text as its whole address.
  return DispatchTokens(t, address);
}

// Token 0 is "cmd", token 1 the name, and arguments start at 2, so n is the argument count plus
// two. A known name with the wrong count mostly falls through to the final false.
bool CGoogleMapView::DispatchTokens(const std::vector<std::u16string>& t,
                                    const std::u16string& status) {
  if (t.size() < 2) return false;
  const std::u16string& name = t[1];
  const size_t n = t.size();
  prjMgr_C& mgr = prjMgr_C::g_GetPrjMgr();
  kdzLib_C* lib = mgr.GetObjLib();
  cmdShell_I* shell = GetCmdServices().shell;

  if (name == u"mapMouseMove" && n == 4) {
    const double lat = ParseCoord(t[2], COORD_LATITUDE);
    const double lon = ParseCoord(t[3], COORD_LONGITUDE);
    ShowTrackPointTip(lat, lon);
    if (shell) {
      const QString text = Lang(kStrLatitudeLabel) + u' ' +
                           QString::fromStdU16String(FormatCoord(lat, COORD_LATITUDE)) +
                           QStringLiteral(" \t ") + Lang(kStrLongitudeLabel) + u' ' +
                           QString::fromStdU16String(FormatCoord(lon, COORD_LONGITUDE)) +
                           QStringLiteral("            ");
      shell->SetStatusText(kPaneLocation, text);
    }
    return true;
  }
  if (name == u"onSelectPOI" && n == 4) {
    if (!lib) return false;
    const uint8_t type = uint8_t(ToInt(t[2]));
    kdzObj_S* obj = kdzLib_C::FindObj(lib, type, uint32_t(ToInt(t[3])));
    if (obj && !obj->IsDeleted() && (type == 9 || type == 11)) {
      // Lives on the stack, so it is valid only while the broadcast runs.
      NtfSelect_S sel{obj, 1};
      NotifyBroadcast(m_subscriberId, type == 9 ? NTF_OBJ_SELECTED : NTF_TRACK_SELECTED, &sel);
    }
    return true;
  }
  if (name == u"wndZoomTo" && n == 5) {
    // The page sends latitude first, but the handler takes longitude first: "45:10:8" becomes a
    // call with 10, 45, 8.
    if (m_rasterZoom)
      m_rasterZoom(ParseCoord(t[3], COORD_LONGITUDE), ParseCoord(t[2], COORD_LATITUDE),
                   ToInt(t[4]));
    return true;
  }
  if (name == u"RefreshStatus" && n == 8) {
    // Puts back the colons that splitting removed: tokens 2 to 7 become the six-field state that
    // RebuildPage splits again for map type and balloon setting.
    std::u16string state = t[2];
    for (size_t i = 3; i < 8; ++i) state += u":" + t[i];
    // Taken before the rebuild, because RebuildPage writes the current place mark's id into the
    // new page.
    if (m_rasterSelection) {
      if (kdzObj_S* o = m_rasterSelection()) {
        if (o->uType == 9) m_curPOI = static_cast<kdzPOI_C*>(o);
        if (o->uType == 11) m_pendingLine = static_cast<kdzLine_C*>(o);
      }
    }
    // Stored even when the rebuild runs at once; on a hidden tab, OnGainFocus passes it to
    // RebuildPage later.
    m_pendingState = state;
    if (!m_tabs || IsActivePage())
      RunAfterNavigation([this, state] { RebuildPage(true, state); });
    else
      m_rebuildPending = true;
    return true;
  }
  if (name == u"ReloadGoogleMapPage" && n == 2) {
    RunAfterNavigation([this] { RebuildPage(true); });
    return true;
  }
  if ((name == u"POIProperyEdit" || name == u"DestProperyEdit") && n == 3) {
    if (!lib) return false;
    const bool dest = name == u"DestProperyEdit";
    const uint32_t id = uint32_t(ToInt(t[2]));
    // Captures the id, not the object: by the time this runs the object may be deleted or the
    // project closed, so both are looked up afresh.
    RunAfterNavigation([id, dest] {
      kdzLib_C* l = prjMgr_C::g_GetPrjMgr().GetObjLib();
      cmdShell_I* sh = GetCmdServices().shell;
      kdzObj_S* o = l ? kdzLib_C::FindObj(l, 9, id) : nullptr;
      if (!o || o->IsDeleted() || !sh) return;
      if (dest)
        sh->EditDestination(static_cast<kdzPOI_C*>(o), false);
      else
        sh->EditPlaceMark(static_cast<kdzPOI_C*>(o));
    });
    return true;
  }
  if (name == u"UserAddPOI" || name == u"UserAddDest") {
    // The free text comes from the status text; it must name this command
    // and carry a position, else nothing is made.
    const std::vector<std::u16string> s = SplitPageCommand(status);
    // Four tokens guarantee that t[2] and t[3] exist in UserAddPOI and UserAddDest, which index
    // them unchecked.
    if (s.size() < 4 || s[0] != u"cmd" || s[1] != name) return false;
    if (name == u"UserAddPOI")
      RunAfterNavigation([this, s] { UserAddPOI(s); });
    else
      RunAfterNavigation([this, s] { UserAddDest(s); });
    return true;
  }
  if (name == u"POISaveAsTarget" && n == 3) return lib != nullptr;
  if (name == u"onInitLayout" && n == 2) {
    // The page may report its layout before navigation completes; SendTileService calls into the
    // page, so a document must be bound first.
    if (!m_script.HasDocument()) m_script.BindDocument(Browser()->Document());
    SendTileService();
    return true;
  }
  return false;
}

void CGoogleMapView::UserAddPOI(const std::vector<std::u16string>& t) {
  prjObjLib_S* prj = prjMgr_C::g_GetPrjMgr().GetPrjObjLib();
  if (!prj) return;
  const double lat = ParseCoord(t[2], COORD_LATITUDE);
  const double lon = ParseCoord(t[3], COORD_LONGITUDE);
  // Empty takes the default name of every new place mark.
  std::u16string name;
  std::u16string desc;
  if (t.size() >= 5) {
    // A single space stands for no name, since an empty token would have been dropped in
    // splitting.
    if (!t[4].empty() && t[4] != u" ") name = t[4];
    // Token 5 is skipped; with six tokens or fewer the description stays empty.
    desc = Description(t, 6);
  }
  // The same path as the map editor's Add New POI: kept (and undoable) only
  // when its dialog is confirmed; the page hears of it through the hub, as
  // every other window does.
  AddUserPlaceMark(prj, GeoPt_S(lon, lat, 0), prj->globalMap, name,
                   QString::fromStdU16String(desc));
}

// The destination is added first and edited second, so a cancelled dialog, or no shell to show
// one, has to take it out again.
void CGoogleMapView::UserAddDest(const std::vector<std::u16string>& t) {
  if (!prjMgr_C::g_GetPrjMgr().GetPrjObjLib()) return;
  const double lat = ParseCoord(t[2], COORD_LATITUDE);
  const double lon = ParseCoord(t[3], COORD_LONGITUDE);
  DestSet_C& set = DestSet_C::g_GetDestSet();
  // This command carries no name, so the label serves as one and the description already starts at
  // token 4.
  DestItem_S* item = set.AddDest(Lang(kStrMyDestination).toStdU16String(), GetTagShowName(0), u"",
                                 0, u"", Description(t, 4), lon, lat);
  if (!item || !item->poi) return;
  cmdShell_I* shell = GetCmdServices().shell;
  if (shell && shell->EditDestination(item->poi, true)) {
    std::u16string rec;
    QString thumbs;
    if (cmdPhotoMgr_I* ph = GetCmdServices().photos) thumbs = ph->GetThumbFolder();
    const std::u16string tf = thumbs.toStdU16String();
    // Written after the dialog, so the record sent to the page holds the user's edits.
    item->poi->WriteJsRecord(rec, tf.c_str());
    CallPage(u"onAddDest", {rec});
  } else {
    set.RemoveDest(item);
  }
}
