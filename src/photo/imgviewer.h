#pragma once
// The picture preview of both photo pages: the photo manager's current
// photo scaled to fit, centred, in a white frame, on the background colour.
#include <QtGui/QColor>
#include <QtWidgets/QWidget>

// Where the picture goes in a client rectangle: 10 pixels inside it, the
// picture's shape kept; frame 5 when both sides exceed 150, else 2. False
// when nothing is drawn (a picture without size, a box too small).
bool PreviewGeometry(const QRect& client, const QSize& picture, QRect* target, int* frame);

class CImgViewer : public QWidget {
  Q_OBJECT
 public:
  explicit CImgViewer(QWidget* parent = nullptr);
  void SetBackground(const QColor& color) { m_background = color; }
  QColor Background() const { return m_background; }
  // Draws the view into painter over rect (what paintEvent does).
  void PaintInto(QPainter& painter, const QRect& rect);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor m_background;
};
