/*
 * Sorts a "#"-separated text from the player page by its first two fields and hands out the two
 * values of a complete media report.
 */
#include "photo/mediaplayer.h"

#include <QtCore/QStringList>

MediaStatus_E ParseMediaStatus(const QString& text, QString* size, QString* duration) {
  const QStringList parts = text.split(u'#', Qt::SkipEmptyParts);
  if (parts.isEmpty() || parts[0] != QLatin1String("cmd")) return MediaStatus_E::kNotCommand;
  if (parts.size() == 4 && parts[1] == QLatin1String("updateMediaInfo")) {
    if (size) *size = parts[2];
    if (duration) *duration = parts[3];
    return MediaStatus_E::kMediaInfo;
  }
  // Further fields after a play event are ignored, whereas a media report needs exactly four.
  if (parts.size() >= 2 &&
      (parts[1] == QLatin1String("ntPlayEvent") || parts[1] == QLatin1String("ntStopEvent") ||
       parts[1] == QLatin1String("ntPauseEvent")))
    return MediaStatus_E::kPlayEvent;
  return MediaStatus_E::kNotCommand;
}
