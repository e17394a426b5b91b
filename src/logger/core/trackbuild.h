#pragma once
// Pieces of the track builder (gpsLink_C::BuildTracks) that its callers and
// tests use: track names, the logger's device name made safe, the open
// project, and the removal of a logged track with its push-to-log marks.
#include <cstdint>
#include <string>

class kdzLine_C;
struct prjObjLib_S;

// Longest device name put into a track name, in characters.
constexpr int kTrackDeviceNameMax = 31;
// Icon of the place marks of push-to-log points.
constexpr char16_t kPushToLogIcon[] = u"push_to_log.png";

// The logger's name as it may stand in a track name: UTF-8 when it is valid
// UTF-8, else one character per byte; control characters dropped, blanks
// trimmed, at most kTrackDeviceNameMax characters.
std::u16string SafeDeviceName(const std::string& deviceName);

// "Track", or the safe device name when it is not empty, a blank and the
// start time as the screen shows times (in the display zone).
std::u16string LoggedTrackName(const std::string& deviceName, int64_t unixTime);

// The name of a push-to-log place mark: its coordinates in the format of
// Options and its height in whole metres.
std::u16string PushMarkName(double latitude, double longitude, double height);

// Seconds since 1970 as a FILETIME (100 ns since 1601, UTC).
uint64_t UnixToFileTime(int64_t unixTime);

// The open project's object library, or null.
prjObjLib_S* GetOpenPrjObjLib();

// Deletes a track made by a logger download together with the place marks
// pushed on it; false when nothing was deleted.
bool DeleteLoggedTrack(kdzLine_C* line);
