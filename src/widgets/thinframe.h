// A frame of two pixels around one hosted page or control: it takes the
// hosted widget's place and name in its parent, keeps it filling the frame's
// inside and passes the focus on to it.
#pragma once

#include <QtWidgets/QFrame>

class CThinFrame : public QFrame {
  Q_OBJECT
 public:
  static constexpr int kEdge = 2;

  explicit CThinFrame(QWidget* parent = nullptr);

  // Puts the frame where hosted is (parent, layout slot, name, geometry)
  // and hosted into the frame. False when hosted is null or the frame was
  // attached before.
  bool Attach(QWidget* hosted);
  // The hosted widget; null before Attach.
  QWidget* Hosted() const;
  bool IsAttached() const { return m_bAttached; }

  // The frame that hosts w, or null.
  static CThinFrame* FrameOf(const QWidget* w);

 protected:
  void resizeEvent(QResizeEvent* e) override;
  void paintEvent(QPaintEvent* e) override;

 private:
  bool m_bAttached = false;
};
