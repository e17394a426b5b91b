#pragma once
// "Track List", the first page of the lower tabs: the open project's tracks
// with colour, line width and name to edit, the current track's properties,
// Remove, and the replay: a timer moves the slider along the track's time,
// the slider publishes each position to the maps and charts, and an optional
// slide show holds at every photo's time to show the photo.
#include <QtCore/QTimer>
#include <QtWidgets/QStyledItemDelegate>
#include <QtWidgets/QTableView>
#include <QtWidgets/QTableWidget>
#include <QtWidgets/QWidget>
#include <vector>

#include "app/prod/frame/framesvc.h"
#include "app/prod/pages/trackslider.h"
#include "widgets/lazypage.h"

class CPhoto;
class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QSlider;
class QStandardItem;
class QStandardItemModel;
class QTabWidget;
class QToolButton;
class kdzLine_C;

// The current track's name, start, end, duration and total distance.
class CTrackPropGridWnd : public QTableWidget {
  Q_OBJECT
 public:
  explicit CTrackPropGridWnd(QWidget* parent = nullptr);
  // Five rows with their labels in the left header.
  void SetupGrid();
  // The track's values; empty values for null.
  void ShowTrack(kdzLine_C* track);
  QString Value(int row) const;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  // Rows as tall as their values' lines (a long name wraps), the grid as
  // tall as its rows.
  void FitRows();
};

// The tracks: name (its "..." button renames), colour, line width 1 to 8.
class CTrackObjGridListWnd : public QTableView {
  Q_OBJECT
 public:
  enum Column { kColName = 0, kColColor = 1, kColWidth = 2 };
  enum { kColorRole = Qt::UserRole + 1 };

  explicit CTrackObjGridListWnd(QWidget* parent = nullptr);
  ~CTrackObjGridListWnd() override;

  // One row per track of the open project, in the project's order.
  void Fill();
  // No rows, columns or selection.
  void Clear();
  // Sets the column titles again.
  void LoadTexts();
  QStandardItemModel* Model() const { return m_model; }
  kdzLine_C* TrackOfRow(int row) const;
  int HubId() const { return m_nNotifyId; }

  // A colour, width or name cell changed: writes the style when it differs
  // and publishes NTF_OBJS_CHANGED {0, track}.
  void OnCellChanged(QStandardItem* item);
  // The name cell's button: the rename dialog, then ApplyNewName.
  void OnEditName(int row);
  // Stores a name that is not empty and differs, shows it, and publishes
  // the change either way.
  void ApplyNewName(int row, const QString& name);

 signals:
  void editNameClicked(int row);

 private:
  void OnFocusChanged(const QModelIndex& current);

  QStandardItemModel* m_model;
  int m_nNotifyId = 0;
  bool m_bFilling = false;
  bool m_bInCellChange = false;
  friend class CTrackListDlg;
};

class CTrackListDlg : public CLazyPage, public CLangTextPage_I {
  Q_OBJECT
 public:
  // Steps of the speed box, fastest first.
  enum Speed { kVeryFast = 0, kFast, kNormal, kSlow, kVerySlow };
  static constexpr int kTickMs = 200;

  explicit CTrackListDlg(QWidget* parent = nullptr);
  ~CTrackListDlg() override;

  // The page (or the frame it sits in) is the container's selected page;
  // without a container, always.
  bool IsActivePage() const { return IsPageActive(); }
  // A reload that waited for the page's activation.
  void CatchUp() override;

  void Reload(bool force);
  void ShowTrack(kdzLine_C* track);
  void LoadTexts();
  void UpdateLangTexts() override { LoadTexts(); }
  void UpdateReplayControls();

  // Buttons and the replay timer's tick.
  void OnRemove();
  void OnPlay();
  void OnTimer();
  // The user moved the slider.
  void OnSliderMoved(int pos);

  bool IsReplaying() const { return m_replayTimer.isActive(); }
  void StopReplay();
  bool IsReloadPending() const { return m_bReloadPending; }
  int ReloadCount() const { return m_nReloads; }
  int HubId() const { return m_nNotifyId; }
  // The step of a speed row in slider positions; 10 for no row.
  static int SpeedStep(int row);

  CTrackObjGridListWnd* Grid() const { return m_grid; }
  CTrackPropGridWnd* PropGrid() const { return m_props; }
  CTrackSlider& Slider() { return m_slider; }
  QSlider* SliderBar() const { return m_sliderBar; }
  QPushButton* PlayButton() const { return m_play; }
  QComboBox* SpeedBox() const { return m_speed; }
  QCheckBox* SlideShowBox() const { return m_slideShow; }
  QLabel* TimeLabel() const { return m_timeLabel; }
  QToolButton* RemoveButton() const { return m_remove; }
  bool IsSlideShowing() const { return m_bSlideShowing; }
  int SlideCountdown() const { return m_nSlideCountdown; }

 private:
  static void OnHubEvent(int sender, int event, void* data, void* user);
  void UpdateRemoveButton();
  CPhoto* SlidePhoto() const;
  // The photo list changed during a replay: take it anew.
  void RetakeSlidePhotos();

  int m_nNotifyId = 0;
  bool m_bReloadPending = true;
  int m_nReloads = 0;
  QTimer m_replayTimer;
  std::vector<CPhoto*> m_slidePhotos;
  size_t m_nSlidePhoto = 0;
  bool m_bSlideShowing = false;
  int m_nSlideCountdown = 0;
  CTrackSlider m_slider;

  QToolButton* m_remove;
  CTrackObjGridListWnd* m_grid;
  QPushButton* m_play;
  QComboBox* m_speed;
  QSlider* m_sliderBar;
  QLabel* m_timeLabel;
  QCheckBox* m_slideShow;
  QLabel* m_propLabel;
  CTrackPropGridWnd* m_props;
};
