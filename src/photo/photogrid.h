#pragma once
// The report grid of every photo of the open project: name, date, place
// mark, its latitude and longitude, and whether the file carries GPS tags.
// It publishes the photo the user picks, on a button release, a double
// click or a key release.
#include <QtCore/QStringList>

#include "photo/itemgrid.h"

class CPhoto;
class QStandardItemModel;

// A coordinate cell: decimal degrees by the "%c" pattern and a degree sign
// when unit is not 0; else degrees, minutes and seconds of one rounding to
// whole seconds, so 47.99999 reads 48°0'0"N.
QString FormatPhotoCoord(double degrees, int axis, int unit);
// The six cells of the photo's row (unit as g_LatLongUnit).
QStringList PhotoRowTexts(const CPhoto* photo, int unit);

class CPhotoGridListWnd : public CItemGridListWnd {
  Q_OBJECT
 public:
  enum { kColumns = 6 };
  static const char* const kStateSection;

  explicit CPhotoGridListWnd(QWidget* parent = nullptr);

  // Rebuilds the rows from the photo manager, in capture-time order.
  void FillList();

 protected:
  void PublishItem(void* item) override;
  QStringList RowTexts(const void* item) const override;
};
