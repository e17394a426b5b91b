// KML 2.0 documents: the track export (one styled line per track and one
// place mark per logged point) and the "track.kml" of a KMZ package (styles
// with icons, every place mark with its photos, every track). UTF-8 with
// byte-order mark, tab-indented.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "store/exchange/trackexport.h"
#include "utDM/ptrlist.h"

class kdzLine_C;
class kdzPOI_C;
struct prjObjLib_S;

// The indenting writer both documents are composed with. Element texts are
// XML-escaped; a text block goes into CDATA. Values with an empty text are
// left out.
struct KmlWriter_S {
  ExportBuf_S buf;
  int depth = 0;  // open elements inside kml

  // XML declaration, kml start tag, "<Document>"; depth 1. With a path the
  // text streams to that file (UTF-8 with byte-order mark) as it is
  // composed, and End's WriteToFile with the same path ends it.
  void Begin(const char16_t* path = nullptr);
  // "</Document>" and "</kml>" (no line feed after it).
  void End();
  void OpenFolder(const char16_t* name);
  void CloseFolder();
  // Open with an id attribute (plain open when the id is empty).
  void OpenElement(const char16_t* tag, const char16_t* id);
  void CloseStyle();
  void WriteIconStyle(const char16_t* href);
  void WriteLineStyle(const char16_t* colour, int width);
  void WritePointPlacemark(const char16_t* name, const char16_t* styleUrl,
                           const char16_t* description, double lon, double lat, double alt);
  // Opens a place mark with a line string and its coordinates element; the
  // caller then appends each point with AppendLineCoord.
  void OpenLinePlacemark(const char16_t* name, const char16_t* styleUrl);
  // "%f,%f,%f " with no indent and no line feed: a track stays on one line.
  void AppendLineCoord(double lon, double lat, double alt);
  void CloseLinePlacemark();

  // Line forms.
  void Open(const char16_t* tag);
  void Close(const char16_t* tag);
  void Value(const char16_t* tag, const char16_t* text);
  void TextBlock(const char16_t* tag, const char16_t* text);

 private:
  void Indent();
};

// The colour element's text of a style colour (red in the lowest byte,
// alpha in the highest): always eight lower-case hexadecimal digits, which
// read alpha, blue, green, red as KML expects.
std::u16string KmlColorText(uint32_t color);

// Track export. False for an empty list, else the write result.
bool ExportKml(prjObjLib_S* lib, const char16_t* path, ptrList_T<kdzLine_C>& lines);

// The description of a place mark in the KMZ (its attribute values and its
// photos from the package's "photo" folder) is appended to out.
using KmlPlaceDescriber = std::function<void(const kdzPOI_C* poi, std::u16string& out)>;

// "track.kml" of a KMZ package at path. The description of each place mark
// comes from describe; without one, from the place mark's own KMZ
// description. Returns the write result.
bool WriteTrackPhotoKml(prjObjLib_S* lib, const char16_t* path,
                        const KmlPlaceDescriber& describe = nullptr);
