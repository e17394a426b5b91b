/*
 * Writes a coordinate in degrees as text by a printf-like pattern and reads such text back. Format
 * splits the magnitude once, then walks the pattern and appends one piece per directive. Parse
 * collects degrees, minutes, seconds and a sign, by mask or free-form, and joins them at the end.
 * Both turn out-of-range values away through SetInvalid, which resets axis, text and degrees
 * together, so an invalid object needs a new axis before Format gives text again.
 */
#include "settings/coordtext.h"

#include <cmath>
#include <cstring>
#include <string>

#include "utDM/strformat.h"

namespace {

constexpr const char* kDefaultPattern = "%H%D %m";
constexpr const char* kDirectiveLetters = "HDMSChdmsc%";
// Limits what one directive may add: a width of 200 still yields 127 characters. Literal text is
// not limited.
constexpr size_t kMaxDirectiveOutput = 127;
// Added before truncation, so that a product held as 29.999999999 instead of 30 still counts as
// 30.
constexpr double kNudge = 0.00000001;

// Comparisons with NaN are false, so NaN is out of range too. An axis other than latitude gets the
// limit of 180.
bool InRange(double deg, int axis) {
  const double limit = axis == COORD_LATITUDE ? 90 : 180;
  return deg >= -limit && deg <= limit;
}

// Whole degrees, minutes and rounded seconds of a magnitude. When the
// pattern shows seconds, all three come from the rounded seconds, so that a
// rounding up to 60 carries into the minutes and degrees and "%D %M %S"
// never writes 60 seconds.
struct Sexagesimal {
  long long deg, min, sec;
};

// Takes a magnitude, never a negative value. With seconds, 10.9999 degrees is 659.994 minutes,
// whose 59.64 seconds round to 60, so the result is 11, 0, 0. Without seconds nothing is carried
// and the same value gives 10 degrees and 59 minutes.
Sexagesimal Split(double a, bool withSeconds) {
  const double x = a + kNudge;
  const double y = a * 60 + kNudge;
  const long long sec = static_cast<long long>((y - std::floor(y)) * 60 + 0.5);
  if (!withSeconds)
    return {static_cast<long long>(x), static_cast<long long>((x - std::floor(x)) * 60), sec};
  long long minutes = static_cast<long long>(y);
  if (sec >= 60) return {(minutes + 1) / 60, (minutes + 1) % 60, sec - 60};
  return {minutes / 60, minutes % 60, sec};
}

// Length of the printf flags, width and precision at p; -1 when something
// else stands there.
int FlagsLength(const char* p) {
  const char* q = p;
  while (*q && std::strchr("-+ #0", *q)) ++q;
  while (*q >= '0' && *q <= '9') ++q;
  if (*q == '.') {
    ++q;
    while (*q >= '0' && *q <= '9') ++q;
  }
  return static_cast<int>(q - p);
}

// A run of digits and dots read as a decimal number, whatever the locale;
// reading stops at a second dot as the C library's would.
double ReadDecimal(const char* p, const char* end) {
  double v = 0;
  for (; p < end && *p != '.'; ++p) v = v * 10 + (*p - '0');
  // Decimals gather as one integer and are divided once at the end: "12.25" gives 12 + 25/100.
  // Digits after the seventeenth decimal are dropped.
  double frac = 0, scale = 1;
  if (p < end)
    for (++p; p < end && *p != '.' && scale < 1e17; ++p, scale *= 10) frac = frac * 10 + (*p - '0');
  return v + frac / scale;
}

bool PatternHasSeconds(const char* p) {
  for (; (p = std::strchr(p, '%'));) {
    ++p;
    const int n = FlagsLength(p);
    if (p[n] == 'S') return true;
    // In "%%S" the second "%" belongs to the escape; without this step it would be taken for a new
    // directive and the S for seconds.
    if (p[n] == '%') ++p;
  }
  return false;
}

}  // namespace

CoordText_C CoordText_C::FromDegrees(double degrees, int axis, const char* pattern) {
  CoordText_C c(axis);
  c.degrees = degrees;
  c.Format(pattern);
  return c;
}

void CoordText_C::SetInvalid() {
  axis = COORD_INVALID;
  text.Free();
  degrees = 0;
}

