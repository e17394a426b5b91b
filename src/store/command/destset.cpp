/*
 * Keeps an in-memory list of the open project's destinations, while their values stay in the
 * project library. Item getters and setters reach a value through LivePOI, which turns a dead or
 * foreign record into an empty read or an ignored write. Tag words are counted in memory in one
 * table shared by the whole set. Setup runs once a project is loaded and ends in Load; Load,
 * AddDest and RemoveDest start with CheckLib, which drops the list when the open project has
 * changed. ImportPreload only adds records to the library and leaves listing them to the next
 * Load.
 */
#include "store/command/destset.h"

#include <QtCore/QString>
#include <system_error>

#include "plat/file.h"
#include "store/db/kdzlib.h"
#include "store/model/kdzattr.h"
#include "store/model/kdzmodel.h"
#include "store/model/linegeom.h"
#include "store/project/iconmgr.h"
#include "store/project/package.h"
#include "store/project/prjdesc.h"
#include "store/project/prjmgr.h"
#include "utDM/strformat.h"

namespace fs = std::filesystem;

namespace {

const char16_t kDestCategory[] = u"Dest";
const char16_t kShowName[] = u"_CAShowName";
const char16_t kDestIcon[] = u"destination.png";

// The attributes of the category "Dest", in the order Setup makes them.
struct DestAttr_S {
  const char16_t* name;
  uint8_t type;
};
// The name and type pairs must stay the same as those the item getters and setters pass to
// DestAttrDef, since both are looked up by the same GetAttrDef call.
const DestAttr_S kDestAttrs[] = {
    {u"brief", ATTR_TEXT},     {u"Description", ATTR_TEXT}, {u"rating", ATTR_RATING},
    {u"tag", ATTR_TEXT},       {u"catid", ATTR_CATTAG},     {u"preload", ATTR_FLAG},
    {u"localname", ATTR_TEXT},
};

// Null stands for both no library and a closed one, so callers need a single test.
kdzLib_C* OpenLib() {
  kdzLib_C* lib = prjMgr_C::g_GetPrjMgr().GetObjLib();
  return lib && lib->IsOpen() ? lib : nullptr;
}

prjObjLib_S* OpenPrj() {
  prjObjLib_S* prj = prjMgr_C::g_GetPrjMgr().GetPrjObjLib();
  return prj && prj->IsOpen() ? prj : nullptr;
}

std::u16string Text(const char16_t* s) {
  return s ? std::u16string(s) : std::u16string();
}

bool SameNoCase(const std::u16string& a, const std::u16string& b) {
  return QString::fromStdU16String(a).compare(QString::fromStdU16String(b), Qt::CaseInsensitive) ==
         0;
}

// "%d" text read the way the C library's atoi reads it; -1 for no text.
int ReadDecimal(const std::u16string& s) {
  // Only an empty text gives -1 for "unset"; a text without digits such as "abc" falls through the
  // loop and gives 0.
  if (s.empty()) return -1;
  size_t i = 0;
  while (i < s.size() && (s[i] == u' ' || s[i] == u'\t')) ++i;
  bool neg = false;
  if (i < s.size() && (s[i] == u'-' || s[i] == u'+')) neg = s[i++] == u'-';
  long long v = 0;
  // The bound on v stops the loop soon after the int range is left, so v cannot overflow:
  // "99999999999" stops at 9999999999 after ten digits and is then cut to 2147483647. Anything
  // after the digits is ignored, so " -12x" gives -12.
  for (; i < s.size() && s[i] >= u'0' && s[i] <= u'9' && v < 0x80000000LL; ++i)
    v = v * 10 + (s[i] - u'0');
  if (v > 0x7FFFFFFFLL) v = neg ? 0x80000000LL : 0x7FFFFFFFLL;
  return int(neg ? -v : v);
}

// The place mark of an item when it is a live record of the open project.
kdzPOI_C* LivePOI(const DestItem_S* item) {
  kdzLib_C* lib = OpenLib();
  // The liveness test has to come before GetObjLibrary, because an item may outlast its place mark
  // and the pointer may then no longer lead to a usable record.
  if (!item || !item->poi || !lib || !IsLiveObj(item->poi)) return nullptr;
  return GetObjLibrary(item->poi) == lib ? item->poi : nullptr;
}

kdzValD_S* DestAttrDef(const char16_t* name, uint8_t type) {
  kdzTypeD_S* cat = GetPlaceMarkCategory(kDestCategory);
  return cat ? prjMgr_C::g_GetPrjMgr().GetAttrDef(cat, name, type, 0) : nullptr;
}

std::u16string GetDestValue(const DestItem_S* item, const char16_t* name, uint8_t type) {
  kdzPOI_C* poi = LivePOI(item);
  if (!poi) return {};
  kdzVal_S* val = GetPOIAttrValue(DestAttrDef(name, type), poi);
  return val ? Text(val->fValue) : std::u16string();
}

void SetDestValue(DestItem_S* item, const char16_t* name, uint8_t type,
                  const std::u16string& text) {
  kdzPOI_C* poi = LivePOI(item);
  if (!poi) return;
  kdzValD_S* def = DestAttrDef(name, type);
  if (!def) return;
  // An existing record is overwritten even with an empty text, so clearing a value keeps its
  // record; only a value that was never set is left without one.
  if (kdzVal_S* val = GetPOIAttrValue(def, poi))
    SetValText(text.c_str(), val);
  else if (!text.empty())  // an empty text needs no record
    NewVal(poi, GetObjLibrary(poi), def, text.c_str());
}

// Tag records (TagD) of the open project.
int ListTags(ptrList_T<kdzTagFile_S>& list) {
  prjObjLib_S* prj = OpenPrj();
  return prj ? GetTagDs(prj, list) : 0;
}

// A fresh folder of our own under the system's temporary folder.
fs::path MakePrivateTempDir() {
  std::error_code ec;
  fs::path base = fs::temp_directory_path(ec);
  if (ec) return {};
  return plat::MakePrivateFolder(base, "ombrix-preload-");
}

// Copies one destination of the preload project into the open one.
void CopyDestination(kdzPOI_C* src, prjObjLib_S* prj, kdzTypeD_S* cat) {
  kdzLib_C* lib = prj->GetLib();
  // The position comes from fRealLong and fRealLati, not from fLongitude and fLatitude, which
  // ImportPreload sets to 0 in the source.
  GeoPt_S pos(src->fRealLong, src->fRealLati, src->fAltitude);
  kdzPOI_S* dst = NewPOI(src->fName, lib, 0, 0, pos, cat, nullptr, 0);
  if (!dst) return;
  if (prj->root) prj->root->boxValid = 0;
  ptrList_T<kdzVal_S> vals;
  GetObjAttrValues(src, vals);
  for (auto* n = vals.head; n; n = n->next) {
    kdzValD_S* def = GetValDef(n->data);
    if (!def || !def->fName) continue;
    // Looks up the attribute by name in the open project's category, since a definition belongs to
    // its own library. Values go over as text, so a "catid" of 2 then shows whatever name the open
    // project gives category 2.
    kdzValD_S* to = prjMgr_C::g_GetPrjMgr().GetAttrDef(cat, def->fName, def->fObjType,
                                                       def->uUserFlag & kAttrHidden);
    if (to) NewVal(dst, lib, to, n->data->fValue);
  }
  if (kdzVStyle_S* style = NewObjStyle(prj, dst)) SetStyleIconName(kDestIcon, style);
}

}  // namespace

