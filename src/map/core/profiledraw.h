#pragma once
// Painting of a profile chart from its plot model, into any QPainter (the
// chart window paints through a QImage). PrepareProfilePaint brings the
// model up to date for the size and fonts; DrawProfile only reads it.
#include <QtCore/QString>
#include <QtGui/QColor>
#include <QtGui/QFont>
#include <QtGui/QImage>

#include "map/core/profilemodel.h"

// The chart fonts: the application font, bold, at 9 (axis and ticks), 10
// (title) and 11 points (header).
struct ProfileFonts_S {
  QFont axis;
  QFont title;
  QFont header;
  static ProfileFonts_S FromApplication();
};

// The thumbnail of the photo near the mouse, read once per photo.
struct ProfileThumb_S {
  QString path;
  QImage image;  // 100 px high; null when the file cannot be read
};

// Layout, pending reload and rebuild, header, place marks, hover and the
// photo's thumbnail.
void PrepareProfilePaint(AttributePlot_C& plot, const ProfileFonts_S& fonts, int width, int height,
                         ProfileThumb_S& thumb);
// Paints the chart on a client of the prepared size.
void DrawProfile(QPainter& p, const AttributePlot_C& plot, const ProfileFonts_S& fonts,
                 const QColor& background, const ProfileThumb_S& thumb);
