#pragma once
// The rules that turn stored EXIF values into a photo item's fields and a
// position into the GPS values written back; shared by both readers and
// both writers.
#include <cstdint>
#include <string>

#include "imaging/exifdata.h"

// "YYYY:MM:DD hh:mm:ss" read as six numbers into a FILETIME of the same wall
// clock (no zone conversion); 0 when the text gives no valid date and time.
uint64_t ParseExifDateTime(const std::string& text);
// The EXIF text of a FILETIME's wall clock; empty for a time before 1601 or
// after 9999.
std::string FormatExifDateTime(uint64_t fileTime);

// The exposure-time field of an exposure in seconds: for 1 s or longer the
// whole seconds negated; below 1 s the denominator N of 1/N s, kept exact
// below 10 and moved to the nearest multiple of 10 above that when it ends
// in 1-4 or 6-9 (a value computed as 1/249 s shows 250); 0 (no value) for 0,
// a negative or a non-finite exposure.
int ExifExposureField(double seconds);
// The same from the stored rational; a zero denominator or numerator gives 0.
int ExifExposureField(const ExifRational_S& r);

// numerator / denominator; 0 for a zero denominator.
double ExifRationalValue(const ExifRational_S& r);
// Degrees of a degrees-minutes-seconds value.
double ExifDmsDegrees(const ExifDms_T& dms);
// Degrees, minutes and seconds of |degrees|: whole degrees and minutes, and
// seconds in thousandths, each truncated, so the seconds never reach 60 and
// the value reads back within 1e-6 degrees.
ExifDms_T ExifDegreesToDms(double degrees);

// The GPS values written for a position: "N" only when latitude > 0, "E"
// only when longitude > 0, altitude reference 1 below 0, whole metres.
ExifGpsWrite_S MakeExifGps(double latitude, double longitude, double altitude);

// The EXIF of a picture file's bytes (a JPEG's EXIF segments, or a TIFF) is
// damaged: a directory, a value or a directory chain reaches past the end of
// its block, a chain loops, or a pointer to a directory holds no single
// offset (a LONG or an IFD). A file without EXIF has none to damage.
bool ExifStructureDamaged(const std::string& file);
