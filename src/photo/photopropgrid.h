#pragma once
// The two read-only property lists of the photo pages: a photo's EXIF
// values on the photo list page and a media item's name, time, video size
// and duration on the media list page. Row titles sit in the left header.
#include <QtCore/QStringList>
#include <QtWidgets/QTableWidget>

class CPhoto;
class CMediaItem;

// "%s %s" of the item's date and time in the display zone.
QString PhotoDateTimeText(const CPhoto* photo);
// The ten values of the photo's rows, top to bottom.
QStringList PhotoPropValues(const CPhoto* photo);
// "1/250 sec" for 250, "2 sec" for -2 (the unit in the interface language).
QString FormatExposureText(int exposure);

class CPropListGridWnd : public QTableWidget {
  Q_OBJECT
 public:
  CPropListGridWnd(int rows, QWidget* parent);
  QString Value(int row) const;
  QString Title(int row) const;

 protected:
  // Removes every row and column, then lays out the titled rows, empty.
  void LayOut(const uint32_t* titleIds);
  void SetValue(int row, const QString& text);
  // Rows as tall as the tallest line of their titles and values as drawn
  // (a fallback font for Japanese or Chinese is taller than the grid's
  // own), and the grid at least as tall as all its rows, so none is cut or
  // scrolled away.
  void FitRows();
  int m_nRows;
};

class CPhotoPropGridWnd : public CPropListGridWnd {
  Q_OBJECT
 public:
  explicit CPhotoPropGridWnd(QWidget* parent = nullptr);
  void ResetGrid();
  void UpdateLangTexts();
  // Null empties the values.
  void ShowPhoto(const CPhoto* photo);
};

class CMediaPropGridWnd : public CPropListGridWnd {
  Q_OBJECT
 public:
  explicit CMediaPropGridWnd(QWidget* parent = nullptr);
  void ResetGrid(bool redraw);
  void UpdateLangTexts();
  // A repeat of the item last shown keeps the values (and the size and
  // duration the player reported); null empties the grid and forgets it.
  void ShowMedia(const CMediaItem* media);
  // The texts of the item shown written again in the interface language,
  // keeping what the player reported.
  void UpdateValueTexts(const CMediaItem* media);
  // What the player page reports of the media shown.
  void SetMediaInfo(const QString& size, const QString& duration);
  // The path of the media last shown; empty after an emptying.
  static QString LastShownPath();
};
