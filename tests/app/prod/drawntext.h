#pragma once
// What a widget draws as text, caught at the painter: each run of text its
// paint event draws, with the box the run takes and the part of the widget
// where drawing shows. A text the widget shortened ("...") or drew past its
// clip is a text the user cannot read whole.
#include <QtCore/QRectF>
#include <QtCore/QString>
#include <QtGui/QFontMetricsF>
#include <QtGui/QPaintDevice>
#include <QtGui/QPaintEngine>
#include <QtGui/QPainter>
#include <QtGui/QRegion>
#include <QtWidgets/QWidget>
#include <climits>
#include <vector>

namespace sweep {

struct DrawnText {
  QString text;
  QRectF box;    // the run's ink, in the widget's pixels
  QRectF clip;   // where the painter let it show, in the widget's pixels
  bool clipped;  // whether the painter clipped at all (else clip is the widget)
};

// A paint engine that draws nothing and notes every text run.
class TextCatcher : public QPaintEngine {
 public:
  TextCatcher() : QPaintEngine(QPaintEngine::AllFeatures) {}
  bool begin(QPaintDevice* device) override {
    m_bounds = QRectF(0, 0, device->width(), device->height());
    return true;
  }
  bool end() override { return true; }
  void updateState(const QPaintEngineState&) override {}
  void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
  void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
  void drawPath(const QPainterPath&) override {}
  void drawTextItem(const QPointF& at, const QTextItem& item) override {
    QPainter* p = painter();
    // The ink of the run: a glyph's advance may hold a bearing that shows
    // nothing when the clip takes it.
    const QRectF run = QFontMetricsF(item.font()).boundingRect(item.text()).translated(at);
    const QTransform toDevice = p->deviceTransform();
    // The painter's own clip is what a cell or a section draws within;
    // the widget's bounds only cut what scrolls out of view.
    const bool clipped = p->hasClipping();
    const QRectF clip = clipped ? toDevice.mapRect(p->clipBoundingRect()) : m_bounds;
    texts.push_back({item.text(), toDevice.mapRect(run), clip, clipped});
  }
  Type type() const override { return QPaintEngine::User; }

  std::vector<DrawnText> texts;

 private:
  QRectF m_bounds;
};

class TextCatcherDevice : public QPaintDevice {
 public:
  explicit TextCatcherDevice(QSize size) : m_size(size) {}
  ~TextCatcherDevice() override = default;
  QPaintEngine* paintEngine() const override { return &m_engine; }
  std::vector<DrawnText>& Texts() { return m_engine.texts; }

 protected:
  int metric(PaintDeviceMetric m) const override {
    switch (m) {
      case PdmWidth:
        return m_size.width();
      case PdmHeight:
        return m_size.height();
      case PdmWidthMM:
        return m_size.width() * 254 / 960;
      case PdmHeightMM:
        return m_size.height() * 254 / 960;
      case PdmDpiX:
      case PdmDpiY:
      case PdmPhysicalDpiX:
      case PdmPhysicalDpiY:
        return 96;
      case PdmDevicePixelRatio:
        return 1;
      case PdmDevicePixelRatioScaled:
        return int(QPaintDevice::devicePixelRatioFScale());
      case PdmDepth:
        return 32;
      case PdmNumColors:
        return INT_MAX;
    }
    return 0;
  }

 private:
  QSize m_size;
  mutable TextCatcher m_engine;
};

// The texts w draws itself (its children not), as it would paint now.
inline std::vector<DrawnText> DrawnTexts(QWidget* w) {
  TextCatcherDevice device(w->size());
  w->render(&device, QPoint(), QRegion(), QWidget::RenderFlags());
  return std::move(device.Texts());
}

}  // namespace sweep
