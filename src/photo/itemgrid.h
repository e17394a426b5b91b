#pragma once
// What the photo grid and the media grid share: a read-only report grid
// whose header texts come from the string tables, whose column layout is
// written to the settings store (never read back), and which publishes the
// item of the focused row on a button release, a double click or a key
// release, never on the press of a single click.
#include <QtCore/QStringList>
#include <QtWidgets/QTableView>
#include <cstdint>
#include <vector>

class QStandardItemModel;

// Publishing rule of the grids: a release (count 0) and a double click (2)
// tell the others, the press of a single click (1) does not; keys only when
// released.
inline bool PublishesOnClick(int clickCount) {
  return clickCount != 1;
}
inline bool PublishesOnKey(bool keyUp) {
  return keyUp;
}

class CItemGridListWnd : public QTableView {
  Q_OBJECT
 public:
  ~CItemGridListWnd() override;

  // Header titles and every row's texts (dates, times and the like are
  // written in the interface language's locale) in the language now chosen.
  void UpdateLangTexts();
  QStandardItemModel* Model() const { return m_model; }
  int HubId() const { return m_nNotifyId; }

  // After a click of that count or a key: publishes the focused row's item
  // by the rule above; false when no focused row holds one.
  bool OnCellMouseClick(int clickCount);
  bool OnCellKey(bool keyUp);
  // Writes the column layout to the settings store (never read back).
  void SaveState();

 protected:
  // The cells of a row's item, as the fill writes them; empty keeps the
  // row as it is.
  virtual QStringList RowTexts(const void* item) const;

  // headerIds and widths give the columns; stateKey is the settings key of
  // the layout.
  CItemGridListWnd(std::vector<uint32_t> headerIds, std::vector<int> widths,
                   const char16_t* stateKey, QWidget* parent);

  // Empties the grid and lays out its columns and rowCount empty rows.
  void BeginFill(int rowCount);
  // Tells the others that the user picked the item (never null).
  virtual void PublishItem(void* item) = 0;

  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;

  QStandardItemModel* m_model;
  int m_nNotifyId = 0;

 private:
  const std::vector<uint32_t> m_headerIds;
  const std::vector<int> m_widths;
  const char16_t* const m_stateKey;
};
