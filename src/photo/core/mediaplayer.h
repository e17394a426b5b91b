#pragma once
// The generated player pages of the media list and what they report back.
//
// Each kind of page is written under five names in turn (number 0 to 4) as
// UTF-16 little-endian text with a byte-order mark and bare line feeds. The
// engine runs neither the player objects the pages were made for nor their
// event scripts, so the pages carry a video element and a small `Player`
// object that offers what the scripts call, and the QuickTime page loads our
// own "AC_QuickTime.js" from the program folder. A media file enters a page
// as its file address inside a quoted script literal, escaped so that no
// name can end the literal or the script element.
#include <QtCore/QString>
#include <string>

enum class MediaStatus_E {
  kNotCommand,  // not a command the program knows
  kMediaInfo,   // "cmd#updateMediaInfo#<size>#<duration>"
  kPlayEvent,   // "cmd#ntPlayEvent", "cmd#ntStopEvent", "cmd#ntPauseEvent"
};

// Splits the text at "#" (a run of "#" is one separator, empty fields go)
// and reads it; size and duration are set for kMediaInfo only. A report
// with an empty size or duration has three parts and is no command.
MediaStatus_E ParseMediaStatus(const QString& text, QString* size, QString* duration);

enum class MediaPage_E {
  kEmpty = 0,        // "mediaPlayerInit%d.htm" in the project's working folder
  kQuickTime = 1,    // "QuickTimePlayerTemp%d.htm" in the program folder
  kMediaPlayer = 2,  // "MediaPlayerTemp%d.htm" in the project's working folder
};
inline constexpr int kMediaPageNames = 5;

// The file address of a local path (FileUrl): blanks, quotes, "#", "?" and
// "%" stay part of the name.
std::u16string MediaFileUrl(const QString& path);

// The whole text of a page. mediaUrl: the media file's address (QuickTime
// and media player pages); note: the text the media player pages show when
// the engine cannot play a file.
std::u16string BuildMediaPage(MediaPage_E kind, const std::u16string& mediaUrl,
                              const std::u16string& note);

// The page's folder with one trailing "/"; empty without one (no project
// open, no program folder).
std::u16string MediaPageFolder(MediaPage_E kind);
// The kind's next file name ("MediaPlayerTemp3.htm"); each call moves the
// kind on to the next of its five names.
std::u16string NextMediaPageName(MediaPage_E kind);
// Every kind starts again at name 0.
void ResetMediaPageCounters();

// Creates or replaces the page file with the text as UTF-16 little-endian
// with a byte-order mark. False when it could not be written (*osError
// gets errno when given).
bool WriteMediaPageFile(const std::u16string& path, const std::u16string& text,
                        int* osError = nullptr);
