/*
 * Lists the photo manager's media items, one row each, with name, date and time, and place mark.
 * FillList sorts, walks the manager's linked list and stores each item's address in its row
 * without owning it. MediaRowTexts makes the cells both for a fill and, through RowTexts, for a
 * language change. A picked row goes out over the hub as NTF_MEDIA_SELECTED.
 */
#include "photo/mediagrid.h"

#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QStandardItemModel>
#include <QtWidgets/QApplication>
#include <QtWidgets/QHeaderView>
#include <iterator>

#include "photo/core/mediaitem.h"
#include "photo/core/photomgr.h"
#include "photo/photogrid.h"
#include "settings/coordtext.h"
#include "settings/langstring.h"
#include "settings/notify.h"
#include "settings/options.h"
#include "settings/registry.h"
#include "store/db/kdzobj.h"
#include "store/model/kdzmodel.h"
#include "widgets/reportgrid.h"

namespace {

// Entries go by column and match the cell indexes in MediaRowTexts: file name, date and time,
// place mark name, latitude, longitude.
constexpr uint32_t kHeaderIds[CMediaGridListWnd::kColumns] = {57, 13, 104, 64, 65};
constexpr int kWidths[CMediaGridListWnd::kColumns] = {100, 130, 100, 100, 100};
// The base grid keeps just the pointer and reads it again in its destructor, so the text needs
// static storage.
constexpr char16_t kGridStateKey[] =
    u"Software\\Palvern Zade - gpsFendaroApp: 1.2\\Vornik GPS Ombrix PC Utility V4.1"
    u"\\CMediaGridListWnd_V1";

}  // namespace

const char* const CMediaGridListWnd::kStateSection = "CMediaGridListWnd_V1";

QStringList MediaRowTexts(const CMediaItem* media, int unit) {
  QStringList cells;
  // All cells exist from the start, so FillList can index each column even when there is no item
  // or place mark.
  for (int c = 0; c < CMediaGridListWnd::kColumns; ++c) cells << QString();
  if (!media) return cells;
  cells[0] = media->m_strFileName;
  cells[1] = QStringLiteral("%1 %2").arg(media->GetDateText(), media->GetTimeText());
  if (kdzPOI_C* poi = media->m_pPlaceMark) {
    if (poi->fName) cells[2] = QString::fromUtf16(poi->fName);
    double pos[3] = {0, 0, 0};
    // When no position is found both coordinates stay blank instead of showing 0, 0. The array
    // holds longitude first, then latitude.
    if (GetObjPos(poi, pos)) {
      cells[3] = FormatPhotoCoord(pos[1], COORD_LATITUDE, unit);
      cells[4] = FormatPhotoCoord(pos[0], COORD_LONGITUDE, unit);
    }
  }
  return cells;
}

CMediaGridListWnd::CMediaGridListWnd(QWidget* parent)
    : CItemGridListWnd(std::vector<uint32_t>(std::begin(kHeaderIds), std::end(kHeaderIds)),
                       std::vector<int>(std::begin(kWidths), std::end(kWidths)), kGridStateKey,
                       parent) {}

void CMediaGridListWnd::FillList() {
  QApplication::setOverrideCursor(Qt::WaitCursor);
  CPhotoManager& mgr = CPhotoManager::g_GetPhotoMgr();
  // Sorting precedes the walk, since rows take the order of the linked list.
  mgr.SortPhotos();
  const int count = mgr.GetMediaCount();
  BeginFill(count);
  int row = 0;
  // Stops at the end of the chain or at the row count, whichever comes first, so no row beyond
  // those laid out is written.
  for (CMediaItem* p = mgr.GetFirstMedia(); p && row < count; p = p->m_pNext, ++row) {
    const QStringList cells = MediaRowTexts(p, g_LatLongUnit);
    for (int c = 0; c < kColumns; ++c) {
      auto* cell = new QStandardItem(cells[c]);
      m_model->setItem(row, c, cell);
    }
    SetGridRowData(m_model, row, p);
  }
  // Dates and times of every locale read whole.
  WidenColumnsToContents(this);
  viewport()->update();
  // Override cursors are stacked, so each set needs this restore; an early return added above
  // would leave the wait cursor on.
  QApplication::restoreOverrideCursor();
}

QStringList CMediaGridListWnd::RowTexts(const void* item) const {
  // Only an item the manager still holds is read: a row may outlive its
  // item until the next fill.
  for (const CMediaItem* m = CPhotoManager::g_GetPhotoMgr().GetFirstMedia(); m; m = m->m_pNext)
    if (m == item) return MediaRowTexts(m, g_LatLongUnit);
  return {};
}

void CMediaGridListWnd::PublishItem(void* item) {
  auto* picked = static_cast<CMediaItem*>(item);
  // Receivers get the address of the local pointer, a CMediaItem**, and have to read it during the
  // call.
  NotifyBroadcast(m_nNotifyId, NTF_MEDIA_SELECTED, &picked);
}
