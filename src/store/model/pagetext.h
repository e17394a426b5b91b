// Texts of the project's objects for the generated web map page (script
// object literals of place marks and tracks) and the KMZ description of a
// place mark.
//
// Every text that comes from the user lands escaped for where it goes:
// inside a quoted script literal nothing can end the literal or the page's
// script element, and inside the HTML of an information window nothing can
// open a tag. A KMZ description never holds "]]>", so it stays one CDATA
// section.
#pragma once

#include <string>

#include "store/model/kdzmodel.h"

struct TextBuf_S;

// Escapes for a quoted script literal ('...' or "..."): backslash, both
// quotes, tab, line feed and carriage return by backslash; '<', '>' and '&'
// and the line separators U+2028 and U+2029 as \uXXXX, other controls as
// \uXXXX. Trailing line feeds and carriage returns are dropped first.
void AppendJsText(std::u16string& out, const char16_t* text);
// Escapes for HTML text or a quoted attribute value: & < > " ' as entity
// references; a line feed becomes "<br />", a carriage return is dropped.
void AppendHtmlText(std::u16string& out, const char16_t* text);

// The encoded points and zoom levels of a track's kept points; false
// without either buffer or without a first and last point.
bool EncodeLinePolyline(const kdzLine_C* line, TextBuf_S* points, TextBuf_S* levels);

// One photo or media entry of a place-mark record.
void WriteJsFileEntry(std::u16string& out, const kdzTagFile_S* file, const char16_t* thumbFolder);
