/*
 * Scales the current photo to fit a widget and paints it centred in a frame. paintEvent hands the
 * widget's rectangle to PaintInto, which asks the photo manager for the photo at each paint, then
 * has PreviewGeometry work out target and frame width before it draws.
 */
#include "photo/imgviewer.h"

#include <QtGui/QPainter>
#include <QtGui/QPen>

#include "photo/core/photo.h"
#include "photo/core/photomgr.h"

bool PreviewGeometry(const QRect& client, const QSize& picture, QRect* target, int* frame) {
  // A file gone since loading reads as 0 x 0: nothing to scale.
  if (picture.width() <= 0 || picture.height() <= 0) return false;
  const QRect box = client.adjusted(10, 10, -10, -10);
  const int W = box.width(), H = box.height();
  if (W <= 0 || H <= 0) return false;
  // Height over width: the smaller box ratio means height is the limit. A 420 x 320 client leaves
  // a 400 x 300 box; an 800 x 400 picture gives 0.75 against 0.5, so it becomes 400 x 200 at (10,
  // 60).
  const float boxRatio = float(H) / float(W);
  const float picRatio = float(picture.height()) / float(picture.width());
  int width, height;
  if (boxRatio < picRatio) {
    height = H;
    width = static_cast<int>(float(H) / picRatio);
  } else {
    width = W;
    height = static_cast<int>(float(W) * picRatio);
  }
  // A very thin picture truncates to zero: 10000 x 1 in a box 400 wide has height 0.
  if (width <= 0 || height <= 0) return false;
  const int left = (box.left() + box.left() + W) / 2 - width / 2;
  const int top = (box.top() + box.top() + H) / 2 - height / 2;
  *target = QRect(left, top, width, height);
  *frame = (width > 150 && height > 150) ? 5 : 2;
  return true;
}

CImgViewer::CImgViewer(QWidget* parent) : QWidget(parent) {
  m_background = palette().color(QPalette::Window);
  // Qt no longer clears the widget before painting, so PaintInto has to fill the whole rectangle
  // on each path.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void CImgViewer::PaintInto(QPainter& painter, const QRect& rect) {
  CPhoto* photo = CPhotoManager::g_GetPhotoMgr().GetCurrentPhoto();
  if (!photo) {
    painter.fillRect(rect, palette().color(QPalette::Window));
    return;
  }
  const QImage* picture = photo->GetImage();
  painter.fillRect(rect, m_background);
  QRect target;
  int frame = 0;
  if (!picture || !PreviewGeometry(rect, picture->size(), &target, &frame)) return;
  // The frame lies around the picture, frame pixels wide.
  QPen pen(QColor(255, 255, 255));
  pen.setWidth(frame);
  pen.setJoinStyle(Qt::MiterJoin);
  painter.setPen(pen);
  painter.setBrush(Qt::NoBrush);
  // A pen stroke is centred on its path, so half the width outwards keeps it off the picture.
  const QRectF outer =
      QRectF(target).adjusted(-frame / 2.0, -frame / 2.0, frame / 2.0, frame / 2.0);
  painter.drawRect(outer);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawImage(target, *picture);
}

void CImgViewer::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  PaintInto(painter, rect());
}
