#pragma once
// What the player page reports through its "cmd#..." texts.
#include <QtCore/QString>

enum class MediaStatus_E {
  kNotCommand,  // not a command the program knows
  kMediaInfo,   // "cmd#updateMediaInfo#<size>#<duration>"
  kPlayEvent,   // "cmd#ntPlayEvent", "cmd#ntStopEvent", "cmd#ntPauseEvent"
};

// Splits the text at "#" (a run of "#" is one separator, empty fields go)
// and reads it; size and duration are set for kMediaInfo only. A report
// with an empty size or duration has three parts and is no command.
MediaStatus_E ParseMediaStatus(const QString& text, QString* size, QString* duration);
