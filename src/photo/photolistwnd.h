#pragma once
// The thumbnail strip across the top of the photo viewer page: the current
// photo framed in the middle, the photos before it to the left and those
// after it to the right, as many as fit. A click on a thumbnail makes its
// photo the current one.
#include <QtCore/QHash>
#include <QtGui/QImage>
#include <QtWidgets/QWidget>

class CPhoto;
class CPhotoMgrDlg;

// Cells of a strip: a = H / 0.75 wide (4:3), n per side, the centre cell.
struct StripGeometry_S {
  int a = 0;
  int n = 0;
  QRect centre;
  // Cell k right of the centre (negative: left).
  QRect Cell(int k) const { return centre.translated(k * a, 0); }
};
StripGeometry_S StripGeometry(const QRect& client);
// A thumbnail fitting a box h high and h / 0.75 wide; empty for a picture
// without size (a file gone since loading).
QSize StripThumbSize(int h, const QSize& picture);
// Cells from the centre to the one at x: 0 within half a cell of it.
int StripHitOffset(const QRect& client, int x);

class CPhotoListWnd : public QWidget {
  Q_OBJECT
 public:
  explicit CPhotoListWnd(CPhotoMgrDlg* owner, QWidget* parent = nullptr);
  ~CPhotoListWnd() override;

  // The cached thumbnail of the photo, made on first use; null image when
  // the photo has no picture.
  QImage GetThumbnail(CPhoto* photo);
  bool HasThumbnail(const CPhoto* photo) const;
  void RemoveThumbnail(CPhoto* photo);
  void ClearThumbCache();
  void Redraw() { update(); }
  // A left-button press at x of the strip.
  void OnLButtonDown(int x);
  void PaintInto(QPainter& painter, const QRect& rect);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  CPhotoMgrDlg* m_pOwner;
  QHash<QString, QImage> m_thumbs;
};
