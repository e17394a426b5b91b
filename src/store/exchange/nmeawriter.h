// NMEA 0183 export of tracks: per logged point a GPRMC, a GPGGA and a fixed
// GPGSA sentence, in UTF-8 without byte-order mark, one sentence a line.
#pragma once

#include <string>

#include "utDM/ptrlist.h"

class kdzLine_C;

// Writes the logged points of the tracks, the tracks ordered by start time
// (untimed ones last). False for an empty list, else the write result.
bool ExportNmea(ptrList_T<kdzLine_C>& lines, const char16_t* path);

// Two upper-case hexadecimal digits of the XOR of the low 8 bits of every
// unit of the body (the text between "$" and "*").
std::u16string NmeaChecksum(const char16_t* body);
void NmeaChecksum(const char16_t* body, int length, char16_t out[2]);

// The coordinate and hemisphere fields of a value in degrees: "ddmm.mmmm,N"
// for a latitude, "dddmm.mmmm,E" for a longitude, zero-padded, the minutes
// rounded to four decimals with the carry into the degrees.
std::u16string NmeaCoordText(double value, bool latitude);
