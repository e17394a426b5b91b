#pragma once
// The report grid of every media item of the open project: name, date, place
// mark and its latitude and longitude. It publishes the item the user picks,
// by the photo grid's rule (a release, a double click, a key release).
#include <QtCore/QStringList>

#include "photo/itemgrid.h"

class CMediaItem;
class QStandardItemModel;

// The five cells of the item's row (unit as g_LatLongUnit).
QStringList MediaRowTexts(const CMediaItem* media, int unit);

class CMediaGridListWnd : public CItemGridListWnd {
  Q_OBJECT
 public:
  enum { kColumns = 5 };
  static const char* const kStateSection;

  explicit CMediaGridListWnd(QWidget* parent = nullptr);

  // Rebuilds the rows from the photo manager's media list, in time order.
  void FillList();

 protected:
  void PublishItem(void* item) override;
  QStringList RowTexts(const void* item) const override;
};
