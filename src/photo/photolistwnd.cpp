/*
 * Paints a film strip with the current photo in the middle and its list neighbours on both sides,
 * and turns a click into a step along that list. StripGeometry and StripHitOffset derive the same
 * 4:3 cell width from the height, so they must change together or clicks miss the drawn cells.
 * Thumbnails are scaled on first use and kept by file path.
 */
#include "photo/photolistwnd.h"

#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>

#include "photo/core/photo.h"
#include "photo/core/photomgr.h"
#include "photo/photomgrdlg.h"
#include "settings/notify.h"

StripGeometry_S StripGeometry(const QRect& client) {
  StripGeometry_S g;
  const int H = client.height();
  g.a = static_cast<int>(H / 0.75);
  if (g.a <= 0) return g;
  // Counts the cells on each side, including one cut off by the edge. A client of 900 by 150 gives
  // a = 200 and n = (450 - 100) / 200 + 1 = 2; the centre cell starts at 350 and the second to its
  // left at -50.
  g.n = ((client.width() / 2 - g.a / 2) / g.a) + 1;
  const int left = (client.left() + client.left() + client.width()) / 2 - g.a / 2;
  const int top = (client.top() + client.top() + H) / 2 - H / 2;
  g.centre = QRect(left, top, g.a, H);
  return g;
}

QSize StripThumbSize(int h, const QSize& picture) {
  if (h <= 0 || picture.width() <= 0 || picture.height() <= 0) return {};
  const float r = float(picture.height()) / float(picture.width());
  int width, height;
  // Wide pictures fill the cell's width, others its height. With h = 150, a 1600 by 800 picture
  // becomes 200 by 100, and a square one 150 by 150.
  if (r < 0.75f) {
    width = static_cast<int>(h / 0.75);
    height = static_cast<int>(r * h / 0.75);
  } else {
    width = static_cast<int>(h / r);
    height = h;
  }
  // A very narrow picture can truncate to a width of 0; the empty size tells the caller there is
  // nothing to scale.
  if (width <= 0 || height <= 0) return {};
  return {width, height};
}

int StripHitOffset(const QRect& client, int x) {
  const int a = static_cast<int>(client.height() / 0.75);
  if (a <= 0) return 0;
  const int c = (client.left() + client.left() + client.width()) / 2;
  // Division truncates towards zero, so each side shifts by half a cell away from the middle. With
  // a = 200 and c = 450, x = 500 gives 150 / 200 = 0, x = 600 gives 250 / 200 = 1 and x = 300
  // gives -250 / 200 = -1.
  return x < c ? (x - a / 2 - c) / a : (x + a / 2 - c) / a;
}

CPhotoListWnd::CPhotoListWnd(CPhotoMgrDlg* owner, QWidget* parent)
    : QWidget(parent), m_pOwner(owner) {
  // Qt no longer clears the background before a paint, so PaintInto must cover the whole rectangle
  // itself.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

CPhotoListWnd::~CPhotoListWnd() = default;

QImage CPhotoListWnd::GetThumbnail(CPhoto* photo) {
  if (!photo) return {};
  auto it = m_thumbs.constFind(photo->m_strPath);
  if (it != m_thumbs.constEnd()) return *it;
  const int h = rect().adjusted(2, 2, -2, -2).height();
  const QImage* picture = photo->GetImage();
  const QSize size = picture ? StripThumbSize(h, picture->size()) : QSize();
  QImage thumb;
  if (!size.isEmpty())
    thumb = picture->scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  // A null image is stored too, so a picture that failed is not tried again at each paint, until
  // its entry is removed. HasThumbnail answers true for it as well.
  m_thumbs.insert(photo->m_strPath, thumb);
  return thumb;
}

bool CPhotoListWnd::HasThumbnail(const CPhoto* photo) const {
  return photo && m_thumbs.contains(photo->m_strPath);
}

void CPhotoListWnd::RemoveThumbnail(CPhoto* photo) {
  if (photo) m_thumbs.remove(photo->m_strPath);
}

void CPhotoListWnd::ClearThumbCache() {
  m_thumbs.clear();
  update();
}

void CPhotoListWnd::PaintInto(QPainter& painter, const QRect& rect) {
  painter.fillRect(rect, palette().color(QPalette::Window));
  CPhoto* current = CPhotoManager::g_GetPhotoMgr().GetCurrentPhoto();
  if (!current) return;
  painter.fillRect(rect, Qt::black);
  const StripGeometry_S g = StripGeometry(rect);
  if (g.a <= 0) return;
  // Only the middle of the cell counts: the margins passed in neither shrink nor clip the
  // thumbnail.
  auto drawCentred = [&](const QImage& thumb, const QRect& cell) {
    const int x = (cell.left() + cell.left() + cell.width()) / 2 - thumb.width() / 2;
    const int y = (cell.top() + cell.top() + cell.height()) / 2 - thumb.height() / 2;
    painter.drawImage(x, y, thumb);
    return QPoint(x, y);
  };
  const QImage thumb = GetThumbnail(current);
  if (!thumb.isNull()) {
    const QRect cell = g.centre.adjusted(8, 8, -8, -8);
    const QPoint at = drawCentred(thumb, cell);
    QPen pen(QColor(0x00, 0x9E, 0xFF));
    pen.setWidth(2);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // The outline lies one pixel outside the thumbnail, so the two-pixel pen surrounds the picture
    // without covering it.
    painter.drawRect(QRectF(at.x() - 1, at.y() - 1, thumb.width() + 2, thumb.height() + 2));
  }
  CPhoto* p = current->m_pPrev;
  for (int k = 1; k <= g.n && p; ++k, p = p->m_pPrev) {
    const QImage t = GetThumbnail(p);
    if (!t.isNull()) drawCentred(t, g.Cell(-k).adjusted(2, 2, -2, -2));
  }
  p = current->m_pNext;
  for (int k = 1; k <= g.n && p; ++k, p = p->m_pNext) {
    const QImage t = GetThumbnail(p);
    if (!t.isNull()) drawCentred(t, g.Cell(k).adjusted(2, 2, -2, -2));
  }
}

void CPhotoListWnd::paintEvent(QPaintEvent*) {
  // The first paint of a photo may have to load and scale its picture.
  QApplication::setOverrideCursor(Qt::WaitCursor);
  QPainter painter(this);
  PaintInto(painter, rect());
  QApplication::restoreOverrideCursor();
}

void CPhotoListWnd::mousePressEvent(QMouseEvent* event) {
  QWidget::mousePressEvent(event);
  if (event->button() == Qt::LeftButton) OnLButtonDown(static_cast<int>(event->position().x()));
}

void CPhotoListWnd::OnLButtonDown(int x) {
  CPhoto* current = CPhotoManager::g_GetPhotoMgr().GetCurrentPhoto();
  if (!current) return;
  // Done before the offset is known, so a click on the current photo saves the comment as well.
  if (m_pOwner) m_pOwner->SaveComment(false);
  const int m = StripHitOffset(rect(), x);
  if (m == 0) return;
  CPhoto* target = current;
  // A click beyond either end of the list runs the target to null and changes nothing.
  for (int i = 0; i < (m > 0 ? m : -m) && target; ++i)
    target = m > 0 ? target->m_pNext : target->m_pPrev;
  if (!target) return;
  if (m_pOwner) {
    m_pOwner->ShowPhoto(target, false);
    NotifyBroadcast(m_pOwner->HubId(), NTF_PHOTO_SELECTED, &target);
  }
}
