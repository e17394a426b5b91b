#include "widgets/thinframe.h"

#include <QtGui/QPainter>
#include <QtGui/QResizeEvent>
#include <QtWidgets/QLayout>

CThinFrame::CThinFrame(QWidget* parent) : QFrame(parent) {
  setFrameShape(QFrame::NoFrame);
  setContentsMargins(kEdge, kEdge, kEdge, kEdge);
  // The hosted page paints the whole inside; erasing first would flicker.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAutoFillBackground(false);
}

bool CThinFrame::Attach(QWidget* hosted) {
  if (!hosted || m_bAttached || hosted == this) return false;
  QWidget* parent = hosted->parentWidget();
  const QRect geometry = hosted->geometry();
  const bool hidden = hosted->testAttribute(Qt::WA_WState_ExplicitShowHide) && hosted->isHidden();
  if (parent) {
    setParent(parent);
    if (QLayout* layout = parent->layout()) delete layout->replaceWidget(hosted, this);
    setGeometry(geometry);
  }
  if (objectName().isEmpty()) setObjectName(hosted->objectName());
  hosted->setParent(this);
  // The frame erases nothing inside, so the page fills its own background;
  // a page of plain widgets would otherwise show whatever lay there (black).
  hosted->setAutoFillBackground(true);
  hosted->setGeometry(contentsRect());
  hosted->show();  // the frame's own visibility now rules
  setFocusProxy(hosted);
  if (hidden) hide();
  m_bAttached = true;
  return true;
}

QWidget* CThinFrame::Hosted() const {
  return m_bAttached ? focusProxy() : nullptr;
}

CThinFrame* CThinFrame::FrameOf(const QWidget* w) {
  if (!w) return nullptr;
  auto* frame = qobject_cast<CThinFrame*>(w->parentWidget());
  return frame && frame->Hosted() == w ? frame : nullptr;
}

void CThinFrame::resizeEvent(QResizeEvent* e) {
  QFrame::resizeEvent(e);
  // A minimised window keeps its page's size for when it comes back.
  if (window()->isMinimized()) return;
  if (QWidget* hosted = Hosted()) hosted->setGeometry(contentsRect());
}

void CThinFrame::paintEvent(QPaintEvent* e) {
  QPainter p(this);
  const QRect outer = rect();
  const QRect inner = contentsRect();
  if (outer == inner) return;
  // The edge only: the inside belongs to the hosted page.
  p.setClipRegion(QRegion(outer).subtracted(QRegion(inner)));
  p.fillRect(outer, palette().color(QPalette::Button));
  p.setPen(palette().color(QPalette::Dark));
  p.drawRect(outer.adjusted(0, 0, -1, -1));
  if (!Hosted()) {
    p.setClipping(false);
    p.fillRect(inner & e->rect(), palette().color(QPalette::Window));
  }
}
