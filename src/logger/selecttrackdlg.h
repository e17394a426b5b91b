#pragma once
// The track picker "Select Track": a list of tracks with a check box each,
// all ticked at first, with name, start and end time and length. After Read
// Log it decides which of the downloaded tracks stay; export and merge use
// it with their own prompts. OK is enabled while at least one row is ticked.
#include <QtWidgets/QDialog>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QTableWidget>
#include <cstdint>
#include <vector>

#include "utDM/ptrlist.h"

class QLabel;
class QPushButton;
class kdzLine_C;
class CSelectTrackDlg;

// Header whose first section carries a check box that ticks or unticks
// every row.
class CSelTrackHeader : public QHeaderView {
  Q_OBJECT
 public:
  explicit CSelTrackHeader(QWidget* parent);
  bool IsChecked() const { return m_checked; }
  void SetChecked(bool checked);
  // The rectangle of the check box in section 0 (viewport coordinates).
  QRect CheckBoxRect() const;

 signals:
  void toggled(bool checked);

 protected:
  void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  bool m_checked = true;
};

// The grid of tracks.
class CSelTrackGridListWnd : public QTableWidget {
  Q_OBJECT
 public:
  enum : int { kColCheck, kColName, kColStart, kColEnd, kColDistance, kColumnCount };

  explicit CSelTrackGridListWnd(CSelectTrackDlg* dlg, QWidget* parent = nullptr);
  // Empties the grid and lists the tracks, every row ticked.
  void FillTracks(ptrList_T<kdzLine_C>* tracks);
  CSelTrackHeader* HeaderBox() const { return m_header; }
  kdzLine_C* RowTrack(int row) const;
  bool RowChecked(int row) const;
  void SetRowChecked(int row, bool checked);

 private:
  void OnHeaderToggled(bool checked);

  CSelectTrackDlg* m_dlg;
  CSelTrackHeader* m_header;
  ptrList_T<kdzLine_C>* m_tracks = nullptr;
  std::vector<kdzLine_C*> m_rowTracks;
};

class CSelectTrackDlg : public QDialog {
  Q_OBJECT
 public:
  enum : int { IDD = 287, IDC_PROMPT = 1260, IDC_GRID = 1233, IDC_STATIC = 1079 };

  // Prompt 236 unless the caller sets another before showing it.
  CSelectTrackDlg(ptrList_T<kdzLine_C>& tracks, QWidget* owner = nullptr);
  ~CSelectTrackDlg() override;

  void SetPromptId(uint32_t id) { m_promptId = id; }
  uint32_t PromptId() const { return m_promptId; }
  CSelTrackGridListWnd* Grid() const { return m_grid; }
  QPushButton* OkButton() const { return m_btnOK; }
  QLabel* Prompt() const { return m_prompt; }

  // The tracks of the ticked rows, in row order.
  std::vector<kdzLine_C*> CheckedTracks() const;

  // The first show initialises the dialog before it appears.
  void setVisible(bool visible) override;
  void done(int result) override;

  void OnInitDialog();
  void LoadTexts();
  void UpdateOkButton();

 private:
  // Widens the dialog (within the screen) until the grid shows every column.
  void FitToGrid();

  ptrList_T<kdzLine_C>& m_tracks;
  uint32_t m_promptId = 236;
  bool m_bInit = false;
  QLabel* m_prompt;
  CSelTrackGridListWnd* m_grid;
  QLabel* m_static;
  QPushButton* m_btnOK;
  QPushButton* m_btnCancel;
};

// Number and unit of a distance in kilometres for a distance unit (0 km and
// m, 1 miles and feet, 2 nautical miles).
QString FormatTrackDistance(double km, int unit);