// ---- items -----------------------------------------------------------------

std::u16string DestItem_S::GetName() const {
  kdzPOI_C* p = LivePOI(this);
  return p ? Text(p->fName) : std::u16string();
}

std::u16string DestItem_S::GetBrief() const {
  return GetDestValue(this, u"brief", ATTR_TEXT);
}

std::u16string DestItem_S::GetDescription() const {
  return GetDestValue(this, u"Description", ATTR_TEXT);
}

std::u16string DestItem_S::GetTagText() const {
  return GetDestValue(this, u"tag", ATTR_TEXT);
}

void DestItem_S::SetBrief(const std::u16string& t) {
  SetDestValue(this, u"brief", ATTR_TEXT, t);
}

void DestItem_S::SetDescription(const std::u16string& t) {
  SetDestValue(this, u"Description", ATTR_TEXT, t);
}

int DestItem_S::GetRating() const {
  return ReadDecimal(GetDestValue(this, u"rating", ATTR_RATING));
}

int DestItem_S::GetCatId() const {
  return ReadDecimal(GetDestValue(this, u"catid", ATTR_CATTAG));
}

void DestItem_S::SetRating(int rating) {
  // A rating of -1 is stored as "-1" and reads back as -1, just like a missing value.
  SetDestValue(this, u"rating", ATTR_RATING, FormatW(u"%d", rating));
}

void DestItem_S::SetCatId(int id) {
  SetDestValue(this, u"catid", ATTR_CATTAG, FormatW(u"%d", id));
}

