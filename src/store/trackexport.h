// Pieces shared by the track export writers (GPX, KML, NMEA 0183, CSV):
// text for XML, numbers appended in the C library's default form whatever the
// process locale, and the points of a track with their logged time and speed.
//
// Every writer composes its whole file in one TextBuf_S grown to
// kExportBufUnits first and writes it with one TextBuf_S::WriteToFile call.
#pragma once

#include <cstdint>

#include "utDM/textbuf.h"

class kdzLine_C;
class kdzWayPoint_C;

constexpr int kExportBufUnits = 8192;

// ---- text ------------------------------------------------------------------

// ASCII text as it stands (the writers' fixed pieces).
void AppendAscii(TextBuf_S& buf, const char* text);
// Text for XML element content or a quoted attribute value: & < > " '
// become entity references; characters XML 1.0 cannot carry at all (C0
// controls other than tab, LF and CR, U+FFFE, U+FFFF, lone surrogates) are
// dropped, since no reference can stand for them either. Null writes nothing.
void AppendXmlText(TextBuf_S& buf, const char16_t* text);
// Text for the inside of a CDATA section: a "]]>" in it ends the section and
// opens the next one, so the text reads back whole; invalid characters are
// dropped as above.
void AppendCDataText(TextBuf_S& buf, const char16_t* text);

// ---- numbers ---------------------------------------------------------------

// "%.*f" as the C locale writes it (correctly rounded, '.' always, no
// grouping); "%f" when decimals is 6.
void AppendFixed(TextBuf_S& buf, double value, int decimals = 6);
// "%d", or "%0*d" with minDigits > 0 (a minus sign counts as a digit there,
// as with printf).
void AppendDec(TextBuf_S& buf, long long value, int minDigits = 0);

// ---- points ----------------------------------------------------------------

// One track point as the writers read it.
struct ExportPoint_S {
  double lon = 0;  // degrees
  double lat = 0;
  double alt = 0;       // metres
  bool logged = false;  // a GPS-log record gave the time words and speed
  uint32_t time1 = 0;   // FILETIME high word
  uint32_t time2 = 0;   // FILETIME low word
  double speedKmh = 0;  // as stored, kilometres per hour
  bool dated = false;   // logged and the UTC calendar fields below are valid
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  int clockH = 0, clockM = 0, clockS = 0;  // UTC clock time of a logged point

  bool HasPos() const { return lon != 0 || lat != 0; }
};

// Fills p from a track point and its GPS-log record; false for null.
bool ReadExportPoint(const kdzWayPoint_C* wp, ExportPoint_S& p);

// The first point of a track and the next one at level -1 (every point
// whatever its zoom level); null at the end.
const kdzWayPoint_C* FirstExportPoint(const kdzLine_C* line);
const kdzWayPoint_C* NextExportPoint(const kdzWayPoint_C* wp);
