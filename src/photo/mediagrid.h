#pragma once
// The report grid of every media item of the open project: name, date, place
// mark and its latitude and longitude. It publishes the item the user picks,
// by the photo grid's rule (a release, a double click, a key release).
#include <QtCore/QStringList>
#include <QtWidgets/QTableView>

class CMediaItem;
class QStandardItemModel;

// The five cells of the item's row (unit as g_LatLongUnit).
QStringList MediaRowTexts(const CMediaItem* media, int unit);

class CMediaGridListWnd : public QTableView {
  Q_OBJECT
 public:
  enum { kColumns = 5 };
  static const char* const kStateSection;

  explicit CMediaGridListWnd(QWidget* parent = nullptr);
  ~CMediaGridListWnd() override;

  // Rebuilds the rows from the photo manager's media list, in time order.
  void FillList();
  void UpdateLangTexts();
  QStandardItemModel* Model() const { return m_model; }
  int HubId() const { return m_nNotifyId; }

  // After a click of that count or a key: publishes the focused row's item;
  // false when no focused row holds one.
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