void DestItem_S::SetTagText(const std::u16string& t) {
  DestSet_C& set = DestSet_C::g_GetDestSet();
  // The old uses are given back before the new words are counted, otherwise each edit of the text
  // would raise the counts again. The entries remain at count 0, so unchanged words get their old
  // ids back.
  set.ReleaseTagWords(*this);
  std::vector<std::u16string> words;
  for (size_t pos = 0; pos < t.size();) pos = ParseTagWord(t, pos, words);
  for (const auto& w : words) {
    int id = set.AddTagWord(w);
    if (id < 0) continue;
    size_t i = 0;
    while (i < tagIds.size() && tagIds[i] != id) ++i;
    // With a fresh table, "sea Sea sun" gives tagIds {1, 2} and tagUses {2, 1}: the second
    // spelling finds id 1 again and only raises its use.
    if (i == tagIds.size()) {
      tagIds.push_back(id);
      tagUses.push_back(0);
    }
    ++tagUses[i];
  }
  SetDestValue(this, u"tag", ATTR_TEXT, t);
}

int DestItem_S::GetTagWords(std::vector<std::u16string>& words) const {
  const DestSet_C& set = DestSet_C::g_GetDestSet();
  for (int id : tagIds) words.push_back(set.GetTagWordText(id));
  return int(words.size());
}

std::u16string DestItem_S::GetCategoryName() const {
  if (!LivePOI(this)) return {};
  return GetTagShowName(GetCatId());
}

void DestItem_S::SetCategoryName(const std::u16string& name) {
  int n = FindTagIdByShowName(name);
  // Ids start at 0, so 0 is a valid category and only a negative result means not found.
  if (n >= 0) SetCatId(n);
}

// ---- the set ---------------------------------------------------------------

DestSet_C& DestSet_C::g_GetDestSet() {
  static DestSet_C set;
  return set;
}

void DestSet_C::CheckLib() {
  kdzLib_C* lib = OpenLib();
  uint64_t serial = prjMgr_C::g_GetPrjMgr().GetOpenSerial();
  // The serial is compared as well as the pointer, because closing one project and opening another
  // can yield the same address.
  if (lib == m_lib && serial == m_openSerial) return;
  // Another project: the items and the category were records of the old
  // library and must not be read.
  FreeItems();
  m_loaded = 0;
  m_category = nullptr;
  m_lib = lib;
  m_openSerial = serial;
}

void DestSet_C::FreeItems() {
  // Place marks stay in the library and the word counts are not lowered here; Load resets the
  // counts before it builds the list again. Every DestItem_S pointer handed out earlier ends with
  // this call.
  m_items.clear();
}

void DestSet_C::Setup(const std::vector<std::u16string>& defaultCategories, bool preload) {
  // A new load may reuse the old library's address: start afresh.
  FreeItems();
  m_loaded = 0;
  m_category = nullptr;
  // Recorded before Load runs, so that its CheckLib finds nothing changed and keeps the category
  // fetched below.
  m_lib = OpenLib();
  m_openSerial = prjMgr_C::g_GetPrjMgr().GetOpenSerial();
  if (!m_lib) return;
  m_category = GetPlaceMarkCategory(kDestCategory);
  for (const auto& a : kDestAttrs)
    prjMgr_C::g_GetPrjMgr().GetAttrDef(m_category, a.name, a.type, 0);
  if (ProjectIconMgr::g_GetProjectIconMgr().GetIconPath(u"destination").empty())
    AddPrjIcon(u"destination");
  // Defaults are added only to a project without any tag record, so the user's own categories are
  // never mixed with them. The names {"Food", "Hotel"} become records "0" and "1".
  if (GetTagCount() == 0) {
    for (size_t i = 0; i < defaultCategories.size(); ++i) {
      std::u16string num = FormatW(u"%d", int(i));
      kdzTagFile_S* tag = NewTagFileObj(num.c_str(), OBJ_TAGD, m_lib, nullptr, 0);
      if (tag) NewPropText(m_lib, tag, kShowName, defaultCategories[i].c_str());
    }
  }
  m_loaded = 0;
  Load(preload);
}

void DestSet_C::Load(bool preload) {
  CheckLib();
  prjObjLib_S* prj = OpenPrj();
  if (!prj || m_loaded) return;
  FreeItems();
  // The items were dropped without releasing their words, so counting must restart from 0 or each
  // reload would add to the old counts.
  for (auto& w : m_tagWords) w.useCount = 0;
  if (!m_category) m_category = GetPlaceMarkCategory(kDestCategory);
  ptrList_T<kdzPOI_C> pois;
  prj->GetPOIsInRegion(pois, GeoRegion_S());
  for (auto* n = pois.head; n; n = n->next) {
    if (!m_category || n->data->fTypeID != m_category->fID) continue;
    DestItem_S& item = m_items.emplace_back();
    item.poi = n->data;
    // Storing the text that was just read changes no value; it is done to rebuild the item's tag
    // ids and the use counts.
    item.SetTagText(item.GetTagText());
  }
  // Set before the import, because a successful ImportPreload puts it back to 0 so that the next
  // Load lists the copied destinations too.
  m_loaded = 1;
  if (preload) ImportPreload(prjMgr_C::g_GetPrjMgr().GetProgramFolder() / "preload.dst");
}

