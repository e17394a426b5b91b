/*
 * Draws the map area into an off-screen image at window size, then scales that image onto one
 * printer page, centred. Direct printing and the preview go through the same page painter, so both
 * lay the page out alike. The preview holds only a reference to the view and renders it again at
 * each paint request, so the view must outlive the dialog.
 */
#include "map/mapprint.h"

#include <QtGui/QPainter>
#include <QtPrintSupport/QPrintPreviewDialog>
#include <QtPrintSupport/QPrinter>

#include "map/core/mapviewbase.h"

QPrinter& GetAppPrinter() {
  static QPrinter printer(QPrinter::HighResolution);
  return printer;
}

namespace {

// The view's map area as one picture, painted the way the window is.
QImage RenderMapArea(AreaMapWnd_V& view) {
  const QRect area = view.MapArea();
  if (area.isEmpty() || !view.HasPicture()) return QImage();
  QImage image(area.size(), QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter p(&image);
  p.translate(-area.topLeft());
  view.Paint(p, area);
  return image;
}

bool PaintPage(AreaMapWnd_V& view, QPrinter& printer) {
  const QImage image = RenderMapArea(view);
  if (image.isNull()) return false;
  QPainter p;
  if (!p.begin(&printer)) return false;
  const QRect page = printer.pageLayout().paintRectPixels(printer.resolution());
  // An 800x400 image on a 4000x3000 page becomes 4000x2000 and starts at y = 500.
  QSize fitted = image.size().scaled(page.size(), Qt::KeepAspectRatio);
  const QRect target(
      QPoint((page.width() - fitted.width()) / 2, (page.height() - fitted.height()) / 2), fitted);
  p.setRenderHint(QPainter::SmoothPixmapTransform, true);
  p.drawImage(target, image);
  return p.end();
}

}  // namespace

bool PrintMapView(AreaMapWnd_V& view, QPrinter& printer) {
  return PaintPage(view, printer);
}

QPrintPreviewDialog* MakeMapPrintPreview(AreaMapWnd_V& view, QPrinter& printer, QWidget* parent) {
  auto* dialog = new QPrintPreviewDialog(&printer, parent);
  QObject::connect(dialog, &QPrintPreviewDialog::paintRequested, dialog,
                   [&view](QPrinter* p) { PaintPage(view, *p); });
  return dialog;
}
