#pragma once
// The report grid of every photo of the open project: name, date, place
// mark, its latitude and longitude, and whether the file carries GPS tags.
// It publishes the photo the user picks, on a button release, a double
// click or a key release.
#include <QtCore/QStringList>
#include <QtWidgets/QTableView>

class CPhoto;
class QStandardItemModel;

// A coordinate cell: decimal degrees by the "%c" pattern and a degree sign
// when unit is not 0; else degrees, minutes and seconds of one rounding to
// whole seconds, so 47.99999 reads 48°0'0"N.
QString FormatPhotoCoord(double degrees, int axis, int unit);
// The six cells of the photo's row (unit as g_LatLongUnit).
QStringList PhotoRowTexts(const CPhoto* photo, int unit);

// Publishing rule of the grid: a release (count 0) and a double click (2)
// tell the others, the press of a single click (1) does not; keys only when
// released.
inline bool PublishesOnClick(int clickCount) {
  return clickCount != 1;
}
inline bool PublishesOnKey(bool keyUp) {
  return keyUp;
}

class CPhotoGridListWnd : public QTableView {
  Q_OBJECT
 public:
  enum { kColumns = 6 };
  static const char* const kStateSection;

  explicit CPhotoGridListWnd(QWidget* parent = nullptr);
  ~CPhotoGridListWnd() override;

  // Rebuilds the rows from the photo manager, in capture-time order.
  void FillList();
  void UpdateLangTexts();
  QStandardItemModel* Model() const { return m_model; }
  int HubId() const { return m_nNotifyId; }

  // After a click of that count or a key: publishes the focused row's photo
  // by the rule above; false when no focused row holds a photo.
  bool OnCellMouseClick(int clickCount);
  bool OnCellKey(bool keyUp);
  // Writes the column layout to the settings store (never read back).
  void SaveState();

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;

 private:
  QStandardItemModel* m_model;
  int m_nNotifyId = 0;
};
