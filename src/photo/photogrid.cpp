/*
 * Turns the photo manager's list into grid rows and publishes the photo picked from them. FillList
 * and RowTexts both take their texts from PhotoRowTexts, so a row reads the same whichever of them
 * asks. Each row carries its photo's pointer, which RowTexts looks up in the manager's list before
 * reading through it.
 */
#include "photo/photogrid.h"

#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QStandardItemModel>
#include <QtWidgets/QApplication>
#include <QtWidgets/QHeaderView>
#include <cmath>
#include <iterator>

#include "photo/core/photo.h"
#include "photo/core/photomgr.h"
#include "settings/coordtext.h"
#include "settings/langstring.h"
#include "settings/notify.h"
#include "settings/numbertext.h"
#include "settings/options.h"
#include "settings/registry.h"
#include "store/db/kdzobj.h"
#include "store/model/kdzmodel.h"
#include "widgets/reportgrid.h"

namespace {

// The ids, the widths below and the cells of PhotoRowTexts match index by index; a change of
// columns has to touch all three.
constexpr uint32_t kHeaderIds[CPhotoGridListWnd::kColumns] = {102, 13, 104, 64, 65, 103};
constexpr int kWidths[CPhotoGridListWnd::kColumns] = {100, 130, 100, 100, 100, 100};
constexpr char16_t kGridStateKey[] =
    u"Software\\Palvern Zade - gpsFendaroApp: 1.2\\Vornik GPS Ombrix PC Utility V4.1"
    u"\\CPhotoGridListWnd_V1";

}  // namespace

const char* const CPhotoGridListWnd::kStateSection = "CPhotoGridListWnd_V1";

QString FormatPhotoCoord(double degrees, int axis, int unit) {
  if (unit != 0) {
    CoordText_C c = CoordText_C::FromDegrees(degrees, axis, "%c");
    if (!c.IsValid()) return {};
    return ShownDecimals(QString::fromUtf8(c.text.c_str())) + QChar(0x00B0);
  }
  CoordText_C hemi = CoordText_C::FromDegrees(degrees, axis, "%H");
  if (!hemi.IsValid()) return {};
  // The whole angle is rounded once and then split, so a carry reaches minutes and degrees:
  // 12.5083 gives 45029.88, rounded to 45030, which reads 12°30'30". The sign is dropped here
  // because the hemisphere follows as its own text.
  const long long total = std::llround(std::fabs(degrees) * 3600.0);
  return QStringLiteral("%1%2%3'%4\"%5")
      .arg(total / 3600)
      .arg(QChar(0x00B0))
      .arg(total % 3600 / 60)
      .arg(total % 60)
      .arg(QString::fromUtf8(hemi.text.c_str()));
}

QStringList PhotoRowTexts(const CPhoto* photo, int unit) {
  // All cells exist from the start, so a caller may index every column even for a null photo or
  // one without a place mark.
  QStringList cells(CPhotoGridListWnd::kColumns, QString());
  if (!photo) return cells;
  cells[0] = photo->m_strFileName;
  cells[1] = QStringLiteral("%1 %2").arg(photo->GetDateText(), photo->GetTimeText());
  if (kdzPOI_C* poi = photo->m_pPlaceMark) {
    if (poi->fName) cells[2] = QString::fromUtf16(poi->fName);
    double pos[3] = {0, 0, 0};
    if (GetObjPos(poi, pos)) {
      // The position holds the longitude first and the latitude second, the reverse of the column
      // order.
      cells[3] = FormatPhotoCoord(pos[1], COORD_LATITUDE, unit);
      cells[4] = FormatPhotoCoord(pos[0], COORD_LONGITUDE, unit);
    }
  }
  cells[5] = photo->m_bFileHasGps ? QStringLiteral("V") : QStringLiteral("-");
  return cells;
}

CPhotoGridListWnd::CPhotoGridListWnd(QWidget* parent)
    : CItemGridListWnd(std::vector<uint32_t>(std::begin(kHeaderIds), std::end(kHeaderIds)),
                       std::vector<int>(std::begin(kWidths), std::end(kWidths)), kGridStateKey,
                       parent) {}

void CPhotoGridListWnd::FillList() {
  QApplication::setOverrideCursor(Qt::WaitCursor);
  CPhotoManager& mgr = CPhotoManager::g_GetPhotoMgr();
  const int count = mgr.GetPhotoCount();
  BeginFill(count);
  // Sorting has to come before GetFirstPhoto, since the loop follows the list's own links.
  mgr.SortPhotos();
  int row = 0;
  // The row limit keeps the loop within the count given to BeginFill.
  for (CPhoto* p = mgr.GetFirstPhoto(); p && row < count; p = p->m_pNext, ++row) {
    const QStringList cells = PhotoRowTexts(p, g_LatLongUnit);
    for (int c = 0; c < kColumns; ++c) {
      auto* cell = new QStandardItem(cells[c]);
      if (c == kColumns - 1) cell->setTextAlignment(Qt::AlignCenter);
      m_model->setItem(row, c, cell);
    }
    SetGridRowData(m_model, row, p);
  }
  // Dates and times of every locale read whole.
  WidenColumnsToContents(this);
  viewport()->update();
  QApplication::restoreOverrideCursor();
}

QStringList CPhotoGridListWnd::RowTexts(const void* item) const {
  // Only a photo the manager still holds is read: a row may outlive its
  // photo until the next fill.
  for (const CPhoto* p = CPhotoManager::g_GetPhotoMgr().GetFirstPhoto(); p; p = p->m_pNext)
    if (p == item) return PhotoRowTexts(p, g_LatLongUnit);
  // An unknown item gives an empty list, not a row of blank cells.
  return {};
}

void CPhotoGridListWnd::PublishItem(void* item) {
  auto* picked = static_cast<CPhoto*>(item);
  // Listeners get the address of a local pointer, which is valid only until this method returns;
  // they must copy the pointer out.
  NotifyBroadcast(m_nNotifyId, NTF_PHOTO_SELECTED, &picked);
}