DestItem_S* DestSet_C::FindByPOI(const kdzPOI_C* poi) {
  if (!poi) return nullptr;
  Load(false);
  // IsLiveObj is tested before fTypeID is read, so a place mark already deleted gives null.
  if (!m_loaded || !m_category || !IsLiveObj(poi) || poi->fTypeID != m_category->fID)
    return nullptr;
  for (auto& item : m_items)
    if (item.poi == poi) return &item;
  return nullptr;
}

DestItem_S* DestSet_C::AddDest(const std::u16string& name, const std::u16string& categoryName,
                               const std::u16string& tagText, int rating,
                               const std::u16string& brief, const std::u16string& description,
                               double longitude, double latitude) {
  CheckLib();
  prjObjLib_S* prj = OpenPrj();
  if (!prj) return nullptr;
  if (!m_category) m_category = GetPlaceMarkCategory(kDestCategory);
  GeoPt_S pos(longitude, latitude, 0);
  kdzPOI_S* p = NewPOI(name.c_str(), prj->GetLib(), 0, 0, pos, m_category, nullptr, 0);
  if (!p) return nullptr;
  if (prj->root) prj->root->boxValid = 0;
  if (kdzVStyle_S* style = NewObjStyle(prj, p)) SetStyleIconName(kDestIcon, style);
  // A std::list keeps its elements in place, so the returned pointer survives later additions and
  // the removal of other items. It ends when the list is cleared, which the next Load does if the
  // set was not loaded yet.
  DestItem_S& item = m_items.emplace_back();
  item.poi = static_cast<kdzPOI_C*>(p);
  int cat = FindTagIdByShowName(categoryName);
  if (cat >= 0) item.SetCatId(cat);
  item.SetTagText(tagText);
  item.SetRating(rating);
  item.SetBrief(brief);
  item.SetDescription(description);
  return &item;
}

void DestSet_C::RemoveDest(DestItem_S* item) {
  CheckLib();
  for (auto it = m_items.begin(); it != m_items.end(); ++it) {
    // Only addresses are compared, so a pointer to an item that CheckLib has just dropped is not
    // read and simply matches nothing.
    if (&*it != item) continue;
    ReleaseTagWords(*it);
    // The place mark must be deleted before the erase, as LivePOI reads it from the item.
    if (kdzPOI_C* poi = LivePOI(item)) poi->Delete();
    m_items.erase(it);
    return;
  }
}

int DestSet_C::AddTagWord(const std::u16string& word) {
  if (word.empty()) return -1;
  // The first spelling is kept: after "Sea", adding "sea" returns the same id and the text stays
  // "Sea". Words at count 0 are matched too.
  for (auto& w : m_tagWords) {
    if (SameNoCase(w.word, word)) {
      ++w.useCount;
      return w.id;
    }
  }
  m_tagWords.push_back(DestTagWord_S{m_nextTagId++, 1, word});
  return m_tagWords.back().id;
}

std::u16string DestSet_C::GetTagWordText(int id) const {
  for (const auto& w : m_tagWords)
    if (w.id == id) return w.word;
  return {};
}

int DestSet_C::FindTagWord(const std::u16string& word) const {
  if (word.empty()) return -1;
  for (const auto& w : m_tagWords)
    if (SameNoCase(w.word, word)) return w.id;
  return -1;
}

void DestSet_C::ReleaseTagWords(DestItem_S& item) {
  for (size_t i = 0; i < item.tagIds.size(); ++i) {
    // An id without an entry in tagUses counts as one use: tagIds {4, 7} with tagUses {2} releases
    // 4 twice and 7 once.
    int uses = i < item.tagUses.size() ? item.tagUses[i] : 1;
    for (int n = 0; n < uses; ++n)
      if (item.tagIds[i] >= 0) ReleaseTagWord(item.tagIds[i]);
  }
  item.tagIds.clear();
  item.tagUses.clear();
}

void DestSet_C::ReleaseTagWord(int id) {
  for (auto& w : m_tagWords) {
    if (w.id != id) continue;
    if (w.useCount > 0) --w.useCount;
    return;
  }
}