AStr_C CoordText_C::Format(const char* pattern) {
  if (axis != COORD_INVALID && !InRange(degrees, axis)) SetInvalid();
  if (axis == COORD_INVALID || std::isnan(degrees)) {
    SetInvalid();
    return AStr_C();
  }
  if (!pattern || !*pattern) pattern = kDefaultPattern;

  const double a = std::fabs(degrees);
  const bool withSeconds = PatternHasSeconds(pattern);
  const Sexagesimal whole = Split(a, withSeconds);
  const double x = a + kNudge;
  const double y = a * 60 + kNudge;
  // Follows the rounding of the other fields: -10.9999 gives -11 when the pattern shows seconds,
  // else -10. Between -1 and 0 the result can be a plain 0, since an integer carries no minus
  // zero.
  const long long signedDeg = !withSeconds  ? static_cast<long long>(degrees)
                              : degrees < 0 ? -whole.deg
                                            : whole.deg;

  std::string out;
  const char* p = pattern;
  while (*p) {
    const char* pc = std::strchr(p, '%');
    if (!pc) {
      out += p;
      break;
    }
    out.append(p, pc);
    const int n = FlagsLength(pc + 1);
    const char letter = pc[1 + n];
    // strchr also finds the terminating zero of the letter list, so the end of the pattern has to
    // be tested first.
    if (!letter || !std::strchr(kDirectiveLetters, letter)) {
      // No directive: the "%" is plain text. A lone "%" at the end, or "%"
      // and a width without a letter, ends the pattern as it stands.
      if (!letter) {
        out += pc;
        break;
      }
      out += '%';
      p = pc + 1;
      continue;
    }
    // The head is handed on to printf with the directive letter exchanged for a real conversion:
    // "%02M" becomes "%02lld", and minute 5 prints as 05.
    const std::string head(pc, pc + 1 + n);
    std::string piece;
    switch (letter) {
      case '%':
        piece = "%";
        break;
      case 'H':
      case 'h': {
        // Zero counts as north or east.
        const char* hemi =
            axis == COORD_LATITUDE ? (degrees >= 0 ? "N" : "S") : (degrees >= 0 ? "E" : "W");
        piece = FormatA((head + "s").c_str(), hemi);
        break;
      }
      case 'D':
        piece = FormatA((head + "lld").c_str(), whole.deg);
        break;
      case 'C':
        piece = FormatA((head + "lld").c_str(), signedDeg);
        break;
      case 'M':
        piece = FormatA((head + "lld").c_str(), whole.min);
        break;
      case 'S':
        piece = FormatA((head + "lld").c_str(), whole.sec);
        break;
      case 'd':
        piece = FormatA((head + "f").c_str(), a);
        break;
      case 'c':
        piece = FormatA((head + "f").c_str(), degrees);
        break;
      case 'm':
        piece = FormatA((head + "f").c_str(), (x - std::floor(x)) * 60);
        break;
      case 's':
        piece = FormatA((head + "f").c_str(), (y - std::floor(y)) * 60);
        break;
    }
    if (piece.size() > kMaxDirectiveOutput) piece.resize(kMaxDirectiveOutput);
    out += piece;
    p = pc + 2 + n;
  }
  text.Assign(out.c_str());
  return AStr_C::FromCopy(text);
}

void CoordText_C::Parse(const char* t, const char* pattern, int newAxis) {
  axis = newAxis;
  text.Assign(t);
  degrees = 0;
  if (!t || !*t) {
    axis = COORD_INVALID;
    return;
  }
  double field[3] = {0, 0, 0};  // degrees, minutes, seconds
  double sign = 1;
  // A hemisphere letter sets the axis as well as the sign, so "S" turns a requested longitude into
  // a latitude. The default case is reached from a mask alone; it keeps the axis and makes the
  // sign plus.
  auto setHemisphere = [&](char c) {
    switch (c) {
      case 'N':
        axis = COORD_LATITUDE;
        sign = 1;
        break;
      case 'S':
        axis = COORD_LATITUDE;
        sign = -1;
        break;
      case 'E':
        axis = COORD_LONGITUDE;
        sign = 1;
        break;
      case 'W':
        axis = COORD_LONGITUDE;
        sign = -1;
        break;
      default:
        sign = 1;
    }
  };

  if (pattern && *pattern) {
    int decimals[3] = {0, 0, 0};
    // Mask and text advance together and the shorter one ends the reading. With mask "DD.dd",
    // "12.25" builds 1, 12, skips the dot, then adds 0.2 and 0.05.
    for (size_t i = 0; pattern[i] && t[i]; ++i) {
      const char pl = pattern[i];
      const char c = t[i];
      if (pl == 'H' || pl == 'h') {
        setHemisphere(c);
        continue;
      }
      const char* integer = std::strchr("DMS", pl);
      const char* decimal = std::strchr("dms", pl);
      if (integer && pl) {
        if (c >= '0' && c <= '9') field[integer - "DMS"] = field[integer - "DMS"] * 10 + (c - '0');
      } else if (decimal && pl) {
        // The decimal place moves on even under a character that is no digit, so the decimals
        // after it keep their own weight.
        const int k = ++decimals[decimal - "dms"];
        if (c >= '0' && c <= '9') field[decimal - "dms"] += (c - '0') * std::pow(10.0, -k);
      }
    }
  } else {
    const char* letter = std::strpbrk(t, "NSEW");
    // A letter anywhere in the text outranks a leading minus: "-10 N" reads as plus 10.
    if (letter) {
      setHemisphere(*letter);
    } else {
      const char* q = t;
      while (*q == ' ' || *q == '\t') ++q;
      sign = *q == '-' ? -1 : 1;
    }
    const char* q = t;
    // Up to three numbers are taken, whatever stands between them, and absent ones stay 0: "N10 30
    // 36" gives 10 + 0.5 + 0.01 = 10.51.
    for (double& f : field) {
      q += std::strcspn(q, "0123456789.");
      if (!*q) break;
      const size_t run = std::strspn(q, "0123456789.");
      f = ReadDecimal(q, q + run);
      q += run;
    }
  }

  const double deg = (field[0] + field[1] / 60 + field[2] / 60 / 60) * sign;
  // Sixty itself passes for minutes and seconds, so "10 60 0" reads as 11 degrees.
  if (field[0] < 0 || field[0] > 180 || field[1] < 0 || field[1] > 60 || field[2] < 0 ||
      field[2] > 60) {
    SetInvalid();
    return;
  }
  degrees = deg;
  // A latitude beyond a pole, or a longitude past 180 once minutes and
  // seconds are added, is no coordinate.
  if (axis != COORD_INVALID && !InRange(degrees, axis)) SetInvalid();
}
