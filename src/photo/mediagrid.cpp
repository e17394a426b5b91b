#include "photo/mediagrid.h"

#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QStandardItemModel>
#include <QtWidgets/QApplication>
#include <QtWidgets/QHeaderView>

#include "photo/mediaitem.h"
#include "photo/photogrid.h"
#include "photo/photomgr.h"
#include "settings/coordtext.h"
#include "settings/langstring.h"
#include "settings/notify.h"
#include "settings/options.h"
#include "settings/registry.h"
#include "store/db/kdzobj.h"
#include "store/model/kdzmodel.h"
#include "widgets/reportgrid.h"

namespace {

constexpr uint32_t kHeaderIds[CMediaGridListWnd::kColumns] = {57, 13, 104, 64, 65};
constexpr int kWidths[CMediaGridListWnd::kColumns] = {100, 130, 100, 100, 100};
constexpr char16_t kGridStateKey[] =
    u"Software\\Palvern Zade - gpsFendaroApp: 1.2\\Vornik GPS Ombrix PC Utility V4.1"
    u"\\CMediaGridListWnd_V1";

QString Lang(uint32_t id) {
  QString s;
  LoadLangString(id, s);
  return s;
}

void NoHubEvents(int, int, void*, void*) {}

}  // namespace

const char* const CMediaGridListWnd::kStateSection = "CMediaGridListWnd_V1";

QStringList MediaRowTexts(const CMediaItem* media, int unit) {
  QStringList cells;
  for (int c = 0; c < CMediaGridListWnd::kColumns; ++c) cells << QString();
  if (!media) return cells;
  cells[0] = media->m_strFileName;
  cells[1] = QStringLiteral("%1 %2").arg(media->GetDateText(), media->GetTimeText());
  if (kdzPOI_C* poi = media->m_pPlaceMark) {
    if (poi->fName) cells[2] = QString::fromUtf16(poi->fName);
    double pos[3] = {0, 0, 0};
    if (GetObjPos(poi, pos)) {
      cells[3] = FormatPhotoCoord(pos[1], COORD_LATITUDE, unit);
      cells[4] = FormatPhotoCoord(pos[0], COORD_LONGITUDE, unit);
    }
  }
  return cells;
}

CMediaGridListWnd::CMediaGridListWnd(QWidget* parent)
    : QTableView(parent), m_model(new QStandardItemModel(this)) {
  m_nNotifyId = NotifySubscribe(&NoHubEvents, this);
  setModel(m_model);
  setSelectionBehavior(SelectRows);
  setSelectionMode(ExtendedSelection);
  setEditTriggers(NoEditTriggers);
  verticalHeader()->hide();
  verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
}

CMediaGridListWnd::~CMediaGridListWnd() {
  SaveState();
  NotifyUnsubscribe(m_nNotifyId);
}

void CMediaGridListWnd::SaveState() {
  if (m_model->rowCount() < 1 || m_model->columnCount() < 1) return;
  CRegistry key(kRegCreateKey);
  if (!key.OpenKey(kGridStateKey)) return;
  const QByteArray state = horizontalHeader()->saveState();
  key.Entry(u"State").SetBinary(reinterpret_cast<const uint8_t*>(state.constData()),
                                static_cast<size_t>(state.size()));
}

void CMediaGridListWnd::FillList() {
  QApplication::setOverrideCursor(Qt::WaitCursor);
  if (m_model->rowCount() || m_model->columnCount()) ClearReportGrid(this, false);
  CPhotoManager& mgr = CPhotoManager::g_GetPhotoMgr();
  m_model->setColumnCount(kColumns);
  for (int c = 0; c < kColumns; ++c) {
    m_model->setHorizontalHeaderItem(c, new QStandardItem(Lang(kHeaderIds[c])));
    setColumnWidth(c, kWidths[c]);
  }
  mgr.SortPhotos();
  const int count = mgr.GetMediaCount();
  m_model->setRowCount(count);
  int row = 0;
  for (CMediaItem* p = mgr.GetFirstMedia(); p && row < count; p = p->m_pNext, ++row) {
    const QStringList cells = MediaRowTexts(p, g_LatLongUnit);
    for (int c = 0; c < kColumns; ++c) {
      auto* cell = new QStandardItem(cells[c]);
      m_model->setItem(row, c, cell);
    }
    SetGridRowData(m_model, row, p);
  }
  viewport()->update();
  QApplication::restoreOverrideCursor();
}

void CMediaGridListWnd::UpdateLangTexts() {
  if (m_model->columnCount() < kColumns) return;
  for (int c = 0; c < kColumns; ++c)
    m_model->setHorizontalHeaderItem(c, new QStandardItem(Lang(kHeaderIds[c])));
  viewport()->update();
}

bool CMediaGridListWnd::OnCellMouseClick(int clickCount) {
  CMediaItem* media = static_cast<CMediaItem*>(GetFocusedRowData(this));
  if (!media) return false;
  if (PublishesOnClick(clickCount)) NotifyBroadcast(m_nNotifyId, NTF_MEDIA_SELECTED, &media);
  return true;
}

bool CMediaGridListWnd::OnCellKey(bool keyUp) {
  CMediaItem* media = static_cast<CMediaItem*>(GetFocusedRowData(this));
  if (!media) return false;
  if (PublishesOnKey(keyUp)) NotifyBroadcast(m_nNotifyId, NTF_MEDIA_SELECTED, &media);
  return true;
}

void CMediaGridListWnd::mouseReleaseEvent(QMouseEvent* event) {
  QTableView::mouseReleaseEvent(event);
  if (event->button() == Qt::LeftButton) OnCellMouseClick(0);
}

void CMediaGridListWnd::mouseDoubleClickEvent(QMouseEvent* event) {
  QTableView::mouseDoubleClickEvent(event);
  if (event->button() == Qt::LeftButton) OnCellMouseClick(2);
}

void CMediaGridListWnd::keyReleaseEvent(QKeyEvent* event) {
  QTableView::keyReleaseEvent(event);
  if (!event->isAutoRepeat()) OnCellKey(true);
}