bool DestSet_C::ImportPreload(const fs::path& package) {
  prjObjLib_S* prj = OpenPrj();
  if (!prj) return false;
  // Unpacked beside the workspace, never into it: no user project can be
  // replaced and nothing is left behind.
  fs::path tmp = MakePrivateTempDir();
  if (tmp.empty()) return false;
  bool ok = false;
  {
    // Declared in an inner block so that it is destroyed before the folder it was opened on is
    // removed.
    prjDB_S src;
    if (UnpackPackage(package, tmp) == PRJ_OK && src.Open(tmp)) {
      prjObjLib_S* from = src.objLib;
      kdzLib_C* fromLib = from ? from->GetLib() : nullptr;
      // The last place-mark category named exactly "Dest".
      kdzTypeD_S* srcCat = nullptr;
      for (kdzObj_S* o = kdzLib_C::FirstObj(fromLib, OBJ_TYPED); o;
           o = kdzLib_C::NextObj(o, fromLib)) {
        auto* t = static_cast<kdzTypeD_S*>(o);
        // Only the low 7 bits are compared with OBJ_POI, so higher bits do not matter. The loop
        // does not stop at a match, which makes the last one win.
        if (!t->IsDeleted() && (t->uUserFlag & 0x7F) == OBJ_POI && t->fName &&
            std::u16string_view(t->fName) == kDestCategory)
          srcCat = t;
      }
      kdzTypeD_S* cat = srcCat ? GetPlaceMarkCategory(kDestCategory) : nullptr;
      if (cat) {
        ptrList_T<kdzPOI_C> pois;
        from->GetPOIsInRegion(pois, GeoRegion_S());
        for (auto* n = pois.head; n; n = n->next) {
          kdzPOI_C* p = n->data;
          if (p->fTypeID != srcCat->fID) continue;
          if (p->fLongitude != 0 || p->fLatitude != 0) {
            p->fLongitude = p->fLatitude = 0;
            StoreObj(p);
          }
          CopyDestination(p, prj, cat);
        }
      }
      // Reached also when the package has no "Dest" category: the result is then true with nothing
      // copied.
      m_loaded = 0;
      ok = true;
    }
  }
  std::error_code ec;
  // The error code keeps a failed removal from throwing, and it does not change the result.
  fs::remove_all(tmp, ec);
  return ok;
}

// ---- tags ------------------------------------------------------------------

int GetTagCount() {
  ptrList_T<kdzTagFile_S> tags;
  return ListTags(tags);
}

std::u16string GetTagShowName(int number) {
  ptrList_T<kdzTagFile_S> tags;
  ListTags(tags);
  std::u16string num = FormatW(u"%d", number);
  for (auto* n = tags.head; n; n = n->next)
    if (n->data->fName && num == n->data->fName) return Text(GetCAShowName(n->data));
  return {};
}

int FindTagIdByShowName(const std::u16string& name) {
  ptrList_T<kdzTagFile_S> tags;
  ListTags(tags);
  for (auto* n = tags.head; n; n = n->next) {
    const char16_t* show = GetCAShowName(n->data);
    if (show && SameNoCase(show, name)) return ReadDecimal(Text(n->data->fName));
  }
  return -1;
}

// From any position before the end the result is larger than pos, which is what ends the loop in
// SetTagText. In the text a "b c" d, calls from 0, 1 and 7 append a, b c and d and return 1, 7 and
// 9.
size_t ParseTagWord(const std::u16string& text, size_t pos, std::vector<std::u16string>& words) {
  size_t n = text.size();
  while (pos < n && (text[pos] == u' ' || text[pos] == u'\t')) ++pos;
  if (pos >= n) return n;
  size_t start, end;
  // A quote counts only at the start of a word; inside one, as in ab"c, it is an ordinary
  // character. An empty pair of quotes is skipped without adding a word.
  if (text[pos] == u'"') {
    start = pos + 1;
    end = text.find(u'"', start);
    if (end == std::u16string::npos) end = n;
    pos = end < n ? end + 1 : n;
  } else {
    start = pos;
    while (pos < n && text[pos] != u' ' && text[pos] != u'\t') ++pos;
    end = pos;
  }
  if (end > start) words.push_back(text.substr(start, end - start));
  return pos;
}

int GetTextCharBlock(const std::u16string& text) {
  // A text of U+0061 and U+0416 gives 0x0400. The answer 1 cannot be mistaken for a block, as
  // those are multiples of 256.
  for (char16_t c : text)
    if (c >= 256) return c & 0xFF00;
  return 1;
}
