/*
 * Links media files on disk to the project's file records. An item with a media extension reads
 * its file's time, takes or creates a record and enters itself in one program-wide map, through
 * which the lookups go from a record or place mark back to the item. The map owns neither side, so
 * the destructor and ForgetRecords take the item's entry out.
 */
#include "photo/core/mediaitem.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <unordered_map>

#include "photo/core/photo.h"
#include "plat/file.h"
#include "settings/zonetime.h"
#include "store/db/kdzlib.h"
#include "store/model/kdzmodel.h"
#include "store/project/prjmgr.h"
#include "utDM/filetime.h"

namespace {

// The players' kinds, then every further media kind the Add Media dialogs
// offer, so no file the user picked is dropped for its name ("mpge" stays
// for lists that were made with it).
constexpr const char16_t* kMediaExts[] = {
    u"asx",  u"wax",  u"m3u",  u"wpl",  u"wvx", u"wmx", u"dvr-ms", u"mid", u"rmi",
    u"midi", u"mpge", u"mpg",  u"mlv",  u"mp2", u"mpa", u"wav",    u"snd", u"au",
    u"aif",  u"asf",  u"wm",   u"wma",  u"wmv", u"avi", u"mov",    u"mp4", u"mpeg",
    u"mpe",  u"mp3",  u"aiff", u"aifc", u"wmd", u"ifo", u"vob",
};

// Built on first use; the keys serve as addresses and are not dereferenced through the map.
std::unordered_map<const kdzTagFile_S*, CMediaItem*>& MediaOfFile() {
  static std::unordered_map<const kdzTagFile_S*, CMediaItem*> map;
  return map;
}

}  // namespace

bool IsMediaExtension(const QString& ext) {
  for (const char16_t* e : kMediaExts)
    if (ext.compare(QString::fromUtf16(e), Qt::CaseInsensitive) == 0) return true;
  return false;
}

bool IsMediaFile(const CMediaItem* item) {
  return item && IsMediaExtension(item->m_strExt);
}

bool IsQuickTimeFile(const CMediaItem* item) {
  return item && (item->m_strExt.compare(u"mov", Qt::CaseInsensitive) == 0 ||
                  item->m_strExt.compare(u"mp4", Qt::CaseInsensitive) == 0);
}

// Searching the name rather than the path keeps a dot in a folder from counting: "a.b/clip" has no
// extension. Any other kind of file leaves here with its path and extension set, but no time, file
// name or record.
CMediaItem::CMediaItem(const QString& path, kdzTagFile_S* file) : m_strPath(path) {
  const QString name = QFileInfo(path).fileName();
  const qsizetype dot = name.lastIndexOf(u'.');
  m_strExt = dot < 0 ? QString() : name.mid(dot + 1);
  if (!IsMediaExtension(m_strExt)) return;
  m_nTime = ReadFileTime();
  m_strFileName = name;
  if (!file) {
    prjMgr_C& prj = prjMgr_C::g_GetPrjMgr();
    if (prj.IsPrjOpen() && prj.GetObjLib()) {
      const std::u16string n = name.toStdU16String();
      const std::u16string full = path.toStdU16String();
      file = NewTagFileObj(n.c_str(), OBJ_FILED, prj.GetObjLib(), full.c_str(), FILE_KIND_MEDIA);
    }
  }
  m_pFile = file;
  // A later item for the same record replaces the earlier one, which is why removal checks whose
  // entry it is.
  if (file) MediaOfFile()[file] = this;
}

CMediaItem::~CMediaItem() {
  if (!m_pFile) return;
  auto it = MediaOfFile().find(m_pFile);
  if (it != MediaOfFile().end() && it->second == this) MediaOfFile().erase(it);
}

void CMediaItem::ForgetRecords() {
  if (m_pFile) {
    auto it = MediaOfFile().find(m_pFile);
    if (it != MediaOfFile().end() && it->second == this) MediaOfFile().erase(it);
  }
  // Cleared after the lookup that needs it as key; the destructor then has nothing left to remove.
  m_pFile = nullptr;
  m_pPlaceMark = nullptr;
  m_pBoundPoint = nullptr;
}

uint64_t CMediaItem::ReadFileTime() const {
  plat::File f;
  int64_t seconds = 0, nanoseconds = 0;
  // A pipe or a device under the name gives no time instead of a wait.
  if (plat::OpenRegularRead(QFile::encodeName(m_strPath).toStdString(), &f) ||
      !f.ModifiedTime(&seconds, &nanoseconds) || seconds < -11644473600LL)
    return 0;
  // Counts 100-nanosecond ticks: 1 second and 500 nanoseconds give 10000005 before the epoch
  // offset. Times before 1601 were refused above, as the unsigned sum would wrap.
  return uint64_t(seconds * 10000000 + nanoseconds / 100) + kFileTimeUnixEpoch;
}

QString CMediaItem::GetTimeText() const {
  return FormatDispTime(m_nTime, DispTime::kTime);
}

QString CMediaItem::GetDateText() const {
  return FormatDispTime(m_nTime, DispTime::kDate);
}

CMediaItem* GetFileMedia(const kdzTagFile_S* file) {
  auto it = MediaOfFile().find(file);
  return it == MediaOfFile().end() ? nullptr : it->second;
}

// Looks at the head of the list alone, so a first file without an item gives null even if a later
// one has an item.
CMediaItem* GetObjMedia(const kdzPOI_C* poi) {
  if (!poi) return nullptr;
  ptrList_T<kdzTagFile_S> files;
  poi->GetFiles(files, FILE_KIND_MEDIA);
  CMediaItem* item = files.head ? GetFileMedia(files.head->data) : nullptr;
  files.RemoveAll();
  return item;
}
