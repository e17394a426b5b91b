// One coordinate (longitude or latitude in degrees) as text and back, on
// 8-bit text.
#pragma once

#include "utDM/astr.h"

enum : int { COORD_LONGITUDE = 1, COORD_LATITUDE = 2, COORD_INVALID = 3 };

// Format patterns: literal text with directives "%" [flags width .precision]
// and one of "HDMSChdmsc%": H/h hemisphere letter, D whole degrees, C signed
// whole degrees, M whole minutes, S rounded whole seconds, d/c/m/s the same
// as real numbers, %% a percent sign. An empty pattern means "%H%D %m".
//
// Parse patterns: empty for free-form reading, or a mask aligned with the
// text: H/h hemisphere letter, D/M/S integer digits and d/m/s decimal digits
// of degrees, minutes and seconds; other characters skip a text character.
class CoordText_C {
 public:
  int axis = COORD_INVALID;
  AStr_C text;
  double degrees = 0;

  explicit CoordText_C(int axis = COORD_INVALID) : axis(axis) {}

  static CoordText_C FromDegrees(double degrees, int axis, const char* pattern);
  // Formats the degrees into the text and returns a copy of it. Degrees
  // outside -180 to 180 (-90 to 90 for a latitude) make the value invalid
  // and the text empty.
  AStr_C Format(const char* pattern);
  // Reads the degrees from text; bad input makes the value invalid (axis 3,
  // empty text, 0 degrees).
  void Parse(const char* text, const char* pattern, int axis);

  bool IsValid() const { return axis != COORD_INVALID; }

 private:
  void SetInvalid();
};
