// Pieces shared by the track export writers (GPX, KML, NMEA 0183, CSV):
// text for XML, numbers appended in the C library's default form whatever the
// process locale, and the points of a track with their logged time and speed.
//
// Every writer composes its file in one text buffer that streams to the file
// as it fills (StreamTo, Drain), so a track of a million points never has its
// whole text in memory; WriteToFile ends the file.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "plat/file.h"
#include "utDM/ptrlist.h"
#include "utDM/textbuf.h"

class kdzLine_C;
class kdzWayPoint_C;

constexpr int kExportBufUnits = 8192;
// A streaming buffer passes its text on to the file once it holds this many
// units.
constexpr int kExportDrainUnits = 1 << 16;

struct uniFile_S;

// The text buffer of a writer. A buffer whose growth failed starts again
// empty, so one lost append would leave a file with a hole that still writes
// successfully: the first failure here is kept, later appends are skipped
// and WriteToFile then fails without touching the file system.
struct ExportBuf_S : TextBuf_S {
  bool failed = false;

  // who names the export a file of this buffer is written for; a scratch
  // buffer that is never written needs none.
  explicit ExportBuf_S(plat::Writer who = plat::Writer::kCount);
  ~ExportBuf_S();
  ExportBuf_S(const ExportBuf_S&) = delete;
  ExportBuf_S& operator=(const ExportBuf_S&) = delete;

  bool Grow(int n) { return Note(TextBuf_S::Grow(n) != 0); }
  // From now on the text goes to a new file beside path as it is drained;
  // the file takes path's place only when WriteToFile ends it whole, so a
  // failed export leaves whatever was at path untouched. False when the file
  // cannot be created (the failure is kept, as for any other).
  bool StreamTo(plat::Writer who, const char16_t* path, int encoding);
  // Passes the text composed so far on to the file once there is enough of
  // it; the writers call it between whole pieces (a point, a sentence), never
  // while a piece still refers to its own start in the buffer.
  void Drain() {
    if (m_sink && length >= kExportDrainUnits) Spill();
  }
  bool Append(const char16_t* text);
  bool Append(const char16_t* text, int count);
  // Room for count more units at the end of the text, which the caller
  // fills at once; null after a failure.
  char16_t* Extend(int count);
  // A streaming buffer ends its file (the path and encoding must be those of
  // StreamTo); else the whole text is written at once.
  bool WriteToFile(const char16_t* path, int encoding);

 private:
  void Spill();
  void DropPart();

  plat::Writer m_writer;
  std::unique_ptr<uniFile_S> m_sink;
  plat::NewFile m_part;
  std::u16string m_target;
  int m_encoding = 0;
  long long m_written = 0;

  bool Note(bool ok) {
    if (!ok) failed = true;
    return ok;
  }
};

// ---- text ------------------------------------------------------------------

// ASCII text as it stands (the writers' fixed pieces).
void AppendAscii(ExportBuf_S& buf, const char* text);
void AppendAscii(ExportBuf_S& buf, const char* text, size_t n);
// Text for XML element content or a quoted attribute value: & < > " '
// become entity references; characters XML 1.0 cannot carry at all (C0
// controls other than tab, LF and CR, U+FFFE, U+FFFF, lone surrogates) are
// dropped, since no reference can stand for them either. Null writes nothing.
void AppendXmlText(ExportBuf_S& buf, const char16_t* text);
// Text for the inside of a CDATA section: a "]]>" in it ends the section and
// opens the next one, so the text reads back whole; invalid characters are
// dropped as above.
void AppendCDataText(ExportBuf_S& buf, const char16_t* text);

// ---- numbers ---------------------------------------------------------------

// "%.*f" as the C locale writes it (correctly rounded, '.' always, no
// grouping); "%f" when decimals is 6.
void AppendFixed(ExportBuf_S& buf, double value, int decimals = 6);
// "%d", or "%0*d" with minDigits > 0 (a minus sign counts as a digit there,
// as with printf).
void AppendDec(ExportBuf_S& buf, long long value, int minDigits = 0);

// The texts of AppendFixed and AppendDec written to out, for a writer that
// composes a whole piece before appending it; each returns the length.
// out has room for kFixedTextMax (kDecTextMax) characters.
constexpr size_t kFixedTextMax = 360;
constexpr size_t kDecTextMax = 48;
size_t FormatFixedText(char* out, double value, int decimals = 6);
size_t FormatDecText(char* out, long long value, int minDigits = 0);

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

// The tracks of a list ordered by start time, untimed tracks last, equal
// times in list order; the list is left as it was. Null entries are skipped.
std::vector<kdzLine_C*> LinesByTime(ptrList_T<kdzLine_C>& lines);

// How many points the tracks hold, from their geometry runs (no walk along
// the point chains); 0 for tracks without runs.
long long CountExportPoints(ptrList_T<kdzLine_C>& lines);
// A writer's buffer made ready for an export to path: streaming to the file
// with room for one drain's worth of text.
bool BeginExport(ExportBuf_S& buf, plat::Writer who, const char16_t* path, int encoding);
